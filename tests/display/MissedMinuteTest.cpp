// The real program in automatic mode under libfaketime: a down or up minute that passed
// while it was not running, while the clock jumped or while the computer slept is acted
// on once noticed, and the fade reaches the X server's ramp.
#include <gtest/gtest.h>

#include <fstream>

#include "ProgramRun.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::ProgramRun;

std::string AutomaticSettings(int level, const std::string& down, const std::string& up) {
    return "[BrightnessLevel]\r\nBrightness=" + std::to_string(level) +
           "\r\nBrightMin=0\r\n[TimeDownBrightness]\r\nDownHour=0\r\nDownMinute=0\r\nDownTimeH=" + down.substr(0, 2) +
           "\r\nDownTimeM=" + down.substr(3) +
           "\r\n[TimeUpBrightness]\r\nUpHour=0\r\nUpMinute=0\r\nUpTimeH=" + up.substr(0, 2) +
           "\r\nUpTimeM=" + up.substr(3) + "\r\n[BrightnessAuto]\r\nHandAuto=1\r\n";
}

// The program's wall clock: libfaketime rereads this file at every clock reading, so a
// new time written here is a clock jump for the running program.
class FakeClock {
public:
    explicit FakeClock(const std::filesystem::path& file) : file_(file) {}
    void set(const std::string& timestamp) {
        // Whole or not at all: the program may read it at any moment.
        const auto temp = file_.string() + ".new";
        std::ofstream(temp) << timestamp << "\n";
        std::filesystem::rename(temp, file_);
    }
    // `monotonic`: whether the program's monotonic clock (its timers) jumps along, as
    // it does when the clock is set under libfaketime; it stands still during a sleep.
    ProgramRun::Env env(bool monotonic) const {
        ProgramRun::Env env{{"LD_PRELOAD", xtest::FakeTimeLibrary().string()},
                            {"FAKETIME_TIMESTAMP_FILE", file_.string()},
                            {"FAKETIME_NO_CACHE", "1"},
                            {"FAKETIME", std::nullopt},
                            {"TZ", "UTC"}};
        if (!monotonic) env["DONT_FAKE_MONOTONIC"] = "1";
        return env;
    }

private:
    std::filesystem::path file_;
};

class MissedMinute : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
        ASSERT_FALSE(xtest::FakeTimeLibrary().empty()) << "libfaketime is not installed (Debian: faketime)";
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());
        crtc = client->gammaCrtcs().at(0);
        client->write(crtc.id, Level(128));
    }

    ChannelRamps Level(int level) const { return ResampleToSize(BuildLevelRamp(level), crtc.gammaSize); }

    // Waits for the screen to show `level`; a message with what it shows otherwise.
    ::testing::AssertionResult Shows(ProgramRun& run, int level, std::chrono::milliseconds within) {
        if (xtest::PollUntil([&] { return client->read(crtc.id) == Level(level); }, within, 50ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the screen never showed level " << level << ": "
                                             << xtest::DescribeDifference(client->read(crtc.id), Level(level))
                                             << "\nthe program's output:\n"
                                             << run.output();
    }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
    xtest::CrtcInfo crtc;
    xtest::ScratchDir clockDir;
    FakeClock clock{clockDir.path() / "faketime"};
};

// Ten times faster: the splash takes a second, a step of 28 s three, one of 90 s nine.
TEST_F(MissedMinute, AStartAfterTheDownMinuteFadesDown) {
    ProgramRun run(AutomaticSettings(128, "21:30", "06:30"));
    clock.set("@2026-12-14 21:40:00 x10");
    run.start(server->display(), {}, clock.env(true));
    EXPECT_TRUE(Shows(run, 127, 30s));
}

TEST_F(MissedMinute, AStartAfterTheUpMinuteWithADimSavedLevelFadesUp) {
    ProgramRun run(AutomaticSettings(40, "21:30", "06:30"));
    clock.set("@2026-12-15 08:00:00 x10");
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 40, 30s));
    EXPECT_TRUE(Shows(run, 41, 30s));
}

TEST_F(MissedMinute, AClockSetForwardAcrossTheDownMinuteFadesDown) {
    // Started at 21:20 at level 127: the morning's up minute is caught up first (127 ->
    // 128), then the clock is set to 21:35.
    ProgramRun run(AutomaticSettings(127, "21:30", "06:30"));
    clock.set("@2026-12-14 21:20:00 x10");
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 127, 30s));
    ASSERT_TRUE(Shows(run, 128, 30s));
    clock.set("@2026-12-14 21:35:00 x10");
    EXPECT_TRUE(Shows(run, 127, 30s));
}

TEST_F(MissedMinute, AClockSetForwardAcrossTheUpMinuteFadesUp) {
    // At 06:20 the night's fade runs (down from 40); set to 06:35 it turns into the
    // morning's: the level climbs to 41 instead of sinking to 39.
    ProgramRun run(AutomaticSettings(40, "21:30", "06:30"));
    clock.set("@2026-12-15 06:20:00 x10");
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 40, 30s));
    clock.set("@2026-12-15 06:35:00 x10");
    EXPECT_TRUE(Shows(run, 41, 30s));
}

TEST_F(MissedMinute, ASleepAcrossTheUpMinuteIsNoticedAtTheNextMinuteTick) {
    // In real time: asleep, the wall clock moves on while the timers' monotonic clock
    // stands, and nothing tells the program (libfaketime reaches no kernel notice). The
    // minute tick finds 06:45 where it expected 06:30: the down fade begun at the start
    // (down at 06:25) turns into the up fade, one step of 36 s later, 101 instead of 99.
    ProgramRun run(AutomaticSettings(100, "06:25", "06:30"));
    clock.set("@2026-12-15 06:29:35");
    run.start(server->display(), {}, clock.env(false));
    ASSERT_TRUE(Shows(run, 100, 30s));
    clock.set("@2026-12-15 06:45:00");
    EXPECT_TRUE(Shows(run, 101, 80s));
    EXPECT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_EQ(client->read(crtc.id), Level(128));
}

}  // namespace
}  // namespace duskvane
