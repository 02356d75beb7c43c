#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>

#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/RandrGammaBackend.h"

// The real program against a real X server: it dims every CRTC to the level in its
// settings file, and on a polite request to stop it writes the file and gives every
// CRTC its own start-up ramp back.

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::ChildProcess;
using xtest::DescribeDifference;
using xtest::DescribeWaitStatus;
using xtest::ScaledRamp;
using namespace xtest;

// A settings file as a person might have left it: a comment, a section of something
// else, a key of ours among foreign ones, and the level we want to see on screen.
const std::string kSettingsBefore =
    "; Duskvane settings, edited by hand\r\n"
    "[Colours]\r\n"
    "Accent=#336699\r\n"
    "\r\n"
    "[BrightnessLevel]\r\n"
    "Brightness=64\r\n"
    "[TimeDownBrightness]\r\n"
    "Note=keep me\r\n"
    "DownHour=22\r\n";

// What the program wrote at exit: the values it held, every line it did not own
// still in place and in order, CRLF line ends throughout.
void ExpectSavedSettings(const std::string& text) {
    SCOPED_TRACE("Brightness.ini after exit:\n" + text);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "last line has no line end";
        ASSERT_TRUE(end > pos && text[end - 1] == '\r') << "line without CRLF at byte " << end;
        lines.push_back(text.substr(pos, end - 1 - pos));
        pos = end + 1;
    }

    // The lines we wrote by hand survive byte for byte, in their order.
    const std::vector<std::string> kept = {"; Duskvane settings, edited by hand", "[Colours]", "Accent=#336699", "",
                                           "[BrightnessLevel]", "[TimeDownBrightness]", "Note=keep me"};
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              std::vector<std::string>(kept.begin(), kept.begin() + 4));
    auto at = lines.begin();
    for (const auto& line : kept) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "missing or out of order: \"" << line << "\"";
    }

    // Every value once, in its own section.
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"[Colours]", {{"Accent", "#336699"}}},
        {"[BrightnessLevel]", {{"Brightness", "64"}, {"BrightMin", "0"}}},
        {"[TimeDownBrightness]",
         {{"Note", "keep me"}, {"DownHour", "22"}, {"DownMinute", "30"}, {"DownTimeH", "21"}, {"DownTimeM", "30"}}},
        {"[TimeUpBrightness]", {{"UpHour", "6"}, {"UpMinute", "30"}, {"UpTimeH", "06"}, {"UpTimeM", "30"}}},
        {"[BrightnessAuto]", {{"HandAuto", "0"}}},
    };
    std::map<std::string, std::map<std::string, std::string>> found;
    std::string section;
    for (const auto& line : lines) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            EXPECT_FALSE(found.count(line)) << "section written twice: " << line;
            section = line;
            found[section];
            continue;
        }
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const auto [it, fresh] = found[section].emplace(line.substr(0, eq), line.substr(eq + 1));
        EXPECT_TRUE(fresh) << "key written twice: " << section << " " << it->first;
    }
    EXPECT_EQ(found, expected);
}


struct StopCase {
    const char* name;
    int signal;
    bool knownStartupRamp;  // false: leave the fresh server's all-zero ramp
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class XvfbProgramTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(XvfbProgramTest, DimsToTheSavedLevelAndPutsTheScreenBackOnExit) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    const auto& c = GetParam();
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtcs = client.gammaCrtcs();
    ASSERT_FALSE(crtcs.empty());
    const auto crtc = crtcs[0];

    // A fresh Xvfb reports all zero, which the program must not put back: it restores
    // the neutral ramp there. A ramp we set ourselves must come back exactly.
    ChannelRamps startup = client.read(crtc.id);
    ChannelRamps expectedAfter = ResampleToSize(NeutralRamp(), crtc.gammaSize);
    if (c.knownStartupRamp) {
        startup = ScaledRamp(crtc.gammaSize, 200, 200, 200);
        client.write(crtc.id, startup);
        expectedAfter = startup;
    } else {
        ASSERT_TRUE(startup.allZero()) << "this Xvfb no longer starts with an all-zero ramp";
    }

    ProgramRun run(kSettingsBefore);
    run.start(server->display());
    const ChannelRamps level64 = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
    ASSERT_TRUE(WaitForRamps(client, run, {{crtc.id, level64}}));
    if (crtc.gammaSize == 256) {
        const ChannelRamps dimmed = client.read(crtc.id);
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_TRUE(dimmed.red[i] == i * 192 && dimmed.green[i] == i * 192 && dimmed.blue[i] == i * 192)
                << "entry " << i;
    }

    ASSERT_TRUE(StopPolitely(run, c.signal));
    const ChannelRamps after = client.read(crtc.id);
    EXPECT_EQ(after, expectedAfter) << DescribeDifference(after, expectedAfter);
    ExpectSavedSettings(ReadFile(run.ini()));
}

INSTANTIATE_TEST_SUITE_P(Signals, XvfbProgramTest,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM, true}, StopCase{"Sigint", SIGINT, true},
                                           StopCase{"Sighup", SIGHUP, true},
                                           StopCase{"SigtermOnFreshServer", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh Xvfb whose first CRTC shows a known start-up ramp (i * 200).
class XvfbKnownRamp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        startup = ScaledRamp(crtc.gammaSize, 200, 200, 200);
        level64 = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
        client->write(crtcId, startup);
    }
    ChannelRamps screen() { return client->read(crtcId); }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
    std::uint32_t crtcId = 0;
    ChannelRamps startup, level64;
};

// The splash comes first and leaves the screen alone: for its ten seconds the ramp is
// the one the screen had; the level reaches the screen once the main window is created,
// and the window's title then carries the level.
TEST_F(XvfbKnownRamp, TheRampWaitsThroughTheSplashForTheMainWindow) {

    ProgramRun run(kSettingsBefore);
    const auto started = std::chrono::steady_clock::now();
    run.start(server->display());
    // Watch the ramp through most of the splash; the margin covers the time the
    // program takes to reach its splash after exec.
    while (std::chrono::steady_clock::now() - started < 9500ms) {
        const ChannelRamps now = screen();
        ASSERT_EQ(now, startup) << "the ramp changed during the splash, after "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count()
                                << " ms: " << DescribeDifference(now, startup);
        ASSERT_FALSE(run.process().waitExit(0ms)) << "the program ended during the splash:\n" << run.output();
        xtest::SleepFor(100ms);
    }
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));

    // The taskbar text of the minimised window is its title: the level.
    const bool titled = xtest::PollUntil(
        [&] {
            ChildProcess tree({"xwininfo", {"-display", server->display(), "-root", "-tree"}, {},
                               run.log().string() + ".xwininfo", -1});
            tree.waitExit(5s);
            return ReadFile(run.log().string() + ".xwininfo").find("\"Brightness volume - 64\"") !=
                   std::string::npos;
        },
        5s, 100ms);
    EXPECT_TRUE(titled) << ReadFile(run.log().string() + ".xwininfo");
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// What a window manager sends when the user clicks the close box of the top-level
// window titled `title`. False when there is no such window.
bool ClickCloseBox(xcb_connection_t* c, const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return false;
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME"), protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], netName, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr),
            &std::free);
        if (!name || std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) != title)
            continue;
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = children[i];
        close.type = protocols;
        close.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        xcb_flush(c);
        return true;
    }
    return false;
}

// A settings file that cannot be written when the user closes the window: the error box
// waits for the user, but the screen has its start-up ramp back already, and a polite
// request ends the program without anyone pressing OK. (After a signal nobody is there
// for a box: see UnattendedExitTest.)
TEST_F(XvfbKnownRamp, ARefusedSaveStillBringsTheScreenBackWhileTheErrorBoxWaits) {

    ProgramRun run(kSettingsBefore);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));
    // A folder where the file was: no program can replace it, root included.
    std::filesystem::remove(run.ini());
    std::filesystem::create_directory(run.ini());

    ASSERT_TRUE(xtest::PollUntil([&] { return ClickCloseBox(client->connection(), "Brightness volume - 64"); }, 5s,
                                 100ms));
    ASSERT_TRUE(xtest::PollUntil([&] { return screen() == startup; }, kExitTimeout, 50ms))
        << DescribeDifference(screen(), startup);
    EXPECT_FALSE(run.process().waitExit(500ms)) << "the error box should be waiting:\n" << run.output();
    EXPECT_NE(run.output().find("unable to write"), std::string::npos) << run.output();
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup);
}

// Xorg with the dummy driver: sixteen CRTCs, one output on at start. A second output is
// switched on the way a person would, with xrandr.
class XorgDummyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xorg = xtest::FindProgram("/usr/lib/xorg/Xorg").empty() ? xtest::FindProgram("Xorg")
                                                                                  : "/usr/lib/xorg/Xorg";
        if (xorg.empty()) GTEST_SKIP() << "Xorg is not installed (Debian: xserver-xorg-core)";
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            GTEST_SKIP() << "the dummy video driver is not installed (Debian: xserver-xorg-video-dummy)";
        std::string error;
        server = xtest::XServer::StartXorgDummy(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());

        xrandr({"--newmode", "duskvane-800x600", "40", "800", "840", "968", "1056", "600", "601", "605", "628"});
        xrandr({"--addmode", "DUMMY1", "duskvane-800x600"});
        xrandr({"--output", "DUMMY1", "--mode", "duskvane-800x600", "--right-of", "DUMMY0"});
        if (HasFatalFailure()) return;

        crtcs = client->gammaCrtcs();
        for (const auto& crtc : crtcs)
            if (crtc.active) active.push_back(crtc);
        ASSERT_EQ(active.size(), 2u) << "expected two CRTCs showing a mode after xrandr\n" << server->logTail();
    }

    void xrandr(std::vector<std::string> args) { xtest::RunXrandr(server->display(), std::move(args)); }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
    std::vector<xtest::CrtcInfo> crtcs, active;
};

TEST_F(XorgDummyTest, BackendNamesTheMonitorsItDims) {
    std::string why;
    auto backend = RandrGammaBackend::open(server->display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    // Every CRTC with a ramp, the idle ones too: a monitor switched on later is
    // dimmed and restored like the others.
    ASSERT_EQ(backend->outputCount(), static_cast<int>(crtcs.size()));
    std::vector<std::string> names;
    for (int i = 0; i < backend->outputCount(); ++i) names.push_back(backend->outputName(i));
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](auto& n) { return n.ends_with("(DUMMY0)"); }), names.end());
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](auto& n) { return n.ends_with("(DUMMY1)"); }), names.end());
}

TEST_F(XorgDummyTest, TwoOutputsAreDimmedAndEachGetsItsOwnRampBack) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    std::map<std::uint32_t, ChannelRamps> startup;
    for (const auto& crtc : crtcs) startup[crtc.id] = client->read(crtc.id);
    startup[active[0].id] = ScaledRamp(active[0].gammaSize, 200, 190, 180);
    startup[active[1].id] = ScaledRamp(active[1].gammaSize, 150, 240, 100);
    for (const auto& crtc : active) client->write(crtc.id, startup[crtc.id]);

    ProgramRun run(kSettingsBefore);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run,
                             {{active[0].id, ResampleToSize(BuildLevelRamp(64), active[0].gammaSize)},
                              {active[1].id, ResampleToSize(BuildLevelRamp(64), active[1].gammaSize)}}));

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    for (const auto& crtc : crtcs) {
        // An idle CRTC that reported all zero gets the neutral ramp, as anywhere else.
        if (startup[crtc.id].allZero()) startup[crtc.id] = ResampleToSize(NeutralRamp(), crtc.gammaSize);
        const ChannelRamps after = client->read(crtc.id);
        EXPECT_EQ(after, startup[crtc.id]) << "crtc " << crtc.id << (crtc.active ? " (active): " : ": ")
                                           << DescribeDifference(after, startup[crtc.id]);
    }
    ExpectSavedSettings(ReadFile(run.ini()));
}

}  // namespace
}  // namespace duskvane
