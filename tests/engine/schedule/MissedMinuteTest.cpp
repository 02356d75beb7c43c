// Down and up minutes that pass without a look at the clock (the program not running,
// the computer asleep, the clock set forward) are acted on once, when noticed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineRig.h"
#include "engine/schedule/MissedMinute.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDayMinutes = 24 * 60;

std::string Settings(int level, const std::string& down, const std::string& up, bool automatic) {
    return "[BrightnessLevel]\r\nBrightness=" + std::to_string(level) +
           "\r\nBrightMin=0\r\n[TimeDownBrightness]\r\nDownHour=0\r\nDownMinute=0\r\nDownTimeH=" + down.substr(0, 2) +
           "\r\nDownTimeM=" + down.substr(3) +
           "\r\n[TimeUpBrightness]\r\nUpHour=0\r\nUpMinute=0\r\nUpTimeH=" + up.substr(0, 2) +
           "\r\nUpTimeM=" + up.substr(3) + "\r\n[BrightnessAuto]\r\nHandAuto=" + (automatic ? "1" : "0") + "\r\n";
}

TEST(MissedMinute, TimeTextsThatCanMatchTheClock) {
    EXPECT_EQ(MinuteOfDayFromText("21:30"), 21 * 60 + 30);
    EXPECT_EQ(MinuteOfDayFromText("00:00"), 0);
    EXPECT_EQ(MinuteOfDayFromText("23:59"), 23 * 60 + 59);
    for (const char* never : {"6:30", "06:3", "24:00", "12:60", "06.30", "", "0a:30", "006:30"})
        EXPECT_EQ(MinuteOfDayFromText(never), std::nullopt) << never;
}

TEST(MissedMinute, TheLatestMinuteBetweenTwoLooksCounts) {
    const std::int64_t day = 20000 * kDayMinutes;  // a local midnight
    const int down = 21 * 60 + 30, up = 6 * 60 + 30;
    struct Case {
        const char* what;
        std::optional<std::int64_t> lastLook;
        std::int64_t now;
        MissedMinute expected;
    };
    const Case cases[] = {
        {"asleep 21:20 to 21:35", day + 21 * 60 + 20, day + 21 * 60 + 35, MissedMinute::Down},
        {"the look in the minute before", day + 21 * 60 + 29, day + 21 * 60 + 30, MissedMinute::None},
        {"the minute itself belongs to the clock match", day + 21 * 60 + 20, day + 21 * 60 + 30, MissedMinute::None},
        {"the down minute was looked at", day + 21 * 60 + 30, day + 21 * 60 + 45, MissedMinute::None},
        {"set from 06:20 to 06:35", day + 6 * 60 + 20, day + 6 * 60 + 35, MissedMinute::Up},
        {"across midnight to after the up minute", day + 21 * 60, day + kDayMinutes + 7 * 60, MissedMinute::Up},
        {"across the up minute into the evening", day + 5 * 60, day + 22 * 60, MissedMinute::Down},
        {"set back over both", day + 22 * 60, day + 5 * 60, MissedMinute::None},
        {"two days asleep: only the last one", day, day + 2 * kDayMinutes + 12 * 60, MissedMinute::Up},
        {"start at 08:00", std::nullopt, day + 8 * 60, MissedMinute::Up},
        {"start at 22:00", std::nullopt, day + 22 * 60, MissedMinute::Down},
        {"start in the down minute: the match's alone", std::nullopt, day + down, MissedMinute::None},
        {"jump into the up minute over the down one", day + 21 * 60, day + kDayMinutes + up, MissedMinute::None},
        {"before 1970 still counts", std::nullopt, -kDayMinutes + 22 * 60, MissedMinute::Down},
    };
    for (const Case& c : cases) EXPECT_EQ(LatestMissedMinute(c.lastLook, c.now, down, up), c.expected) << c.what;
    EXPECT_EQ(LatestMissedMinute(std::nullopt, day + 22 * 60, std::nullopt, up), MissedMinute::Up);
    EXPECT_EQ(LatestMissedMinute(std::nullopt, day + 22 * 60, down, std::nullopt), MissedMinute::Down);
    EXPECT_EQ(LatestMissedMinute(std::nullopt, day + 22 * 60, down, down), MissedMinute::None);
}

// The engine under the program's tick scheduler: a start, a jump while running, told or
// not, and a resume notice calling the entry point; what runs afterwards.
TEST(MissedMinute, TheEngineActsOnTheMinuteItMissed) {
    enum class Event { Start, ToldJump, SilentJump, ResumeNotice };
    struct Case {
        const char* what;
        int hour, minute, level;
        bool automatic;
        Event event;
        std::int64_t jump;  // ms, after 40 s of running (a fade the start began may have ended)
        bool fadeDown, fadeUp;
    };
    const Case cases[] = {
        {"start after the down minute", 22, 0, 128, true, Event::Start, 0, true, false},
        {"start after the up minute, dim saved", 8, 0, 40, true, Event::Start, 0, false, true},
        {"start in hand mode", 22, 0, 128, false, Event::Start, 0, false, false},
        {"start before both minutes of the evening", 21, 0, 40, true, Event::Start, 0, false, true},
        {"start in the down minute: only the down fade", 21, 30, 128, true, Event::Start, 0, true, false},
        {"told jump across the down minute", 21, 20, 128, true, Event::ToldJump, 15 * kMinute, true, false},
        {"silent jump across the down minute", 21, 20, 128, true, Event::SilentJump, 15 * kMinute, true, false},
        {"told jump across the up minute", 6, 20, 1, true, Event::ToldJump, 15 * kMinute, false, true},
        {"sleep through the night", 21, 0, 128, true, Event::ToldJump, 10 * kHour, false, true},
        {"clock set back across the up minute", 6, 40, 1, true, Event::ToldJump, -15 * kMinute, false, true},
        {"resume across the down minute", 21, 20, 128, true, Event::ResumeNotice, 15 * kMinute, true, false},
        {"jump in hand mode", 21, 20, 128, false, Event::ToldJump, 15 * kMinute, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig(c.hour, c.minute, 0);
        rig.writeSettings(Settings(c.level, "21:30", "06:30", c.automatic));
        rig.create();
        rig.time.advanceBy(40 * kSecond);
        if (c.event == Event::ToldJump) rig.clock.jumpBy(c.jump);
        if (c.event == Event::SilentJump || c.event == Event::ResumeNotice) rig.clock.jumpSilentlyBy(c.jump);
        if (c.event == Event::ResumeNotice) {
            // At once, before any timer runs.
            rig.engine.Dispatch([&] { rig.engine.CatchUpMissedMinute(); });
            EXPECT_EQ(rig.TimerDB->enabled(), c.fadeDown);
        }
        // A jump nobody told of is seen at the minute timer, at the latest a minute later.
        rig.time.advanceBy(c.event == Event::SilentJump ? kMinute : 100);
        EXPECT_EQ(rig.TimerDB->enabled(), c.fadeDown);
        EXPECT_EQ(rig.TimerUB->enabled(), c.fadeUp);
    }
}

TEST(MissedMinute, TheCaughtUpFadeRunsAsTheClockMatchWouldAndOnlyOnce) {
    // Started at 22:00 after a day at level 128: the evening fade runs from 128 as if
    // it had begun now, step for step.
    EngineRig rig(22, 0, 0);
    rig.writeSettings(Settings(128, "21:30", "06:30", true));
    rig.create();
    rig.time.advanceBy(28 * kSecond + 100);
    EXPECT_EQ(rig.BrightVol.progress(), 127);
    EXPECT_EQ(rig.screen().red.at(1), 127 + 128);
    rig.time.advanceBy(126LL * 28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    rig.time.advanceBy(28 * kSecond);
    EXPECT_FALSE(rig.TimerDB->enabled()) << "the fade ended at one above the minimum";
    // "Day" after the fade, a resume notice and the night up to 07:00: nothing dims
    // again before the next down minute.
    rig.engine.Dispatch([&] { rig.engine.RestoreClick(); });
    const int writes = rig.backend->writeCount();
    rig.engine.Dispatch([&] { rig.engine.CatchUpMissedMinute(); });
    rig.time.advanceBy(8 * kHour);
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    EXPECT_EQ(rig.backend->writeCount(), writes);
}

TEST(MissedMinute, AMorningStartAfterAFullNightFadesUpInAboutAnHour) {
    // The last run saved one above the minimum; from that level alone the interval would
    // be an hour a step and the screen would stay dim all day.
    EngineRig rig(8, 0, 0);
    rig.writeSettings(Settings(1, "21:30", "06:30", true));
    rig.create();
    rig.time.advanceBy(28 * kSecond + 100);
    EXPECT_EQ(rig.BrightVol.progress(), 2);
    rig.time.advanceBy(126LL * 28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    EXPECT_EQ(rig.screen().red.at(1), 256);
}

TEST(MissedMinute, AModeSwitchedOnLateLeavesTheMinutesOfHandModeAlone) {
    EngineRig rig(21, 0, 0);
    rig.writeSettings(Settings(128, "21:30", "06:30", false));
    rig.create();
    rig.time.advanceBy(45 * kMinute);
    rig.engine.SetModeChecked(true);
    rig.time.advanceBy(kMinute);
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_FALSE(rig.TimerUB->enabled());
}

// A fade that starts stops the other one, whether the clock match or a catch-up starts it.
TEST(Evening, AStartJustBeforeTheDownTimeWithADimLevelSavedFadesDownThatNight) {
    // The start catches up the morning's up minute and fades up from 64; at 21:30 the
    // down fade takes over and runs down to one above the minimum.
    EngineRig rig(21, 28, 0);
    rig.writeSettings(Settings(64, "21:30", "06:30", true));
    rig.create();
    rig.time.advanceBy(100);
    ASSERT_TRUE(rig.TimerUB->enabled());
    rig.time.advanceBy(2 * kMinute);
    EXPECT_TRUE(rig.TimerDB->enabled());
    EXPECT_FALSE(rig.TimerUB->enabled()) << "the down minute stops the fade up";
    const int atDown = rig.BrightVol.progress();
    EXPECT_GT(atDown, 64);
    int highest = atDown;
    for (int minute = 0; minute < 90; ++minute) {
        rig.time.advanceBy(kMinute);
        highest = std::max(highest, rig.BrightVol.progress());
    }
    EXPECT_EQ(highest, atDown) << "the level never climbs after 21:30";
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    EXPECT_EQ(rig.screen().red.at(1), 1 + 128);
}

TEST(Evening, TheDownMinuteStopsAFadeUpThatIsStillRunning) {
    // Down at 07:00, half an hour into the 06:30 fade up: from then on only down.
    EngineRig rig(6, 29, 0);
    rig.writeSettings(Settings(20, "07:00", "06:30", true));
    rig.create();
    rig.time.advanceBy(kMinute + 100);
    ASSERT_TRUE(rig.TimerUB->enabled());
    rig.time.advanceBy(30 * kMinute);
    EXPECT_TRUE(rig.TimerDB->enabled());
    EXPECT_FALSE(rig.TimerUB->enabled());
    const int atDown = rig.BrightVol.progress();
    ASSERT_GT(atDown, 20);
    rig.time.advanceBy(10 * kMinute);
    EXPECT_LT(rig.BrightVol.progress(), atDown);
}

TEST(Evening, ACaughtUpDownMinuteStopsTheFadeUp) {
    // Asleep from 06:35 (fading up) to 21:45: the down minute caught up on waking stops
    // the morning's fade.
    EngineRig rig(6, 29, 0);
    rig.writeSettings(Settings(1, "21:30", "06:30", true));
    rig.create();
    rig.time.advanceBy(6 * kMinute);
    ASSERT_TRUE(rig.TimerUB->enabled());
    rig.clock.jumpSilentlyBy(15 * kHour + 10 * kMinute);
    rig.engine.Dispatch([&] { rig.engine.CatchUpMissedMinute(); });
    EXPECT_TRUE(rig.TimerDB->enabled());
    EXPECT_FALSE(rig.TimerUB->enabled());
}

// The program quit and started again: the start catches up only the minutes that passed
// after the last run's last look, which it keeps beside its settings.
class Restart : public ::testing::Test {
protected:
    // The first run, from `hour`:`minute` of day 0, with `settings` saved before it.
    EngineRig& firstRun(int hour, int minute, const std::string& settings) {
        first = std::make_unique<EngineRig>(hour, minute, 0);
        first->writeSettings(settings);
        first->create();
        first->time.advanceBy(100);
        return *first;
    }
    static void quit(EngineRig& run) { run.engine.Dispatch([&] { run.engine.FormDestroy(); }); }
    // Night pressed at 20:00 (after the start's catch-up of 06:30 has found 128 and
    // ended), quit at 20:10: level 1 saved with its last look.
    EngineRig& nightAt20AndQuit() {
        EngineRig& run = firstRun(19, 59, Settings(128, "21:30", "06:30", true));
        run.time.advanceBy(kMinute);
        run.engine.Dispatch([&] { run.engine.MinBrightClick(); });
        run.time.advanceBy(10 * kMinute);
        quit(run);
        return run;
    }
    // The program started again with the first run's files, `hours` after day 0's midnight.
    EngineRig& startAgain(int hours, int minute = 0) {
        runs.push_back(std::make_unique<EngineRig>(hours, minute, 0, std::vector<MemoryGammaBackend::Output>{},
                                                   EngineRig::Tick::Scheduled, first->files));
        runs.back()->create();
        runs.back()->time.advanceBy(100);
        return *runs.back();
    }
    std::unique_ptr<EngineRig> first;
    std::vector<std::unique_ptr<EngineRig>> runs;
};

TEST_F(Restart, ANightPressedBeforeAQuitStaysThroughTheEvening) {
    EngineRig& run = nightAt20AndQuit();
    ASSERT_NE(run.readSettings().find("Brightness=1\r\n"), std::string::npos);

    EngineRig& again = startAgain(21);
    EXPECT_FALSE(again.TimerUB->enabled()) << "06:30 was acted on by the run before";
    EXPECT_FALSE(again.TimerDB->enabled());
    again.time.advanceBy(9 * kHour);  // to 06:00
    EXPECT_EQ(again.BrightVol.progress(), 1);
    EXPECT_EQ(again.screen().red.at(1), 1 + 128);
    // The next morning is the schedule's again.
    again.time.advanceBy(31 * kMinute);
    EXPECT_TRUE(again.TimerUB->enabled());
}

TEST_F(Restart, MinutesAfterTheLastLookAreStillCaughtUp) {
    struct Case {
        const char* what;
        int quitAfterMinutes;  // of the first run, which starts at 20:00 of day 0 at level 128
        int startHour;         // hours after day 0's midnight
        bool fadeDown, fadeUp;
    };
    const Case cases[] = {
        {"quit before the down minute, back after it", 60, 22, true, false},
        {"quit after the night's fade, back in the morning", 180, 24 + 8, false, true},
        {"quit after the night's fade, back the next evening", 180, 24 + 22, true, false},
        {"quit after the night's fade, back before the up minute", 180, 24 + 5, false, false},
        {"quit during the night's fade, back later that night: it goes on", 110, 24 + 1, true, false},
        {"quit during the night's fade, back after the up minute", 110, 24 + 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig& run = firstRun(20, 0, Settings(128, "21:30", "06:30", true));
        run.time.advanceBy(c.quitAfterMinutes * kMinute);
        quit(run);
        EngineRig& again = startAgain(c.startHour);
        EXPECT_EQ(again.TimerDB->enabled(), c.fadeDown);
        EXPECT_EQ(again.TimerUB->enabled(), c.fadeUp);
    }
}

TEST_F(Restart, AMorningAfterAQuitDuringTheNightFadesUpInAboutAnHour) {
    EngineRig& run = firstRun(21, 29, Settings(128, "21:30", "06:30", true));
    run.time.advanceBy(2 * kHour);
    ASSERT_EQ(run.BrightVol.progress(), 1);
    quit(run);
    EngineRig& again = startAgain(24 + 8);
    ASSERT_TRUE(again.TimerUB->enabled());
    again.time.advanceBy(127LL * 28 * kSecond);
    EXPECT_EQ(again.BrightVol.progress(), 128);
}

TEST_F(Restart, WithoutARecordThatGoesWithTheSavedLevelTheWholeDayCounts) {
    enum class Then { Crash, HandEdit, DamagedRecord, RecordOfAnotherFile };
    for (const Then then : {Then::Crash, Then::HandEdit, Then::DamagedRecord, Then::RecordOfAnotherFile}) {
        SCOPED_TRACE(static_cast<int>(then));
        EngineRig& run = nightAt20AndQuit();
        if (then == Then::Crash) {
            // A run the next morning catches up 06:30 and fades up, then dies without
            // saving: its looks went with a level nobody saved.
            EngineRig& crashed = startAgain(24 + 8);
            ASSERT_TRUE(crashed.TimerUB->enabled());
            crashed.time.advanceBy(kHour);
        } else if (then == Then::HandEdit) {
            run.writeSettings(run.readSettings() + "; my own line\r\n");
        } else if (then == Then::DamagedRecord) {
            std::ofstream(run.files.lastLook, std::ios::binary | std::ios::trunc) << "duskvane last look 1\nsett";
        } else {
            const std::string text = run.readSettings();
            std::ofstream(run.files.lastLook, std::ios::binary | std::ios::trunc)
                << EncodeLastLook({"/elsewhere/Brightness.ini", SettingsDigest(text), 20 * 60 + 10});
        }
        // Back the next day at 10:00: 06:30 has not been acted on for the saved level.
        EngineRig& again = startAgain(24 + 10);
        EXPECT_TRUE(again.TimerUB->enabled());
        EXPECT_EQ(again.BrightVol.progress(), 1);
        again.time.advanceBy(kHour);
        EXPECT_GT(again.BrightVol.progress(), 100);
        // Its own quit writes a record it can use again.
        quit(again);
        EngineRig& third = startAgain(24 + 12);
        EXPECT_FALSE(third.TimerUB->enabled());
        EXPECT_FALSE(third.TimerDB->enabled());
        runs.clear();
    }
}

TEST_F(Restart, ARefusedSaveKeepsTheOldRecord) {
    // Night saved with its look at 20:11; the next run at 08:00 catches up 06:30 and fades
    // up, but cannot save: the old pair still says the morning was not acted on.
    EngineRig& run = nightAt20AndQuit();
    const std::string record = [&] {
        std::ifstream in(run.files.lastLook, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EngineRig& second = startAgain(24 + 8);
    // Something other than a file in its place: the save is refused, even for root.
    std::filesystem::rename(run.files.file, run.dir.path() / "saved-away");
    std::filesystem::create_directory(run.files.file);
    quit(second);
    EXPECT_EQ(second.shell.errors.size(), 1u);
    std::ifstream in(run.files.lastLook, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), record);
}

TEST(MissedMinute, EqualTimesKeepTheirRule) {
    EngineRig rig(22, 0, 0);
    rig.writeSettings(Settings(128, "21:30", "21:30", true));
    rig.create();
    rig.time.advanceBy(100);
    EXPECT_FALSE(rig.CheckBox1.checked());
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_FALSE(rig.TimerUB->enabled());
}

}  // namespace
}  // namespace duskvane::testing
