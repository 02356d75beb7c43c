// The accidents of a desktop that must never leave a screen dim, with the real program
// on real X servers: a crash and a restart, a crash and --reset, a second copy, another
// client resetting the ramp, monitors switched on and off, the X server killed during a
// fade, and no display at all.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <thread>

#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/RandrGammaBackend.h"

namespace duskvane {
namespace {

using namespace xtest;

// Longer than one repair interval of the program.
std::chrono::milliseconds GammaDeviceRepairWait() { return std::chrono::milliseconds(GammaDevice::kRepairIntervalMs) + 500ms; }

const std::string kLevel64 = "[BrightnessLevel]\r\nBrightness=64\r\n";

struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeWithFree>;

// The top-level window whose WM_NAME is `title`, 0 when there is none.
std::uint32_t WindowByTitle(XGammaClient& client, const std::string& title) {
    xcb_connection_t* c = client.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
        if (!name) continue;
        const std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
        if (text == title) return children[i];
    }
    return 0;
}

std::uint32_t FocusedWindow(XGammaClient& client) {
    xcb_connection_t* c = client.connection();
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return focus ? focus->focus : 0;
}

// The state the window asks the window manager for (ICCCM WM_HINTS): 3 iconic, 1 normal.
std::uint32_t RequestedState(XGammaClient& client, std::uint32_t window) {
    xcb_connection_t* c = client.connection();
    Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr));
    if (!hints || xcb_get_property_value_length(hints.get()) < 12) return 0;
    return static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()))[2];
}

std::filesystem::path RecordFile(const ProgramRun& run, const std::string& display) {
    return run.runtime() / "duskvane" / ("ramps-_" + display.substr(1) + ".0.rec");
}

// Runs a one-shot command of the program (`--reset`) and returns its wait status.
std::optional<int> RunToEnd(ProgramRun& run, const std::string& display, std::vector<std::string> args,
                            const std::filesystem::path& output, ProgramRun::Env env = {}) {
    auto child = run.launch(display, std::move(args), env, output);
    return child->waitExit(15s);
}

// One Xvfb whose CRTC shows a known start-up ramp (i * 200), and a copy of the program.
class NeverDimXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        startup = ScaledRamp(crtc.gammaSize, 200, 200, 200);
        level64 = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
        neutral = ResampleToSize(NeutralRamp(), crtc.gammaSize);
        client->write(crtcId, startup);
    }
    ChannelRamps screen() { return client->read(crtcId); }
    ::testing::AssertionResult screenShows(const ChannelRamps& ramp, std::chrono::milliseconds within = 1s) {
        if (PollUntil([&] { return screen() == ramp; }, within, 50ms)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << DescribeDifference(screen(), ramp);
    }
    void crash(ProgramRun& run) {
        run.process().signal(SIGKILL);
        const auto status = run.process().waitExit(5s);
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << "the program did not die";
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
    std::uint32_t crtcId = 0;
    ChannelRamps startup, level64, neutral;
};

// Killed with the screen dimmed, then started again: the new run takes the ramp from
// before the crash as its start-up ramp (not the dim one it finds), so its exit
// undims the screen.
TEST_F(NeverDimXvfbTest, ARestartAfterACrashUndimsTheScreenAtItsExit) {
    ProgramRun run(kLevel64);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));
    EXPECT_TRUE(std::filesystem::exists(RecordFile(run, server->display())));
    crash(run);
    ASSERT_EQ(screen(), level64) << "nothing should have touched the screen after the crash";

    std::ofstream(run.ini(), std::ios::binary | std::ios::trunc) << "[BrightnessLevel]\r\nBrightness=100\r\n";
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, ResampleToSize(BuildLevelRamp(100), startup.size())}}));
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
    EXPECT_FALSE(std::filesystem::exists(RecordFile(run, server->display()))) << "an orderly exit leaves no record";
}

// Killed with the screen dimmed, then started again and quit during its splash, as the
// README tells a person to do: the ramp from before the crash comes back, the record is
// used up, and the exit is orderly. A splash quit with no crash before it leaves the
// screen as it found it.
TEST_F(NeverDimXvfbTest, AQuitDuringTheSplashAfterACrashUndimsTheScreen) {
    ProgramRun run(kLevel64);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));
    crash(run);

    run.start(server->display());
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(run.process().running()) << run.output();
    ASSERT_EQ(screen(), level64) << "the splash leaves the screen alone";
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
    EXPECT_FALSE(std::filesystem::exists(RecordFile(run, server->display())));
    EXPECT_NE(ReadFile(run.ini()).find("Brightness=64\r\n"), std::string::npos) << "the settings are untouched";

    // Another program's ramp on the screen, no crash record: a splash quit leaves it.
    const ChannelRamps other = ScaledRamp(startup.size(), 150, 160, 170);
    client->write(crtcId, other);
    run.start(server->display());
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), other);
}

// Killed with the screen dimmed, then `--reset`: no window, the ramp from before comes
// back at once, and the record is used up; a second `--reset` finds no record and sets
// the neutral ramp.
TEST_F(NeverDimXvfbTest, ResetAfterACrashPutsBackTheRampFromBefore) {
    ProgramRun run(kLevel64);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));
    crash(run);

    const auto reset = run.folder() / "reset.log";
    const auto started = std::chrono::steady_clock::now();
    const auto status = RunToEnd(run, server->display(), {"--reset"}, reset);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (status ? DescribeWaitStatus(*status) : "still running") << "\n" << ReadFile(reset);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "--reset must not wait for a splash";
    EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
    EXPECT_NE(ReadFile(reset).find("start-up ramps"), std::string::npos) << ReadFile(reset);
    EXPECT_FALSE(std::filesystem::exists(RecordFile(run, server->display())));
    EXPECT_EQ(ReadFile(run.ini()), kLevel64) << "--reset touches no settings";

    const auto again = RunToEnd(run, server->display(), {"--reset"}, reset);
    ASSERT_TRUE(again && WIFEXITED(*again) && WEXITSTATUS(*again) == 0) << ReadFile(reset);
    EXPECT_EQ(screen(), neutral);

    // Without a display it says so and fails.
    const auto none = RunToEnd(run, ":65000", {"--reset"}, reset);
    ASSERT_TRUE(none && WIFEXITED(*none) && WEXITSTATUS(*none) == 1) << ReadFile(reset);
    EXPECT_NE(ReadFile(reset).find("cannot connect to the X display :65000"), std::string::npos) << ReadFile(reset);
}

// While one copy runs: a second start leaves at once with status 0, touching neither
// the screen nor the settings, and brings the first one's window to the front; another
// client resetting the ramp sees the level come back within 10 s.
TEST_F(NeverDimXvfbTest, WhileItRunsASecondCopyDefersAndAResetRampComesBack) {
    ProgramRun run(kLevel64);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, level64}}));
    std::uint32_t window = 0;
    ASSERT_TRUE(PollUntil([&] { return (window = WindowByTitle(*client, "Brightness volume - 64")) != 0; }, 5s))
        << run.output();
    EXPECT_EQ(RequestedState(*client, window), 3u) << "the window starts minimised";

    const auto second = run.folder() / "second.log";
    const auto started = std::chrono::steady_clock::now();
    const auto status = RunToEnd(run, server->display(), {}, second);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (status ? DescribeWaitStatus(*status) : "still running") << "\n" << ReadFile(second);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the second copy showed its splash";
    EXPECT_EQ(ReadFile(run.ini()), kLevel64);
    EXPECT_TRUE(PollUntil([&] { return FocusedWindow(*client) == window; }, 3s)) << "the first window was not activated";
    EXPECT_EQ(RequestedState(*client, window), 1u) << "the first window was not restored";
    EXPECT_FALSE(run.process().waitExit(0ms)) << run.output();
    EXPECT_EQ(screen(), level64);

    // Another program (or a VT switch) puts the neutral ramp on the screen.
    client->write(crtcId, neutral);
    EXPECT_TRUE(screenShows(level64, 10500ms)) << "the level did not come back";

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup);
}

// The X server killed in the middle of a fade: the program ends with status 1 and one
// line, without a crash, and its settings file holds the level the fade had reached.
TEST_F(NeverDimXvfbTest, ServerKilledDuringAFadeKeepsTheLevelReached) {
    // The fade starts at the first tick of the minute in which the window appears (the
    // splash takes ten seconds): not too close to a minute's end.
    std::time_t now = std::time(nullptr);
    if (std::localtime(&now)->tm_sec > 40) {
        SleepFor(std::chrono::seconds(62 - std::localtime(&now)->tm_sec));
        now = std::time(nullptr);
    }
    std::time_t shown = now + 11;
    const std::tm at = *std::localtime(&shown);
    char hour[3], minute[3];
    std::snprintf(hour, sizeof hour, "%02d", at.tm_hour);
    std::snprintf(minute, sizeof minute, "%02d", at.tm_min);
    // From 150 down to 0 steps every 24 s, the shortest step there is.
    ProgramRun run(std::string("[BrightnessLevel]\r\nBrightness=150\r\nBrightMin=0\r\n") +
                   "[TimeDownBrightness]\r\nDownHour=" + std::to_string(at.tm_hour) +
                   "\r\nDownMinute=" + std::to_string(at.tm_min) + "\r\nDownTimeH=" + hour + "\r\nDownTimeM=" +
                   minute + "\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, ResampleToSize(BuildLevelRamp(150), startup.size())}}));
    ASSERT_TRUE(screenShows(ResampleToSize(BuildLevelRamp(149), startup.size()), 30s))
        << "the fade did not take its first step\n" << run.output();

    client.reset();
    server->process().signal(SIGKILL);
    const auto status = run.process().waitExit(10s);
    ASSERT_TRUE(status) << "still running after its X server died\n" << run.output();
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeWaitStatus(*status) << "\n" << run.output();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string output = run.output();
    EXPECT_NE(output.find("the display went away; settings saved to"), std::string::npos) << output;
    EXPECT_EQ(output.find("X11 connection broke"), std::string::npos) << output;
    const std::string ini = ReadFile(run.ini());
    EXPECT_NE(ini.find("Brightness=149\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("HandAuto=1\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(RecordFile(run, server->display())));
}

// Xorg with the dummy driver: sixteen CRTCs, one of them lit at start. A second monitor
// is switched on and off with xrandr while the program holds a level.
class XorgHotplugTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        if (FindProgram("/usr/lib/xorg/Xorg").empty() && FindProgram("Xorg").empty())
            GTEST_SKIP() << "Xorg is not installed (Debian: xserver-xorg-core)";
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            GTEST_SKIP() << "the dummy video driver is not installed (Debian: xserver-xorg-video-dummy)";
        std::string error;
        server = XServer::StartXorgDummy(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        xrandr({"--newmode", "duskvane-800x600", "40", "800", "840", "968", "1056", "600", "601", "605", "628"});
        xrandr({"--addmode", "DUMMY1", "duskvane-800x600"});
    }

    void xrandr(std::vector<std::string> args) { xtest::RunXrandr(server->display(), std::move(args)); }
    std::vector<std::uint32_t> lit() {
        std::vector<std::uint32_t> ids;
        for (const auto& crtc : client->gammaCrtcs())
            if (crtc.active) ids.push_back(crtc.id);
        return ids;
    }
    // Every CRTC shows what `expected` holds for it.
    void expectScreen(const std::map<std::uint32_t, ChannelRamps>& expected, const char* when) {
        SCOPED_TRACE(when);
        for (const auto& [id, ramp] : expected) {
            const ChannelRamps now = client->read(id);
            EXPECT_EQ(now, ramp) << "crtc " << id << ": " << DescribeDifference(now, ramp);
        }
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
};

TEST_F(XorgHotplugTest, OnlyLitCrtcsAreDimmedAndEveryOneWrittenGetsItsRampBack) {
    const auto crtcs = client->gammaCrtcs();
    const auto litAtStart = lit();
    ASSERT_EQ(litAtStart.size(), 1u);
    ASSERT_GE(crtcs.size(), 2u);
    // Each CRTC shows a ramp of its own, so a write to the wrong one shows.
    std::map<std::uint32_t, ChannelRamps> before;
    std::map<std::uint32_t, std::size_t> sizes;
    for (std::size_t i = 0; i < crtcs.size(); ++i) {
        const std::uint32_t f = 120 + 4 * static_cast<std::uint32_t>(i);
        before[crtcs[i].id] = ScaledRamp(crtcs[i].gammaSize, f, f + 1, f + 2);
        sizes[crtcs[i].id] = crtcs[i].gammaSize;
        client->write(crtcs[i].id, before[crtcs[i].id]);
    }
    auto level64 = [&](std::uint32_t id) { return ResampleToSize(BuildLevelRamp(64), sizes[id]); };

    ProgramRun run(kLevel64);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{litAtStart[0], level64(litAtStart[0])}}));
    auto expected = before;
    expected[litAtStart[0]] = level64(litAtStart[0]);
    expectScreen(expected, "after start: dark CRTCs untouched");

    // A monitor switched on: its CRTC gets the level at once, from its own ramp.
    xrandr({"--output", "DUMMY1", "--mode", "duskvane-800x600", "--right-of", "DUMMY0"});
    const auto litNow = lit();
    ASSERT_EQ(litNow.size(), 2u);
    const std::uint32_t second = litNow[0] == litAtStart[0] ? litNow[1] : litNow[0];
    ASSERT_TRUE(PollUntil([&] { return client->read(second) == level64(second); }, 3s, 50ms))
        << DescribeDifference(client->read(second), level64(second)) << "\n" << run.output();
    expected[second] = level64(second);
    expectScreen(expected, "after the second monitor came on");

    // Switched off again: its CRTC is dark, and what someone puts there stays.
    xrandr({"--output", "DUMMY1", "--off"});
    ASSERT_EQ(lit().size(), 1u);
    const ChannelRamps foreign = ScaledRamp(sizes[second], 90, 90, 90);
    client->write(second, foreign);
    SleepFor(GammaDeviceRepairWait());
    expected[second] = foreign;
    expectScreen(expected, "a dark CRTC is neither checked nor written");

    // At exit every CRTC the program wrote gets what it held before, a dark one too
    // (one showing another program's ramp would keep it: not ours to undo).
    client->write(second, level64(second));
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    expectScreen(before, "after exit");
}

// A check reads the ramps without first looking at the socket for news: news that its
// wait for the server's answer takes off the socket (a monitor switched on just before)
// is in xcb's queue then, where the event loop's watch cannot see it, and is acted on in
// that same check. No event loop runs here, so only the check can bring the news in.
TEST_F(XorgHotplugTest, NewsTakenOffTheSocketByACheckIsActedOnInThatCheck) {
    std::string why;
    auto backend = RandrGammaBackend::open(server->display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    const auto litAtStart = lit();
    ASSERT_EQ(litAtStart.size(), 1u);

    xrandr({"--output", "DUMMY1", "--mode", "duskvane-800x600", "--right-of", "DUMMY0"});
    const auto litNow = lit();
    ASSERT_EQ(litNow.size(), 2u);
    const std::uint32_t second = litNow[0] == litAtStart[0] ? litNow[1] : litNow[0];
    std::size_t size = 0;
    for (const auto& crtc : client->gammaCrtcs())
        if (crtc.id == second) size = crtc.gammaSize;
    const ChannelRamps level64 = ResampleToSize(BuildLevelRamp(64), size);
    ASSERT_NE(client->read(second), level64) << "nothing has read the news yet";

    device.repair();
    EXPECT_EQ(client->read(second), level64) << DescribeDifference(client->read(second), level64);
    EXPECT_TRUE(device.restoreStartupRamps());
}

// No display to show a window on: one line naming what is missing, status 1, no core
// dump, no settings file.
TEST(NoDisplayTest, SaysWhatIsMissingAndEndsWithStatusOne) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    struct Case {
        const char* name;
        ProgramRun::Env env;
        const char* message;
    };
    const Case cases[] = {
        {"NoDisplayVariable", {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}}, "DISPLAY is not set"},
        {"NoXServer", {{"DISPLAY", ":65000"}}, "cannot connect to X display :65000"},
        {"MissingWaylandSocket",
         {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-duskvane-none"}},
         "Wayland socket "},
        {"WaylandSessionWithoutEither",
         {{"DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt},
          {"XDG_SESSION_TYPE", "wayland"},
          {"WAYLAND_DISPLAY", "wayland-duskvane-none"}},
         "wayland-duskvane-none does not exist; DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run("");
        std::filesystem::remove(run.ini());
        const auto log = run.folder() / "out.log";
        const auto status = RunToEnd(run, ":0", {}, log, c.env);
        const std::string output = ReadFile(log);
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << DescribeWaitStatus(*status) << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_FALSE(std::filesystem::exists(run.ini()));
    }

    // Qt's offscreen platform needs no display: the program starts (and a polite request
    // during its splash ends it).
    ProgramRun run("");
    run.start(":0", {}, {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "offscreen"}});
    SleepFor(1500ms);
    ASSERT_FALSE(run.process().waitExit(0ms)) << "offscreen start failed:\n" << run.output();
    run.process().signal(SIGTERM);
    const auto status = run.process().waitExit(kExitTimeout);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
}

}  // namespace
}  // namespace duskvane
