#include <gtest/gtest.h>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

std::uint16_t TopEntry(const ChannelRamps& ramp) { return ramp.red.at(1); }  // entry 1 = level + 128

std::string Settings(const std::string& level, const std::string& minimum, const std::string& downH,
                     const std::string& downM, const std::string& upH, const std::string& upM, bool automatic) {
    return "[BrightnessLevel]\r\nBrightness=" + level + "\r\nBrightMin=" + minimum +
           "\r\n[TimeDownBrightness]\r\nDownHour=" + downH + "\r\nDownMinute=" + downM + "\r\nDownTimeH=" + downH +
           "\r\nDownTimeM=" + downM + "\r\n[TimeUpBrightness]\r\nUpHour=" + upH + "\r\nUpMinute=" + upM +
           "\r\nUpTimeH=" + upH + "\r\nUpTimeM=" + upM + "\r\n[BrightnessAuto]\r\nHandAuto=" +
           (automatic ? "1" : "0") + "\r\n";
}

TEST(StepInterval, TruncatesTheSecondsPerStep) {
    struct Case {
        std::int32_t d;
        std::int32_t ms;
    };
    for (const Case c : {Case{1, 3600000}, Case{2, 1800000}, Case{7, 514000}, Case{50, 72000}, Case{127, 28000},
                         Case{128, 28000}, Case{129, 27000}, Case{150, 24000}, Case{-1, -3600000}}) {
        EXPECT_EQ(StepIntervalFor(c.d), c.ms) << "d = " << c.d;
    }
    EXPECT_EQ(StepIntervalFor(0), std::nullopt);
}

TEST(Tick, WritesTheFourCaptionsAndTheTitle) {
    EngineRig rig;
    rig.create();
    rig.time.advanceBy(100);
    EXPECT_EQ(rig.DB.caption(), "Start down brightness 21:30");
    EXPECT_EQ(rig.UB.caption(), "Start up brightness 06:30");
    EXPECT_EQ(rig.MinMaxB.caption(), "Min bright  (0-127) - 0");
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 128");
    EXPECT_EQ(rig.shell.title(), "Brightness volume - 128");
}

TEST(Schedule, AWholeNightFadesDownToOneAboveTheMinimumAndBackUp) {
    EngineRig rig(21, 29, 0);
    rig.writeSettings(Settings("128", "0", "21", "30", "06", "30", true));
    rig.create();
    ASSERT_EQ(rig.engine.StepInterval, 28000);
    ASSERT_EQ(rig.TimerDB->interval(), 28000u);
    const int writesAtStart = rig.backend->writeCount();

    // The fade-down starts at the first tick of 21:30 and steps every 28 s.
    rig.time.advanceBy(kMinute + 100);
    EXPECT_TRUE(rig.TimerDB->enabled());
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    rig.time.advanceBy(28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 127);
    EXPECT_EQ(TopEntry(rig.screen()), 127 + 128);

    rig.time.advanceBy(126 * 28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    EXPECT_EQ(rig.engine.CurrentLevel, 1);
    EXPECT_EQ(TopEntry(rig.screen()), 1 + 128);
    EXPECT_EQ(rig.backend->writeCount() - writesAtStart, 127) << "one ramp per step";
    EXPECT_EQ(rig.BrightnessIn.caption(), "Brightness volume - 1");
    EXPECT_EQ(rig.shell.title(), "Brightness volume - 1");

    // Still inside the matching minute? No: 127 steps take 59 min 16 s. The timer
    // finds its target at the next step and stops without touching the screen.
    rig.time.advanceBy(28 * kSecond);
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_EQ(rig.backend->writeCount() - writesAtStart, 127);

    // Nothing happens until 06:30.
    rig.time.advanceTo((6 * kHour + 30 * kMinute) - (21 * kHour + 29 * kMinute) + 24 * kHour - 100);
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    rig.time.advanceBy(200);
    EXPECT_TRUE(rig.TimerUB->enabled());
    rig.time.advanceBy(127 * 28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    EXPECT_EQ(TopEntry(rig.screen()), 256);
    rig.time.advanceBy(28 * kSecond);
    EXPECT_FALSE(rig.TimerUB->enabled());
}

TEST(Schedule, EqualTimesSwitchToManualWithinOneTick) {
    EngineRig rig;
    rig.writeSettings(Settings("128", "0", "06", "30", "06", "30", true));
    rig.create();
    EXPECT_TRUE(rig.CheckBox1.checked());
    rig.time.advanceBy(100);
    EXPECT_FALSE(rig.CheckBox1.checked());
    EXPECT_EQ(rig.CheckBox1.caption(), "H");
    EXPECT_TRUE(rig.DB.enabled() && rig.UB.enabled() && rig.MinMaxB.enabled() && rig.BrightnessIn.enabled());

    rig.engine.SetModeChecked(true);
    EXPECT_EQ(rig.CheckBox1.caption(), "A");
    rig.time.advanceBy(100);
    EXPECT_FALSE(rig.CheckBox1.checked());
}

TEST(Schedule, TimesThatAreNotTwoDigitsNeverMatch) {
    EngineRig rig(7, 29, 50);
    rig.writeSettings(Settings("128", "0", "7", "30", "06", "30", true));
    rig.create();
    rig.time.advanceBy(2 * kMinute);
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_EQ(rig.BrightVol.progress(), 128);
}

// The locale's own time separator never keeps the clock from matching the times.
TEST(Schedule, TheClockMatchesWhateverTheLocaleSeparator) {
    for (const char* separator : {":", ".", "\xE6\x99\x82" /* 時 */, "k"}) {
        EngineRig rig(7, 29, 59);
        rig.clock.setTimeSeparator(separator);
        rig.writeSettings(Settings("128", "0", "07", "30", "08", "30", true));
        rig.create();
        rig.time.advanceBy(kSecond);
        EXPECT_TRUE(rig.TimerDB->enabled()) << separator;
        rig.time.advanceBy(kHour);
        EXPECT_TRUE(rig.TimerUB->enabled()) << separator;
    }
}

TEST(Schedule, ManualModeIgnoresTheClockAndStopsARunningFade) {
    EngineRig rig(21, 29, 59);
    rig.writeSettings(Settings("128", "0", "21", "30", "06", "30", true));
    rig.create();
    rig.time.advanceBy(kSecond);
    ASSERT_TRUE(rig.TimerDB->enabled());
    rig.engine.SetModeChecked(false);
    rig.time.advanceBy(28 * kSecond);
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_EQ(rig.BrightVol.progress(), 128) << "the stopping step changes nothing";
    rig.time.advanceBy(kMinute);
    EXPECT_FALSE(rig.TimerDB->enabled());
}

TEST(Schedule, RepeatedEnablesDuringTheMinuteDoNotDelayTheSteps) {
    EngineRig rig(21, 30, 0);
    rig.writeSettings(Settings("128", "0", "21", "30", "06", "30", true));
    rig.create();
    rig.time.advanceBy(100 + 28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 127);
    rig.time.advanceBy(28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 126);
}

TEST(Schedule, ALevelPastItsTargetRunsOn) {
    // Above 128 at the up time: the fade-up climbs to 150 and keeps re-applying it.
    EngineRig rig(6, 29, 59);
    rig.writeSettings(Settings("140", "0", "21", "30", "06", "30", true));
    rig.create();
    rig.time.advanceBy(kSecond);
    const int stepMs = *StepIntervalFor(140);
    rig.time.advanceBy(11LL * stepMs);
    EXPECT_EQ(rig.BrightVol.progress(), 150);
    const int writes = rig.backend->writeCount();
    rig.time.advanceBy(3LL * stepMs);
    EXPECT_TRUE(rig.TimerUB->enabled());
    EXPECT_EQ(rig.BrightVol.progress(), 150);
    EXPECT_EQ(rig.backend->writeCount() - writes, 3);
}

TEST(Schedule, TheUpMatchWinsWhenTheMinuteTurnsBetweenTheTwoReadings) {
    // A clock that turns 21:30 -> 21:31 between the tick's two readings.
    struct TurningClock final : Clock {
        mutable int reads = 0;
        LocalTime now() const override { return ++reads % 2 == 1 ? LocalTime{21, 30, 59} : LocalTime{21, 31, 0}; }
        std::int64_t localMinute() const override { return 21 * 60 + 30; }
        std::string timeSeparator() const override { return ":"; }
    } turning;
    EngineRig rig;
    BrightnessEngine engine(EngineControls{rig.DBHour, rig.DBMinute, rig.UBHour, rig.UBMinute, rig.Min_B,
                                           rig.BrightVol, rig.DB, rig.UB, rig.MinMaxB, rig.BrightnessIn,
                                           rig.CheckBox1, *rig.Timer1, *rig.TimerDB, *rig.TimerUB,
                                           *rig.TimerMinBright, rig.shell},
                            rig.gamma, turning, rig.engine.settingsFile());
    rig.writeSettings(Settings("128", "0", "21", "30", "21", "31", true));
    engine.FormCreate();
    engine.Timer1Timer();
    EXPECT_FALSE(rig.TimerDB->enabled());
    EXPECT_TRUE(rig.TimerUB->enabled());
}

TEST(Schedule, ModeSwitchRecomputesTheIntervalButTheFadeStartDoesNot) {
    // Started after a night fade at minimum + 1: one step per hour on the way up.
    EngineRig rig(6, 29, 0);
    rig.writeSettings(Settings("1", "0", "21", "30", "06", "30", true));
    rig.create();
    EXPECT_EQ(rig.engine.StepInterval, 3600000);
    EXPECT_EQ(rig.TimerUB->interval(), 3600000u);
    rig.time.advanceBy(kMinute + 100);
    ASSERT_TRUE(rig.TimerUB->enabled());
    rig.time.advanceBy(kHour);
    EXPECT_EQ(rig.BrightVol.progress(), 2);

    rig.engine.SetModeChecked(false);
    rig.engine.SetModeChecked(true);
    EXPECT_EQ(rig.engine.StepInterval, 1800000);
    EXPECT_EQ(rig.TimerUB->interval(), 1800000u);
}

TEST(Schedule, LevelEqualToTheMinimumKeepsThePreviousInterval) {
    EngineRig rig;
    rig.writeSettings(Settings("1", "1", "21", "30", "06", "30", true));
    rig.create();
    EXPECT_EQ(rig.engine.StepInterval, 0);
    EXPECT_EQ(rig.TimerDB->interval(), 0u);
    EXPECT_EQ(rig.TimerUB->interval(), 0u);
}

TEST(Schedule, CheckingTheBoxDisablesTheGroupsInOrder) {
    EngineRig rig;
    rig.create();
    rig.enableLog.clear();
    rig.engine.SetModeChecked(true);
    rig.engine.SetModeChecked(true);  // same state: no click
    rig.engine.SetModeChecked(false);
    EXPECT_EQ(rig.enableLog, (std::vector<std::string>{"BrightnessIn-", "DB-", "UB-", "MinMaxB-", "BrightnessIn+",
                                                       "DB+", "UB+", "MinMaxB+"}));
}

}  // namespace
}  // namespace duskvane::testing
