// Each monitor its own level on a real X server: Xorg's dummy driver with two monitors
// that say who they are (an EDID on each output, as a driver publishes it), one set 20
// levels darker in [MonitorOffsets]. The real program at its start-up level, at Night,
// during the evening fade, and with the second monitor switched on while it runs; each
// CRTC's ramp read back from the server.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "EdidBlob.h"
#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/RandrGammaBackend.h"

namespace duskvane {
namespace {

using namespace xtest;
using testing::EdidBlob;

const testing::EdidFields kLeft{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"};
const testing::EdidFields kRight{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2ZZZ"};

class MonitorOffsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built: " << ProgramUnderTest();
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            GTEST_SKIP() << "the dummy video driver is not installed (Debian: xserver-xorg-video-dummy)";
        std::string error;
        server = XServer::StartXorgDummy(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<XGammaClient>(server->display());
        RunXrandr(server->display(), {"--newmode", "duskvane-800x600", "40", "800", "840", "968", "1056", "600", "601",
                                      "605", "628"});
        RunXrandr(server->display(), {"--addmode", "DUMMY1", "duskvane-800x600"});
        client->publishEdid("DUMMY0", EdidBlob(kLeft));
        client->publishEdid("DUMMY1", EdidBlob(kRight));
    }

    void switchOnRight() {
        RunXrandr(server->display(), {"--output", "DUMMY1", "--mode", "duskvane-800x600", "--right-of", "DUMMY0"});
    }

    // The CRTC that drives `connector` now, and its ramp size.
    std::pair<std::uint32_t, std::size_t> crtcOf(const std::string& connector) {
        std::string why;
        auto backend = RandrGammaBackend::open(server->display().c_str(), &why);
        if (!backend) throw std::runtime_error(why);
        for (int i = 0; i < backend->outputCount(); ++i)
            for (const auto& monitor : backend->outputMonitors(i))
                if (monitor.connector == connector)
                    return {static_cast<std::uint32_t>(backend->outputKey(i)), backend->rampSize(i)};
        throw std::runtime_error("no CRTC drives " + connector);
    }

    static ChannelRamps Level(int level, std::size_t size) {
        return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(level)), size);
    }

    // Runs a command of the running copy until it is taken.
    static ::testing::AssertionResult Command(ProgramRun& run, const std::string& display,
                                              std::vector<std::string> args) {
        const bool taken = PollUntil(
            [&] {
                auto command = run.launch(display, args, {}, run.folder() / "command.log");
                const auto status = command->waitExit(10s);
                return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
            },
            kStartTimeout, 250ms);
        if (taken) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << args.front() << " was never taken\n" << run.output();
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<XGammaClient> client;
};

const std::string kLeftDarker = "[MonitorOffsets]\r\nDEL-DELL_U2415-7MT0167B2YNL=-20\r\nDEL-DELL_U2415-7MT0167B2ZZZ=0\r\n";

TEST_F(MonitorOffsetTest, AtStartAndAtNightTheDarkerMonitorShowsTwentyLevelsLess) {
    switchOnRight();
    const auto [left, leftSize] = crtcOf("DUMMY0");
    const auto [right, rightSize] = crtcOf("DUMMY1");
    const std::map<std::uint32_t, ChannelRamps> startup = {{left, client->read(left)}, {right, client->read(right)}};

    ProgramRun run("[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=40\r\n" + kLeftDarker);
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(80, leftSize)}, {right, Level(100, rightSize)}}));

    ASSERT_TRUE(Command(run, server->display(), {"--night"}));
    ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(20, leftSize)}, {right, Level(40, rightSize)}}));
    // The status names each monitor with the level it shows.
    auto status = run.launch(server->display(), {"--status", "--json"}, {}, run.folder() / "status.json");
    const auto exited = status->waitExit(10s);
    ASSERT_TRUE(exited && WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0);
    const std::string json = ReadFile(run.folder() / "status.json");
    EXPECT_NE(json.find("{\"backlight\":null,\"colours\":58,\"label\":\"DELL U2415 (DUMMY0)\",\"level\":20,"
                        "\"name\":\"DEL-DELL_U2415-7MT0167B2YNL\",\"offset\":-20,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"label\":\"DELL U2415 (DUMMY1)\",\"level\":40,"), std::string::npos) << json;

    ASSERT_TRUE(StopPolitely(run, SIGTERM));
    for (const auto& [crtc, ramp] : startup) EXPECT_EQ(client->read(crtc), ramp) << "crtc " << crtc;
    const std::string ini = ReadFile(run.ini());
    EXPECT_NE(ini.find(kLeftDarker), std::string::npos) << ini;
}

// Ten times faster from 21:29:50: the down minute comes a second after the splash, and
// every step of the fade shows on both screens twenty levels apart.
TEST_F(MonitorOffsetTest, TheEveningFadeKeepsTheMonitorsTwentyLevelsApart) {
    const std::filesystem::path fakeTime = FakeTimeLibrary();
    if (fakeTime.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    switchOnRight();
    const auto [left, leftSize] = crtcOf("DUMMY0");
    const auto [right, rightSize] = crtcOf("DUMMY1");

    ProgramRun run("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
                   "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
                   "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
                   "[BrightnessAuto]\r\nHandAuto=1\r\n" +
                   kLeftDarker);
    run.start(server->display(), {},
              {{"LD_PRELOAD", fakeTime.string()}, {"FAKETIME", "@2026-12-14 21:29:50 x10"}});
    ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(108, leftSize)}, {right, Level(128, rightSize)}}));
    for (const int level : {127, 126}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(level - 20, leftSize)}, {right, Level(level, rightSize)}}));
    }
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
}

// The second monitor is switched on while the program holds a level: its CRTC gets its own
// monitor's offset, not the other's and not the plain level.
TEST_F(MonitorOffsetTest, AMonitorSwitchedOnLaterGetsItsOffset) {
    const auto [left, leftSize] = crtcOf("DUMMY0");
    ProgramRun run("[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=0\r\n"
                   "[MonitorOffsets]\r\nDEL-DELL_U2415-7MT0167B2YNL=-20\r\nDEL-DELL_U2415-7MT0167B2ZZZ=+30\r\n");
    run.start(server->display());
    ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(80, leftSize)}}));

    switchOnRight();
    const auto [right, rightSize] = crtcOf("DUMMY1");
    ASSERT_TRUE(WaitForRamps(*client, run, {{left, Level(80, leftSize)}, {right, Level(130, rightSize)}}));
    ASSERT_TRUE(StopPolitely(run, SIGTERM));
}

}  // namespace
}  // namespace duskvane
