#include <gtest/gtest.h>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

// Automatic mode, down 21:30, up 06:30, level 128, minimum 0 (28 s steps).
const char* const kNightSettings =
    "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[TimeDownBrightness]\r\nDownHour=21\r\n"
    "DownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\n"
    "UpTimeH=06\r\nUpTimeM=30\r\n[BrightnessAuto]\r\nHandAuto=1\r\n";

// Started in hand mode and switched to automatic at once: a start in automatic mode
// would first catch up the morning's up minute, whose fade would add its own wake-ups.
void CreateSwitchedToAutomatic(EngineRig& rig, std::string settings) {
    settings.replace(settings.find("HandAuto=1"), 10, "HandAuto=0");
    rig.writeSettings(settings);
    rig.create();
    rig.engine.SetModeChecked(true);
}

TEST(TickScheduler, DelayRunsToTheNextTurnOfTheMinute) {
    struct Case {
        std::int64_t msOfDay;
        std::uint32_t delay;
    };
    for (const Case c : {Case{0, 60000}, Case{1, 59999}, Case{59999, 1}, Case{60000, 60000}, Case{90500, 29500},
                         Case{24 * kHour - 1, 1}, Case{-1, 1}}) {
        EXPECT_EQ(TickScheduler::DelayToNextMinute(c.msOfDay), c.delay) << c.msOfDay;
    }
}

// Counts every timer event of the rig, whatever timer it comes from.
struct WakeCounter {
    explicit WakeCounter(EngineRig& rig) {
        rig.time.afterEachTick = [this] { ++wakes; };
    }
    int wakes = 0;
};

TEST(TickScheduler, AnIdleEngineWakesOnceAMinuteAndStillFadesOnTime) {
    EngineRig rig(20, 0, 12);
    CreateSwitchedToAutomatic(rig, kNightSettings);
    rig.time.advanceBy(1);
    WakeCounter counter(rig);
    rig.time.advanceBy(89 * kMinute);  // to 21:29:12
    EXPECT_EQ(counter.wakes, 89) << "one tick per turn of the minute, nothing else";
    EXPECT_FALSE(rig.TimerDB->enabled());

    rig.time.advanceBy(48 * kSecond - 2);  // 21:29:59.999
    EXPECT_FALSE(rig.TimerDB->enabled());
    rig.time.advanceBy(1);  // the turn of the minute
    EXPECT_TRUE(rig.TimerDB->enabled()) << "the fade starts at the turn of its minute";
    rig.time.advanceBy(28 * kSecond + 1);
    EXPECT_EQ(rig.BrightVol.progress(), 127);
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 127");
    EXPECT_EQ(rig.shell.title(), "Brightness volume - 127");
}

TEST(TickScheduler, CaptionsFollowAChangeAtOnceAndChangesTogetherGiveOneRun) {
    EngineRig rig(12, 0, 30);
    rig.create();
    rig.time.advanceBy(1);
    ASSERT_EQ(rig.MinMaxB.caption(), "Min bright  (0-127) - 0");
    WakeCounter counter(rig);
    rig.Min_B.setProgress(40);
    rig.BrightVol.setProgress(90);
    rig.DBHour.setText("22");
    rig.time.advanceBy(1);
    EXPECT_EQ(rig.MinMaxB.caption(), "Min bright  (0-127) - 40");
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 90");
    EXPECT_EQ(rig.DB.caption(), "Start down brightness 22:30");
    EXPECT_EQ(counter.wakes, 1);
}

TEST(TickScheduler, EqualTimesSwitchTheModeOffAsSoonAsTheTextsMeet) {
    EngineRig rig(12, 0, 30);
    rig.writeSettings(kNightSettings);
    rig.create();
    rig.time.advanceBy(1);
    ASSERT_TRUE(rig.CheckBox1.checked());
    rig.UBHour.setText("21");
    rig.UBMinute.setText("30");
    rig.time.advanceBy(1);
    EXPECT_FALSE(rig.CheckBox1.checked());
    EXPECT_EQ(rig.CheckBox1.caption(), "H");
    // Checking it again is undone just as soon.
    rig.CheckBox1.setChecked(true);
    rig.engine.CheckBox1Click();
    rig.time.advanceBy(1);
    EXPECT_FALSE(rig.CheckBox1.checked());
}

TEST(TickScheduler, AFadeTimerThatStopsInsideItsMinuteIsStartedAgain) {
    // Already at the target when the down minute comes: each 24 s step finds it and stops
    // the timer, and the tick starts it again until the minute is over.
    EngineRig rig(21, 29, 50);
    CreateSwitchedToAutomatic(
        rig, "[BrightnessLevel]\r\nBrightness=150\r\nBrightMin=0\r\n[TimeDownBrightness]\r\nDownTimeH=21\r\n"
             "DownTimeM=30\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    ASSERT_EQ(rig.TimerDB->interval(), 24000u);
    rig.engine.Dispatch([&] { rig.engine.MinBrightClick(); });  // level 1, the fade's target
    const int writes = rig.backend->writeCount();
    rig.time.advanceBy(10 * kSecond);  // 21:30:00
    ASSERT_TRUE(rig.TimerDB->enabled());
    for (int step = 1; step <= 2; ++step) {
        rig.time.advanceBy(24 * kSecond + 1);
        EXPECT_TRUE(rig.TimerDB->enabled()) << "step " << step << " inside the minute";
    }
    rig.time.advanceBy(24 * kSecond);  // 21:31:12: the step stops it for good
    EXPECT_FALSE(rig.TimerDB->enabled());
    rig.time.advanceBy(kMinute);
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_EQ(rig.backend->writeCount(), writes) << "no step changed the level";
}

TEST(TickScheduler, AReportedClockJumpIsReadAtOnceAndMovesTheMinuteTimer) {
    EngineRig rig(21, 0, 0);
    rig.writeSettings(kNightSettings);
    rig.create();
    rig.time.advanceBy(10 * kSecond);
    rig.clock.jumpBy(30 * kMinute + 5 * kSecond);  // 21:30:15
    rig.time.advanceBy(1);
    EXPECT_TRUE(rig.TimerDB->enabled());
    const int minuteTicks = rig.Timer1->ticks();
    rig.time.advanceTo(55 * kSecond - 1);  // 21:30:59.999
    EXPECT_EQ(rig.Timer1->ticks(), minuteTicks);
    rig.time.advanceTo(55 * kSecond);  // 21:31:00, not 21:31:05 as the old clock had it
    EXPECT_EQ(rig.Timer1->ticks(), minuteTicks + 1);
}

TEST(TickScheduler, AnUnreportedClockJumpIsCaughtWithinAMinute) {
    struct Case {
        std::int64_t jump;         // at 21:29:10
        std::int64_t enabledAfter;  // ms after the start at 21:29:00
    };
    // The minute timer was armed for 21:30:00 by the old clock and fires 50 s after the
    // jump whatever the clock says then.
    for (const Case c : {Case{30 * kSecond, kMinute}, Case{-20 * kSecond, kMinute + 20 * kSecond}}) {
        EngineRig rig(21, 29, 0);
        CreateSwitchedToAutomatic(rig, kNightSettings);
        rig.time.advanceBy(10 * kSecond);
        rig.clock.jumpSilentlyBy(c.jump);
        rig.time.advanceTo(c.enabledAfter - 1);
        EXPECT_FALSE(rig.TimerDB->enabled()) << c.jump;
        rig.time.advanceTo(c.enabledAfter);
        EXPECT_TRUE(rig.TimerDB->enabled()) << c.jump;
    }
}

TEST(TickScheduler, AChangeWithNoTimerLeftWaitsForTheNextMinute) {
    EngineRig rig(12, 0, 30);
    rig.create();
    rig.time.advanceBy(1);
    rig.time.refuseNextArm();
    rig.engine.Dispatch([&] { rig.engine.MinBrightClick(); });
    EXPECT_TRUE(rig.shell.errors.empty()) << "the handler that made the change runs to its end";
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    rig.time.advanceBy(29 * kSecond);
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 128");
    rig.time.advanceBy(1 * kSecond);
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 1");
}

}  // namespace
}  // namespace duskvane::testing
