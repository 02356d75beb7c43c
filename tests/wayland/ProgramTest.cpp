#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "TestCompositor.h"
#include "tests/display/XServerHarness.h"
#include "tests/display/ProgramUnderTest.h"

// The real program with its window on an X server (Xvfb) and its gamma through the test
// compositor, as under Xwayland: the compositor's outputs are dimmed, the X server's
// ramp is left alone, and on exit the compositor has every output back, whether the
// program ends politely or is killed.

namespace duskvane {
namespace {

using xtest::ProgramUnderTest;
using xtest::ReadFile;

using namespace std::chrono_literals;
using wltest::OutputSetup;
using wltest::TestCompositor;
using xtest::ChildProcess;

constexpr auto kStartTimeout = 30s;  // the splash comes first



// One copy of the program in a folder of its own, its settings file beside it.
struct ProgramCopy {
    explicit ProgramCopy(int level) {
        std::filesystem::copy_file(ProgramUnderTest(), dir.path() / "duskvane");
        std::ofstream(dir.path() / "Brightness.ini", std::ios::binary)
            << "[BrightnessLevel]\r\nBrightness=" << level << "\r\n";
        std::filesystem::create_directory(dir.path() / "runtime");
        std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
    }
    ChildProcess::Launch launch(const std::string& xDisplay, const TestCompositor& compositor,
                                std::vector<std::string> args, const std::string& log) const {
        return {(dir.path() / "duskvane").string(),
                std::move(args),
                {{"DISPLAY", xDisplay},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"WAYLAND_DISPLAY", compositor.socketPath()},
                 {"XDG_SESSION_TYPE", "wayland"},
                 {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()}},
                dir.path() / log};
    }
    void start(const std::string& xDisplay, const TestCompositor& compositor) {
        process = std::make_unique<ChildProcess>(launch(xDisplay, compositor, {}, "duskvane.log"));
    }
    // `duskvane --reset` beside this copy; its exit status, nullopt if it hangs.
    std::optional<int> reset(const std::string& xDisplay, const TestCompositor& compositor) {
        ChildProcess run(launch(xDisplay, compositor, {"--reset"}, "reset.log"));
        return run.waitExit(10s);
    }
    std::string output() const { return ReadFile(dir.path() / "duskvane.log"); }
    std::string resetOutput() const { return ReadFile(dir.path() / "reset.log"); }

    xtest::ScratchDir dir;
    std::unique_ptr<ChildProcess> process;
};

ChannelRamps LevelOn(std::uint16_t level, std::size_t size) { return ResampleToSize(BuildLevelRamp(level), size); }

bool Shows(const TestCompositor& compositor, const std::string& output, const ChannelRamps& ramp) {
    const auto state = compositor.output(output);
    return state.shown && *state.shown == ramp;
}

bool HandedBack(const TestCompositor& compositor, const std::string& output) {
    const auto state = compositor.output(output);
    return !state.controlled && !state.shown;
}

// An X server for the window, standing for Xwayland: its ramp (i * 200) must never change.
class WaylandProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ProgramUnderTest())) GTEST_SKIP() << "the program is not built";
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        xClient = std::make_unique<xtest::XGammaClient>(server->display());
        const auto crtc = xClient->gammaCrtcs().at(0);
        crtcId = crtc.id;
        xStartup = xtest::ScaledRamp(crtc.gammaSize, 200, 200, 200);
        xClient->write(crtcId, xStartup);
    }
    ChannelRamps xRamp() { return xClient->read(crtcId); }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> xClient;
    std::uint32_t crtcId = 0;
    ChannelRamps xStartup;
};

TEST_F(WaylandProgram, DimsTheCompositorsOutputsFollowsNewOnesAndHandsThemBackWhenItEnds) {
    std::string error;

    // Two runs side by side, so the splash's ten seconds are waited once: one ends
    // politely, the other is killed outright.
    const std::vector<OutputSetup> outputs = {{"OUT-A", 256}, {"OUT-B", 1024}};
    auto polite = TestCompositor::Start(outputs, true, &error);
    ASSERT_TRUE(polite) << error;
    auto killed = TestCompositor::Start(outputs, true, &error);
    ASSERT_TRUE(killed) << error;
    ProgramCopy politeRun(64), killedRun(30);
    politeRun.start(server->display(), *polite);
    killedRun.start(server->display(), *killed);

    const auto dimmed = [](const TestCompositor& c, int level) {
        return Shows(c, "OUT-A", LevelOn(level, 256)) && Shows(c, "OUT-B", LevelOn(level, 1024));
    };
    ASSERT_TRUE(wltest::WaitUntil([&] { return dimmed(*polite, 64) && dimmed(*killed, 30); }, kStartTimeout))
        << "the outputs were not dimmed; the program said:\n"
        << politeRun.output() << "\n"
        << killedRun.output();
    EXPECT_EQ(xRamp(), xStartup) << "the X server's ramp was written: it is Xwayland's";

    // A monitor plugged in while it runs gets the level at its own size.
    polite->addOutput({"OUT-C", 4096});
    EXPECT_TRUE(wltest::WaitUntil([&] { return Shows(*polite, "OUT-C", LevelOn(64, 4096)); }, 5s))
        << politeRun.output();

    // --reset asks the running copy for "Day": every output is handed back while it runs on.
    const auto resetStatus = politeRun.reset(server->display(), *polite);
    ASSERT_TRUE(resetStatus) << "--reset hangs";
    EXPECT_TRUE(WIFEXITED(*resetStatus) && WEXITSTATUS(*resetStatus) == 0) << politeRun.resetOutput();
    EXPECT_TRUE(wltest::WaitUntil(
        [&] { return HandedBack(*polite, "OUT-A") && HandedBack(*polite, "OUT-B") && HandedBack(*polite, "OUT-C"); },
        5s))
        << politeRun.resetOutput();
    EXPECT_FALSE(politeRun.process->waitExit(0ms)) << "the running copy ended on --reset";

    politeRun.process->signal(SIGTERM);
    killedRun.process->signal(SIGKILL);
    const auto status = politeRun.process->waitExit(15s);
    ASSERT_TRUE(status) << "still running 15 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << xtest::DescribeWaitStatus(*status) << "\n"
        << politeRun.output();
    ASSERT_TRUE(killedRun.process->waitExit(5s));

    for (const TestCompositor* c : {polite.get(), killed.get()})
        EXPECT_TRUE(wltest::WaitUntil(
            [&] { return c->clients() == 0 && HandedBack(*c, "OUT-A") && HandedBack(*c, "OUT-B"); }, 5s));
    EXPECT_TRUE(HandedBack(*polite, "OUT-C"));
    // "Day" (from --reset) handed the outputs back itself, before the program disconnected.
    EXPECT_EQ(polite->output("OUT-A").restores, 1);
    // "Day" set the level to 128, and that is what the exit saved.
    EXPECT_NE(ReadFile(politeRun.dir.path() / "Brightness.ini").find("Brightness=128\r\n"), std::string::npos);
    EXPECT_EQ(xRamp(), xStartup);
}

// With no copy running there is nothing to put back: the compositor restored every
// output when the last program let go. --reset says so, writes no ramp anywhere (the X
// server here stands for Xwayland) and succeeds.
TEST_F(WaylandProgram, ResetWithNoCopyRunningLeavesEverythingAlone) {
    std::string error;
    auto compositor = TestCompositor::Start({{"OUT-A", 256}}, true, &error);
    ASSERT_TRUE(compositor) << error;

    ProgramCopy copy(64);
    const auto status = copy.reset(server->display(), *compositor);
    ASSERT_TRUE(status) << "--reset hangs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << copy.resetOutput();
    EXPECT_NE(copy.resetOutput().find("no copy runs"), std::string::npos) << copy.resetOutput();
    EXPECT_FALSE(compositor->output("OUT-A").shown) << "a ramp was set on the compositor's output";
    EXPECT_EQ(xRamp(), xStartup) << "the X server's ramp was written: it is Xwayland's";
}

}  // namespace
}  // namespace duskvane
