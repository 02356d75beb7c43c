// Two users' copies on one X display: whoever starts first owns it, the other steps aside
// touching nothing, and `--reset` of the other user refuses while the owner runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "UserProgram.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::UserProgram;

std::string HandSettings(int level) {
    return "[BrightnessLevel]\r\nBrightness=" + std::to_string(level) + "\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=0\r\n";
}

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Uids with no passwd entry, as another person's session or a service account would be.
constexpr uid_t kUsers[2] = {54321, 54322};

class TwoUsers : public ::testing::TestWithParam<int> {};

TEST_P(TwoUsers, TheFirstOwnsTheDisplayAndTheOtherStepsAside) {
    if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    ASSERT_EQ(::geteuid(), 0u) << "two users need root to switch between them";
    ASSERT_FALSE(xtest::FindProgram("setpriv").empty()) << "setpriv is missing (Debian: util-linux)";
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtc = client.gammaCrtcs().at(0);
    auto level = [&](int l) { return ResampleToSize(BuildLevelRamp(l), crtc.gammaSize); };
    const ChannelRamps neutral = level(128);
    client.write(crtc.id, neutral);

    UserProgram first(kUsers[GetParam()], HandSettings(60));
    UserProgram second(kUsers[1 - GetParam()], HandSettings(90));
    first.start(server->display());
    ASSERT_TRUE(xtest::PollUntil([&] { return client.read(crtc.id) == level(60); }, 30s, 50ms))
        << "the first copy never dimmed\n" << first.output();

    // The second steps aside at once with one line naming the owner; the screen keeps
    // the first one's level.
    second.start(server->display());
    const auto status = second.process().waitExit(15s);
    EXPECT_TRUE(ExitedWith(status, 1)) << (status ? xtest::DescribeWaitStatus(*status) : "still runs") << "\n"
                                       << second.output();
    const auto lines = xtest::OutputLines(second.output());
    ASSERT_EQ(lines.size(), 1u) << second.output();
    EXPECT_NE(lines[0].find("duskvane of uid " + std::to_string(first.uid()) + ", pid " +
                            std::to_string(first.process().pid()) + " holds display " + server->display()),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(client.read(crtc.id), level(60));

    // The other user's --reset says who holds the display and touches nothing.
    {
        const auto resetLog = second.folder() / "reset.log";
        auto reset = second.launch(server->display(), {"--reset"}, resetLog);
        const auto resetStatus = reset->waitExit(15s);
        EXPECT_TRUE(ExitedWith(resetStatus, 1)) << xtest::ReadFile(resetLog);
        EXPECT_NE(xtest::ReadFile(resetLog).find("holds display"), std::string::npos) << xtest::ReadFile(resetLog);
        xtest::SleepFor(3s);  // past a repair check of the owner
        EXPECT_EQ(client.read(crtc.id), level(60));
    }

    // The owner leaves and gives the screen its ramp back; then the other may own it.
    first.process().signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(first.process().waitExit(15s), 0)) << first.output();
    EXPECT_EQ(client.read(crtc.id), neutral);
    second.start(server->display());
    EXPECT_TRUE(xtest::PollUntil([&] { return client.read(crtc.id) == level(90); }, 30s, 50ms)) << second.output();
    second.process().signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(second.process().waitExit(15s), 0)) << second.output();
    EXPECT_EQ(client.read(crtc.id), neutral);
}

INSTANTIATE_TEST_SUITE_P(StartOrder, TwoUsers, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "LowerUidFirst" : "HigherUidFirst"; });

}  // namespace
}  // namespace duskvane
