// The night's warmth on a real X server: our white points against redshift's own ramp
// read back through RandR, the real program's warmth at Night, and a kept calibration
// that survives a crash without compounding.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/RandrGammaBackend.h"
#include "engine/gamma/RampRecipe.h"

namespace duskvane {
namespace {

using namespace xtest;

RampRecipe Recipe(std::int32_t level, int kelvin, bool keep = false) {
    RampRecipe r;
    r.level = static_cast<std::uint16_t>(level);
    r.white = WhitePointFor(kelvin);
    r.keepCalibration = keep;
    return r;
}

class XvfbWarmth : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        const auto crtc = client->gammaCrtcs().at(0);
        crtcId = crtc.id;
        size = crtc.gammaSize;
    }
    ChannelRamps screen() { return client->read(crtcId); }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
    std::uint32_t crtcId = 0;
    std::size_t size = 0;
};

// Entries that stray from the reference by more than 1.5 % (and one unit of rounding),
// for a failure message; empty when none does.
std::string BeyondOnePointFivePercent(const ChannelRamps& ours, const ChannelRamps& reference) {
    std::string out;
    const std::pair<const char*, std::vector<std::uint16_t> ChannelRamps::*> channels[] = {
        {"red", &ChannelRamps::red}, {"green", &ChannelRamps::green}, {"blue", &ChannelRamps::blue}};
    for (const auto& [name, channel] : channels) {
        const auto &a = ours.*channel, &b = reference.*channel;
        if (a.size() != b.size()) return std::string(name) + ": sizes differ";
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(int(a[i]) - int(b[i])) > 0.015 * b[i] + 1.0 && out.size() < 300)
                out += std::string(name) + "[" + std::to_string(i) + "] " + std::to_string(a[i]) + " vs " +
                       std::to_string(b[i]) + "; ";
    }
    return out;
}

// redshift's one-shot mode on a reset ramp (-P) is the reference users' eyes know: our
// white point at the same temperature, written through our RandR backend at level 128,
// reads back within 1.5 % of each of its channels, from 1000 K to 6500 K.
TEST_F(XvfbWarmth, WhitePointsMatchRedshiftsOwnRampReadBackFromTheServer) {
    const std::string redshift = FindProgram("redshift");
    ASSERT_FALSE(redshift.empty()) << "redshift is missing: scripts/install-deps.sh test installs it";
    const ScratchDir home;
    std::string why;
    GammaDevice device(RandrGammaBackend::open(server->display().c_str(), &why));
    ASSERT_TRUE(device.canDim()) << why;
    device.saveStartupRamps();

    for (const int kelvin : {1000, 1234, 1900, 2000, 2500, 2700, 3400, 3456, 4000, 4500, 5000, 5678, 6000, 6500}) {
        SCOPED_TRACE(std::to_string(kelvin) + " K");
        // A black ramp first, so a redshift that set nothing cannot pass for a reference.
        client->write(crtcId, ChannelRamps{std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size),
                                           std::vector<std::uint16_t>(size)});
        ChildProcess run({redshift,
                          {"-m", "randr", "-O", std::to_string(kelvin), "-P"},
                          {{"DISPLAY", server->display()},
                           {"HOME", home.path().string()},
                           {"XDG_CONFIG_HOME", home.path().string()}},
                          home.path() / "redshift.log"});
        const auto status = run.waitExit(15s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "redshift " << (status ? DescribeWaitStatus(*status) : "hangs") << ": "
            << ReadFile(home.path() / "redshift.log");
        const ChannelRamps reference = screen();

        ASSERT_TRUE(device.setRecipe(Recipe(128, kelvin)));
        const ChannelRamps ours = screen();
        EXPECT_EQ(ours, BuildOutputRamp(Recipe(128, kelvin), {}, size)) << "what we wrote is on the server";
        EXPECT_EQ(BeyondOnePointFivePercent(ours, reference), "");
    }
    ASSERT_TRUE(device.restoreStartupRamps());
}

// The real program: a night temperature in the settings file, "Night" from the command
// line, and the minimum's ramp at the full night temperature read back from the server.
TEST_F(XvfbWarmth, TheProgramShowsTheNightTemperatureAtNight) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    const ChannelRamps startup = ScaledRamp(size, 200, 200, 200);
    client->write(crtcId, startup);
    ProgramRun run("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=10\r\n[NightWarmth]\r\nKelvin=3400\r\n");
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, BuildOutputRamp(Recipe(128, 6500), {}, size)}}));

    const ChannelRamps night = BuildOutputRamp(Recipe(10, 3400), {}, size);
    const bool pressed = PollUntil(
        [&] {
            auto command = run.launch(server->display(), {"--night"}, {}, run.folder() / "night.log");
            const auto status = command->waitExit(10s);
            return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        },
        kStartTimeout, 250ms);
    ASSERT_TRUE(pressed) << "--night was never taken\n" << run.output();
    EXPECT_TRUE(PollUntil([&] { return screen() == night; }, 5s)) << DescribeDifference(screen(), night);
    EXPECT_LT(screen().blue.back(), screen().red.back() * 0.6) << "warm: far less blue than red";

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), startup) << DescribeDifference(screen(), startup);
    EXPECT_NE(ReadFile(run.ini()).find("[NightWarmth]\r\nKelvin=3400\r\n"), std::string::npos) << ReadFile(run.ini());
}

// A calibrated screen (three different channel curves), calibration kept, a warm dim
// evening; the program is killed and started again: the second run shows the very same
// ramp (built on the calibration from its record, not on the dim ramp it found), and its
// orderly exit gives the calibration back exactly.
TEST_F(XvfbWarmth, AKeptCalibrationSurvivesACrashWithoutCompounding) {
    if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
    const ChannelRamps calibration = ScaledRamp(size, 250, 226, 205);
    client->write(crtcId, calibration);
    const RampRecipe evening = Recipe(64, WarmthAtLevel(64, 0, 3400), true);
    const ChannelRamps expected = BuildOutputRamp(evening, calibration, size);
    ASSERT_NE(BuildOutputRamp(evening, expected, size), expected) << "compounding would show";

    ProgramRun run("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n[NightWarmth]\r\nKelvin=3400\r\n"
                   "[Calibration]\r\nKeep=1\r\n");
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{crtcId, expected}}));
    run.process().signal(SIGKILL);
    const auto killed = run.process().waitExit(5s);
    ASSERT_TRUE(killed && WIFSIGNALED(*killed));
    ASSERT_EQ(screen(), expected) << "nothing touched the screen after the crash";

    // The screen shows the expected ramp already: wait until the new run has set its
    // level (its window answers --status only after that), then look.
    run.start(server->display());
    const bool up = PollUntil(
        [&] {
            auto status = run.launch(server->display(), {"--status"}, {}, run.folder() / "status.log");
            const auto ended = status->waitExit(10s);
            return ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0;
        },
        kStartTimeout, 250ms);
    ASSERT_TRUE(up) << "the second run never answered --status\n" << run.output();
    EXPECT_EQ(screen(), expected) << DescribeDifference(screen(), expected);
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen(), calibration) << DescribeDifference(screen(), calibration);
}

}  // namespace
}  // namespace duskvane
