// The Windows program as a Windows user gets it (the portable zip and the installer from
// dist/), run under wine against Xorg's dummy driver. Wine's GDI gamma reaches the X
// server's XF86VidMode ramp (never RandR), at 8 bits per entry, so the ramp is read back
// here with XF86VidModeGetGammaRamp and compared at that precision.
//
// What wine cannot show: it gives every monitor one shared ramp, so a second monitor's
// own start-up ramp and per-monitor dimming are covered by the GDI backend's unit tests
// with stand-in calls (windows_tests), not here. Nothing here runs on a real Windows.
//
// Run by scripts/windows.sh test, which passes DUSKVANE_WINDOWS_ZIP and
// DUSKVANE_WINDOWS_SETUP. Every wait polls for what it waits for, with a generous limit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>

#include "VidModeRamp.h"
#include "tests/display/XServerHarness.h"

namespace duskvane {
namespace {

using namespace xtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Equal where a driver that keeps 8 bits per entry can tell.
bool Same8(const ChannelRamps& a, const ChannelRamps& b) {
    auto eq = [](const std::vector<std::uint16_t>& x, const std::vector<std::uint16_t>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if ((x[i] >> 8) != (y[i] >> 8)) return false;
        return true;
    };
    return eq(a.red, b.red) && eq(a.green, b.green) && eq(a.blue, b.blue);
}

// A start-up ramp no program would set by chance: 200/256 of neutral, slightly warm.
ChannelRamps StartupRamp(std::size_t size) { return ScaledRamp(size, 200, 190, 170); }

struct Shared {
    std::unique_ptr<XServer> server;
    std::unique_ptr<ScratchDir> scratch;
    fs::path prefix, portable;
};
Shared* g = nullptr;

std::map<std::string, std::optional<std::string>> WineEnv() {
    return {{"WINEPREFIX", g->prefix.string()},
            {"DISPLAY", g->server->display()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"WINEPATH", std::nullopt},
            {"QT_PLUGIN_PATH", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt}};
}

std::unique_ptr<ChildProcess> Wine(std::vector<std::string> args, const std::string& log) {
    return std::make_unique<ChildProcess>(
        ChildProcess::Launch{"wine", std::move(args), WineEnv(), g->scratch->path() / log, -1});
}

// Runs a wine tool to its end; its exit status.
int RunWine(std::vector<std::string> args, std::chrono::milliseconds limit = 120s) {
    ChildProcess p{ChildProcess::Launch{args[0], {args.begin() + 1, args.end()}, WineEnv(),
                                        g->scratch->path() / "tools.log", -1}};
    const auto status = p.waitExit(limit);
    if (!status) throw std::runtime_error(args[0] + " did not end");
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128;
}

fs::path UserFolder(const std::string& which) {
    for (const auto& user : fs::directory_iterator(g->prefix / "drive_c" / "users"))
        if (user.path().filename() != "Public" && fs::exists(user.path() / "AppData" / which))
            return user.path() / "AppData" / which;
    return {};
}

// Top-level windows by title (WM_NAME), and whether one is mapped.
std::optional<bool> WindowMapped(const std::string& title) {
    xcb_connection_t* c = xcb_connect(g->server->display().c_str(), nullptr);
    std::optional<bool> found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(name))) == title) {
                auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
                const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
                found = found.value_or(false) || mapped;
                std::free(attrs);
            }
            std::free(name);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

class WineProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g = new Shared;
        std::string error;
        g->server = XServer::StartXorgDummy(&error);
        ASSERT_TRUE(g->server) << error;
        g->scratch = std::make_unique<ScratchDir>();
        g->prefix = g->scratch->path() / "prefix";
        ASSERT_EQ(RunWine({"wineboot", "-i"}, 300s), 0);
        RunWine({"wineserver", "-w"});
        fs::create_directories(g->prefix / "drive_c/windows/Fonts");
        for (const fs::path dir : {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/liberation"})
            for (const auto& f : fs::directory_iterator(dir))
                if (f.path().extension() == ".ttf")
                    fs::copy_file(f.path(), g->prefix / "drive_c/windows/Fonts" / f.path().filename(),
                                  fs::copy_options::overwrite_existing);
        // The portable zip, unpacked as a user would.
        const std::string zip = Env("DUSKVANE_WINDOWS_ZIP");
        ASSERT_FALSE(zip.empty()) << "DUSKVANE_WINDOWS_ZIP names the zip (scripts/windows.sh test)";
        fs::create_directories(g->prefix / "drive_c/portable");
        ChildProcess unzip{ChildProcess::Launch{"unzip", {"-q", zip, "-d", (g->prefix / "drive_c/portable").string()},
                                                {}, g->scratch->path() / "unzip.log", -1}};
        ASSERT_EQ(unzip.waitExit(60s).value_or(-1), 0);
        for (const auto& e : fs::directory_iterator(g->prefix / "drive_c/portable")) g->portable = e.path();
    }
    static void TearDownTestSuite() {
        if (g && !g->prefix.empty()) RunWine({"wineserver", "-k"});
        delete g;
        g = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(g && g->server && !g->portable.empty());
        ramp_ = std::make_unique<VidModeRamp>(g->server->display());
        ASSERT_GT(ramp_->size(), 0) << "the server has no VidMode gamma ramp";
        startup_ = StartupRamp(static_cast<std::size_t>(ramp_->size()));
        // Wine keeps a ramp after its process ends (as a crash on Windows does): every
        // case starts from its own.
        ramp_->write(startup_);
        fs::remove(g->portable / "Brightness.ini");
        if (const auto local = UserFolder("Local"); !local.empty()) fs::remove_all(local / "Duskvane");
    }
    void TearDown() override { RunWine({"wineserver", "-k"}); }

    fs::path exe() const { return g->portable / "duskvane.exe"; }
    ChannelRamps level(int value) const { return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(value)), startup_.size()); }
    void seedLevel64() { std::ofstream(g->portable / "Brightness.ini", std::ios::binary) << "[BrightnessLevel]\r\nBrightness=64\r\n"; }

    // Started: the splash first, then the main window under its level, and the level on the ramp.
    void expectRunningAt(int value) {
        const std::string title = "Brightness volume - " + std::to_string(value);
        ASSERT_TRUE(PollUntil([&] { return WindowMapped("Form2").has_value() || WindowMapped(title).has_value(); }, 90s))
            << "no window";
        ASSERT_TRUE(PollUntil([&] { return WindowMapped(title).has_value(); }, 90s)) << "no window titled " << title;
        ASSERT_TRUE(PollUntil([&] { return Same8(ramp_->read(), level(value)); }, 30s))
            << DescribeDifference(ramp_->read(), level(value));
    }
    // wine's taskkill without /F asks the windows to close, as a person would.
    void closePolitely(ChildProcess& program) {
        EXPECT_EQ(RunWine({"wine", "taskkill", "/IM", "duskvane.exe"}), 0);
        const auto status = program.waitExit(60s);
        ASSERT_TRUE(status) << "still running after taskkill";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
    }

    std::unique_ptr<VidModeRamp> ramp_;
    ChannelRamps startup_;
};

TEST_F(WineProgram, DimsToTheSavedLevelAndClosedPolitelyPutsTheRampBackAndWritesCrlfSettings) {
    seedLevel64();
    auto program = Wine({exe().string()}, "run.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    ASSERT_NO_FATAL_FAILURE(closePolitely(*program));
    EXPECT_TRUE(Same8(ramp_->read(), startup_)) << DescribeDifference(ramp_->read(), startup_);
    const std::string ini = ReadText(g->portable / "Brightness.ini");
    EXPECT_NE(ini.find("[BrightnessLevel]\r\nBrightness=64\r\n"), std::string::npos) << ini;
    for (std::size_t at = ini.find('\n'); at != std::string::npos; at = ini.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && ini[at - 1] == '\r') << "a line without CRLF in:\n" << ini;
}

TEST_F(WineProgram, KilledThenStartedAgainAndQuitPutsBackTheRampFromBeforeTheCrash) {
    seedLevel64();
    auto crashed = Wine({exe().string()}, "crashed.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    RunWine({"wineserver", "-k"});
    ASSERT_TRUE(crashed->waitExit(60s));
    ASSERT_TRUE(Same8(ramp_->read(), level(64))) << "wine should keep the dim ramp, as Windows does after a crash";
    const fs::path record = UserFolder("Local") / "Duskvane";
    EXPECT_TRUE(fs::exists(record) && !fs::is_empty(record)) << "no crash record under %LOCALAPPDATA%\\Duskvane";

    auto next = Wine({exe().string()}, "next.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    ASSERT_NO_FATAL_FAILURE(closePolitely(*next));
    EXPECT_TRUE(Same8(ramp_->read(), startup_)) << DescribeDifference(ramp_->read(), startup_);
}

// Backlight first under wine, which has no WMI brightness class: the colours do all the
// dimming (the plain level on the ramp) and --status says why the backlight takes no part.
TEST_F(WineProgram, BacklightFirstLeavesTheDimmingToTheColoursWhereWmiHasNoBacklight) {
    std::ofstream(g->portable / "Brightness.ini", std::ios::binary)
        << "[BrightnessLevel]\r\nBrightness=64\r\n[HardwareBrightness]\r\nBacklightFirst=1\r\n";
    auto program = Wine({exe().string()}, "run.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    std::string status;
    EXPECT_TRUE(PollUntil(
        [&] {
            auto command = Wine({exe().string(), "--status"}, "status.log");
            const auto ended = command->waitExit(60s);
            status = ReadText(g->scratch->path() / "status.log");
            return ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0;
        },
        90s))
        << status;
    EXPECT_NE(status.find("level 64, hand mode"), std::string::npos) << status;
    EXPECT_NE(status.find("backlight not used: "), std::string::npos) << status;
    ASSERT_NO_FATAL_FAILURE(closePolitely(*program));
    EXPECT_TRUE(Same8(ramp_->read(), startup_)) << DescribeDifference(ramp_->read(), startup_);
    EXPECT_NE(ReadText(g->portable / "Brightness.ini").find("[HardwareBrightness]\r\nBacklightFirst=1\r\n"),
              std::string::npos);
}

TEST_F(WineProgram, ASecondStartShowsTheFirstCopyAndLeavesTheScreenAlone) {
    seedLevel64();
    auto first = Wine({exe().string()}, "first.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    // The main window starts minimised; the second start brings it up.
    auto second = Wine({exe().string()}, "second.log");
    const auto status = second->waitExit(90s);
    ASSERT_TRUE(status) << "the second copy did not leave";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeWaitStatus(*status);
    EXPECT_TRUE(PollUntil([] { return WindowMapped("Brightness volume - 64").value_or(false); }, 30s))
        << "the first copy's window was not shown";
    EXPECT_TRUE(Same8(ramp_->read(), level(64)));
    EXPECT_TRUE(first->running());
    ASSERT_NO_FATAL_FAILURE(closePolitely(*first));
}

TEST_F(WineProgram, ARampResetByAnotherProgramIsRepaired) {
    seedLevel64();
    auto program = Wine({exe().string()}, "repair.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(64));
    ramp_->write(startup_);
    EXPECT_TRUE(PollUntil([&] { return Same8(ramp_->read(), level(64)); }, 30s))
        << "the level did not come back: " << DescribeDifference(ramp_->read(), level(64));
    ASSERT_NO_FATAL_FAILURE(closePolitely(*program));
}

// The end of the Windows session: wineboot --end-session sends WM_QUERYENDSESSION and
// WM_ENDSESSION to every window, then ends the processes, as Windows does. The ramp comes
// back and the settings are written before that; a save that is refused is one line on
// standard error, never a box that would hold the session's end up.
TEST_F(WineProgram, TheSessionsEndPutsTheRampBackAndWritesTheSettings) {
    struct Case {
        const char* what;
        bool settingsRefused;  // a folder where Brightness.ini would be written
    };
    for (const Case c : {Case{"writable", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.what);
        ramp_->write(startup_);
        fs::remove_all(g->portable / "Brightness.ini");
        if (c.settingsRefused)
            fs::create_directory(g->portable / "Brightness.ini");
        else
            seedLevel64();
        const int shown = c.settingsRefused ? 128 : 64;
        const std::string log = std::string("session-") + c.what + ".log";
        auto program = Wine({exe().string()}, log);
        ASSERT_NO_FATAL_FAILURE(expectRunningAt(shown));
        // (Level 128 is the neutral ramp, not the warm start-up one: its return is seen.)
        RunWine({"wineboot", "--end-session"}, 120s);
        ASSERT_TRUE(program->waitExit(60s)) << "still running after the session ended";
        EXPECT_TRUE(Same8(ramp_->read(), startup_)) << DescribeDifference(ramp_->read(), startup_);
        const std::string output = ReadText(g->scratch->path() / log);
        if (c.settingsRefused) {
            EXPECT_NE(output.find("duskvane: Unable to write to "), std::string::npos) << output;
        } else {
            EXPECT_NE(ReadText(g->portable / "Brightness.ini").find("[BrightnessLevel]\r\nBrightness=64\r\n"),
                      std::string::npos);
        }
        RunWine({"wineserver", "-k"});
    }
    fs::remove_all(g->portable / "Brightness.ini");
}

// True once the uninstall key is gone: the uninstaller's last step, taken by the copy of
// itself it runs on from after the folder is removed.
bool UninstallKeyGone() {
    const int status = RunWine({"wine", "reg", "query",
                                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Duskvane",
                                "/reg:64"});
    return status == 1 && ReadText(g->scratch->path() / "tools.log").find("Unable to find") != std::string::npos;
}

TEST_F(WineProgram, TheInstallerInstallsSilentlyKeepsSettingsPerUserAndUninstallsEverything) {
    const std::string setup = Env("DUSKVANE_WINDOWS_SETUP");
    ASSERT_FALSE(setup.empty()) << "DUSKVANE_WINDOWS_SETUP names the installer (scripts/windows.sh test)";
    ASSERT_EQ(RunWine({"wine", setup, "/S"}, 300s), 0);
    const fs::path installed = g->prefix / "drive_c/Program Files/Duskvane";
    ASSERT_TRUE(PollUntil([&] { return fs::exists(installed / "uninstall.exe"); }, 120s));
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(installed)) files.push_back(e.path());
    EXPECT_TRUE(fs::exists(installed / "platforms/qwindows.dll"));
    const fs::path menu = g->prefix / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Duskvane";
    EXPECT_TRUE(fs::exists(menu / "Duskvane.lnk"));
    EXPECT_FALSE(UninstallKeyGone()) << "no uninstall entry for Windows' list of programs";

    auto program = Wine({(installed / "duskvane.exe").string()}, "installed.log");
    ASSERT_NO_FATAL_FAILURE(expectRunningAt(128));  // a first start: no settings yet
    ASSERT_NO_FATAL_FAILURE(closePolitely(*program));
    const fs::path settings = UserFolder("Roaming") / "Duskvane" / "Brightness.ini";
    EXPECT_TRUE(fs::exists(settings)) << "an installed copy keeps its settings under %APPDATA%\\Duskvane";
    EXPECT_FALSE(fs::exists(installed / "Brightness.ini"));

    ASSERT_EQ(RunWine({"wine", (installed / "uninstall.exe").string(), "/S"}, 300s), 0);
    // The uninstaller runs on from a copy of itself: wait for the folder to go.
    EXPECT_TRUE(PollUntil([&] { return !fs::exists(installed); }, 120s)) << "left behind in " << installed;
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_TRUE(PollUntil(UninstallKeyGone, 120s, 200ms)) << "the uninstall entry stays in the registry";
    EXPECT_TRUE(fs::exists(settings)) << "the user's settings stay";
}

// The machine-wide value behind "Allow deeper dimming and warmer colours", as `reg query`
// shows it ("0x100"); empty when reg says it is not there. A query that fails in any other
// way (wine's tools can stumble while a server starts) is asked once more, then reported
// with what reg printed, so it never passes for "not there".
constexpr const char* kIcmKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM";
std::string GammaRange() {
    std::string out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int status = RunWine({"wine", "reg", "query", kIcmKey, "/v", "GdiIcmGammaRange", "/reg:64"});
        out = ReadText(g->scratch->path() / "tools.log");
        if (status == 1 && out.find("Unable to find") != std::string::npos) return {};
        const auto at = out.find("REG_DWORD");
        const auto start = at == std::string::npos ? at : out.find("0x", at);
        if (status == 0 && start != std::string::npos)
            return out.substr(start, out.find_first_of("\r\n ", start) - start);
        out = "exit status " + std::to_string(status) + ": " + out;
    }
    ADD_FAILURE() << "reg query " << kIcmKey << " failed twice; " << out;
    return "(no answer)";
}

// Off unless asked for; the uninstaller undoes only what the installer changed: a value it
// created goes, a value it replaced comes back, one that was 256 already stays.
TEST_F(WineProgram, TheInstallersGammaRangeOptionIsUndoneOnlyWhereItChangedTheValue) {
    const std::string setup = Env("DUSKVANE_WINDOWS_SETUP");
    ASSERT_FALSE(setup.empty()) << "DUSKVANE_WINDOWS_SETUP names the installer (scripts/windows.sh test)";
    const fs::path installed = g->prefix / "drive_c/Program Files/Duskvane";
    struct Case {
        const char* before;  // nullptr: no value
        bool option;
        const char* installedValue;
        const char* afterUninstall;
    };
    const Case cases[] = {
        {nullptr, false, "", ""},
        {nullptr, true, "0x100", ""},
        {"100", true, "0x100", "0x64"},
        {"256", true, "0x100", "0x100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "no value") + (c.option ? ", ticked" : ", not ticked"));
        if (c.before)
            ASSERT_EQ(RunWine({"wine", "reg", "add", kIcmKey, "/v", "GdiIcmGammaRange", "/t", "REG_DWORD", "/d",
                               c.before, "/f", "/reg:64"}),
                      0);
        else
            RunWine({"wine", "reg", "delete", kIcmKey, "/v", "GdiIcmGammaRange", "/f", "/reg:64"});
        std::vector<std::string> install{"wine", setup, "/S"};
        if (c.option) install.push_back("/GAMMARANGE");
        ASSERT_EQ(RunWine(install, 300s), 0);
        ASSERT_TRUE(PollUntil([&] { return fs::exists(installed / "uninstall.exe"); }, 120s));
        EXPECT_EQ(GammaRange(), c.installedValue);
        ASSERT_EQ(RunWine({"wine", (installed / "uninstall.exe").string(), "/S"}, 300s), 0);
        ASSERT_TRUE(PollUntil([&] { return !fs::exists(installed); }, 120s));
        // Every value is read with the uninstaller done, not while its copy still runs.
        ASSERT_TRUE(PollUntil(UninstallKeyGone, 120s, 200ms));
        EXPECT_EQ(GammaRange(), c.afterUninstall);
    }
    RunWine({"wine", "reg", "delete", kIcmKey, "/v", "GdiIcmGammaRange", "/f", "/reg:64"});
}

}  // namespace
}  // namespace duskvane
