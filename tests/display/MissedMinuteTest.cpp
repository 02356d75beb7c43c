// The real program in automatic mode under libfaketime: a down or up minute that passed
// while it was not running, while the clock jumped or while the computer slept is acted
// on once noticed, and the fade reaches the X server's ramp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <csignal>
#include <fstream>
#include <thread>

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

    // What `--status --json` says; empty when the copy did not answer.
    QJsonObject StatusOf(ProgramRun& run) {
        const auto log = run.folder() / "status.log";
        const auto command = run.launch(server->display(), {"--status", "--json"}, {}, log);
        const auto status = command->waitExit(10s);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(xtest::ReadFile(log))).object();
    }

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

// A hundred times faster: a step of 28 s takes 0.28 s.
TEST_F(MissedMinute, AStartJustBeforeTheDownTimeWithADimLevelSavedFadesDownThatNight) {
    // The start catches up the morning's up minute and fades up from 64; the down minute
    // stops that fade and the night's runs down to one above the minimum.
    ProgramRun run(AutomaticSettings(64, "21:30", "06:30"));
    clock.set("@2026-12-14 21:28:00 x100");
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 65, 30s));
    // After 21:30 (1.2 s from the start) the level only sinks.
    ASSERT_TRUE(xtest::PollUntil([&] { return StatusOf(run).value("next").toString() == "fading-down"; }, 30s, 100ms))
        << run.output();
    const QJsonObject fading = StatusOf(run);
    EXPECT_EQ(fading.value("fade_to").toInt(), 1);
    const int atDown = fading.value("level").toInt();
    EXPECT_GT(atDown, 64);
    ASSERT_TRUE(Shows(run, atDown - 5, 30s));
    EXPECT_TRUE(Shows(run, 1, 60s)) << "the night's fade reaches one above the minimum";
    // The step after finds the target and ends the fade.
    EXPECT_TRUE(xtest::PollUntil([&] { return !StatusOf(run).value("next").toString().startsWith("fading"); }, 10s,
                                 100ms));
    EXPECT_EQ(StatusOf(run).value("level").toInt(), 1);
    EXPECT_EQ(client->read(crtc.id), Level(1));
}

TEST_F(MissedMinute, NightPressedBeforeAQuitStaysAfterTheNextStart) {
    ProgramRun run(AutomaticSettings(128, "21:30", "06:30"));
    clock.set("@2026-12-14 19:59:30 x10");
    run.start(server->display(), {}, clock.env(true));
    // The start's catch-up of 06:30 finds 128 and ends (Night would not stop it).
    ASSERT_TRUE(xtest::PollUntil(
        [&] {
            const QJsonObject status = StatusOf(run);
            return status.value("level").toInt() == 128 && !status.value("next").toString().startsWith("fading");
        },
        30s, 100ms));
    {
        const auto night = run.launch(server->display(), {"--night"}, {}, run.folder() / "night.log");
        const auto status = night->waitExit(10s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << xtest::ReadFile(run.folder() / "night.log");
    }
    ASSERT_TRUE(Shows(run, 0, 10s));
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    ASSERT_NE(xtest::ReadFile(run.ini()).find("Brightness=1\r\n"), std::string::npos);

    // An hour later: 06:30 was the last run's, and the Night stays.
    clock.set("@2026-12-14 21:00:00 x10");
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 1, 30s));
    // Ten steps of a fade would have come and gone.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(client->read(crtc.id), Level(1)) << run.output();
    const QJsonObject status = StatusOf(run);
    EXPECT_EQ(status.value("level").toInt(), 1);
    EXPECT_FALSE(status.value("next").toString().startsWith("fading")) << QJsonDocument(status).toJson().toStdString();
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));

    // What kept it is the last run's record: without it the start looks back over the
    // whole day, as a first run does, and fades up.
    std::filesystem::remove_all(run.state());
    run.start(server->display(), {}, clock.env(true));
    ASSERT_TRUE(Shows(run, 1, 30s));
    EXPECT_TRUE(Shows(run, 2, 30s));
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
