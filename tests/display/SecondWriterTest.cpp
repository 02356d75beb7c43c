// Another program that keeps writing its own ramp every 3 s against the level the
// program holds: at most three repairs, then one word on standard error naming the
// output and no more writes; "Day" takes the screen back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/GammaDevice.h"

namespace duskvane {
namespace {

using namespace xtest;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SecondWriter, IsFoughtAtMostThreeTimesThenLeftAloneUntilDay) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    std::string error;
    auto server = XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    XGammaClient x(server->display());
    const auto crtc = x.gammaCrtcs().at(0);
    const ChannelRamps startup = ScaledRamp(crtc.gammaSize, 200, 200, 200);
    const ChannelRamps level64 = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
    const ChannelRamps theirs = ScaledRamp(crtc.gammaSize, 240, 230, 220);
    x.write(crtc.id, startup);
    ProgramRun run("[BrightnessLevel]\r\nBrightness=64\r\n");
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(x, run, {{crtc.id, level64}}));

    // Four checks see the other ramp well within this; then the writer stops, and a whole
    // check later the screen still shows its ramp.
    const auto writing = std::chrono::milliseconds(5 * GammaDevice::kRepairIntervalMs);
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start; std::chrono::steady_clock::now() - start < writing; next += 3s) {
        x.write(crtc.id, theirs);
        std::this_thread::sleep_until(next + 3s);
    }
    const std::string during = run.output();
    SleepFor(std::chrono::milliseconds(GammaDevice::kRepairIntervalMs) + 1s);
    EXPECT_EQ(x.read(crtc.id), theirs) << "written again after it gave up";
    const std::string said = run.output();
    EXPECT_EQ(said, during) << "more was said, or repaired, after it gave up";
    const int repairs = Count(said, "lost the level");
    EXPECT_GE(repairs, 1) << said;
    EXPECT_LE(repairs, 3) << said;
    EXPECT_EQ(Count(said, "another program keeps setting the gamma of output crtc 0x"), 1) << said;
    EXPECT_NE(said.find("(screen); leaving it alone"), std::string::npos) << said;

    // "Day" (asked through --reset) takes the screen back: its own start-up ramp.
    auto day = run.launch(server->display(), {"--reset"}, {}, run.folder() / "day.log");
    const auto status = day->waitExit(15s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ReadFile(run.folder() / "day.log");
    EXPECT_EQ(x.read(crtc.id), startup);
    EXPECT_TRUE(StopPolitely(run, SIGTERM));
}

}  // namespace
}  // namespace duskvane
