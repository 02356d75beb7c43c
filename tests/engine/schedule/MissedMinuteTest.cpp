// Down and up minutes that pass without a look at the clock (the program not running,
// the computer asleep, the clock set forward) are acted on once, when noticed.
#include <gtest/gtest.h>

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
