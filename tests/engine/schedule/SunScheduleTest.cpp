// Down at sunset and up at sunrise: the gauges show the day's times, computed again for
// each local day, after a resume or a clock set and when the system's zone changes; the
// user's fixed times are kept for the file and for going back; days without a sunset or a
// sunrise have no fade and say why; the [SunSchedule] section of the settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "EngineRig.h"
#include "engine/DimmerStatus.h"
#include "engine/schedule/SunSchedule.h"
#include "engine/settings/IniFile.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

constexpr std::int32_t kOslo = 3600;      // CET: in March the clocks have not gone forward yet
constexpr std::int32_t kOsloSummer = 7200;
constexpr std::int32_t kNewYork = -4 * 3600;

// The user's own times 21:30 and 06:30, then `sun` (a [SunSchedule] section or nothing).
std::string Settings(bool automatic, const std::string& sun, int level = 128) {
    return "[BrightnessLevel]\r\nBrightness=" + std::to_string(level) +
           "\r\nBrightMin=0\r\n"
           "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
           "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
           "[BrightnessAuto]\r\nHandAuto=" +
           (automatic ? "1" : "0") + "\r\n" + sun;
}

std::string SunSection(const std::string& latitude = "", const std::string& longitude = "", int down = 0,
                       int up = 0) {
    return "[SunSchedule]\r\nFollowSun=1\r\nLatitude=" + latitude + "\r\nLongitude=" + longitude +
           "\r\nDownOffset=" + std::to_string(down) + "\r\nUpOffset=" + std::to_string(up) + "\r\n";
}

SunDay Expected(CivilDate date, const std::string& zone, std::int32_t offset, std::optional<GeoPoint> at = {},
                int down = 0, int up = 0) {
    SunScheduleSettings settings;
    settings.followSun = true;
    settings.location = at;
    settings.downOffset = down;
    settings.upOffset = up;
    return ComputeSunDay(settings, date, zone, [offset](std::int64_t) { return offset; });
}

std::string UpText(const EngineRig& rig) { return rig.UBHour.text() + ":" + rig.UBMinute.text(); }

// What the four gauges show is the day's down and up minute, numbers and texts alike.
::testing::AssertionResult ShowsDay(const EngineRig& rig, const SunDay& day) {
    if (!day.down || !day.up) return ::testing::AssertionFailure() << "the day has no times: " << day.whyNoFade;
    const std::string down = MinuteOfDayText(*day.down), up = MinuteOfDayText(*day.up);
    const bool numbers = rig.DBHour.progress() == *day.down / 60 && rig.DBMinute.progress() == *day.down % 60 &&
                         rig.UBHour.progress() == *day.up / 60 && rig.UBMinute.progress() == *day.up % 60;
    if (rig.downText() == down && UpText(rig) == up && numbers) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the gauges show " << rig.downText() << " and " << UpText(rig)
                                         << (numbers ? "" : " (their numbers differ)") << ", the day's times are "
                                         << down << " and " << up;
}

struct SunRig : EngineRig {
    SunRig(CivilDate date, int hour, int minute, const std::string& zone, std::int32_t offset)
        : EngineRig(hour, minute, 0) {
        clock.setDate(date);
        clock.setZone(zone, offset);
    }
};

TEST(SunSchedule, TheGaugesShowTheDaysSunsetAndSunriseAndTheFileKeepsTheUsersOwnTimes) {
    SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
    const std::string file = Settings(false, SunSection());
    rig.writeSettings(file);
    rig.create();
    const SunDay day = Expected({2026, 3, 10}, "Europe/Oslo", kOslo);
    EXPECT_TRUE(ShowsDay(rig, day));
    // Oslo's sunset and sunrise early in March, as any almanac has them.
    EXPECT_EQ(MinuteOfDayText(*day.down).substr(0, 3), "18:");
    EXPECT_EQ(MinuteOfDayText(*day.up).substr(0, 3), "06:");

    const auto& today = rig.engine.sunSchedule().today();
    ASSERT_TRUE(today);
    ASSERT_TRUE(today->location);
    EXPECT_EQ(today->location->from, "time zone Europe/Oslo");
    EXPECT_EQ(today->location->place, "Europe/Oslo");
    EXPECT_EQ(today->sunset, today->down) << "no offsets";

    rig.time.advanceBy(100);
    EXPECT_EQ(rig.DB.caption(), "Start down brightness " + MinuteOfDayText(*day.down));
    EXPECT_EQ(rig.UB.caption(), "Start up brightness " + MinuteOfDayText(*day.up));

    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(), file) << "the user's 21:30 and 06:30 stay in the file";
}

TEST(SunSchedule, TheTimesAreTheNewDaysFromLocalMidnightAndStayPutInBetween) {
    SunRig rig({2026, 3, 10}, 23, 58, "Europe/Oslo", kOslo);
    // Offsets asked for instants hours away from the clock's own are the day's computation
    // (its noon, sunset and sunrise); the tick's look at the zone asks about now.
    const std::int64_t startUtc = DaysFromCivil({2026, 3, 10}) * 86400 + 23 * 3600 + 58 * 60 - kOslo;
    int computingLookups = 0;
    rig.clock.setZone("Europe/Oslo", [&](std::int64_t utc) {
        if (std::abs(utc - (startUtc + rig.time.now() / 1000)) > 2 * 3600) ++computingLookups;
        return kOslo;
    });
    rig.writeSettings(Settings(true, SunSection()));
    rig.create();
    const SunDay tenth = Expected({2026, 3, 10}, "Europe/Oslo", kOslo);
    const SunDay eleventh = Expected({2026, 3, 11}, "Europe/Oslo", kOslo);
    ASSERT_NE(tenth.down, eleventh.down) << "in March the evenings grow by minutes a day";
    ASSERT_TRUE(ShowsDay(rig, tenth));

    rig.time.advanceBy(119 * kSecond);  // 23:59:59
    EXPECT_TRUE(ShowsDay(rig, tenth));
    rig.time.advanceBy(kSecond + 100);  // just past midnight: the minute's tick has run
    EXPECT_TRUE(ShowsDay(rig, eleventh));

    // A whole day of minute ticks computes the times once, at the next midnight.
    computingLookups = 0;
    rig.engine.SunDayMayHaveChanged();
    const int oneComputation = computingLookups;
    ASSERT_GT(oneComputation, 0);
    computingLookups = 0;
    rig.time.advanceBy(kDay);
    EXPECT_TRUE(ShowsDay(rig, Expected({2026, 3, 12}, "Europe/Oslo", kOslo)));
    EXPECT_EQ(computingLookups, oneComputation) << "the times are computed once a day, not at every tick";
}

TEST(SunSchedule, AResumeOrAClockSetTakesTheNewDaysTimesBeforeAnythingComparesThem) {
    SunRig rig({2026, 3, 10}, 20, 0, "Europe/Oslo", kOslo);
    rig.writeSettings(Settings(true, SunSection()));
    rig.create();
    rig.time.advanceBy(kMinute);
    ASSERT_TRUE(ShowsDay(rig, Expected({2026, 3, 10}, "Europe/Oslo", kOslo)));

    // Asleep until the 14th at noon; the window's resume notice runs this first.
    rig.clock.jumpSilentlyBy(3 * kDay + 16 * kHour);
    rig.engine.SunDayMayHaveChanged();
    EXPECT_TRUE(ShowsDay(rig, Expected({2026, 3, 14}, "Europe/Oslo", kOslo)));

    // A clock set back to the 12th: the tick that the notice brings finds the new day.
    rig.clock.jumpBy(-2 * kDay);
    rig.time.advanceBy(TickScheduler::kSoonInterval);
    EXPECT_TRUE(ShowsDay(rig, Expected({2026, 3, 12}, "Europe/Oslo", kOslo)));
}

TEST(SunSchedule, AChangeOfTheSystemsZoneMovesTheTimesWithinAMinute) {
    SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
    rig.writeSettings(Settings(true, SunSection()));
    rig.create();
    ASSERT_TRUE(ShowsDay(rig, Expected({2026, 3, 10}, "Europe/Oslo", kOslo)));

    // Nothing tells the program of a new zone: the minute's tick notices it.
    rig.clock.changeZone("America/New_York", kNewYork);
    ASSERT_EQ(rig.clock.now().hour, 7);
    rig.time.advanceBy(kMinute);
    EXPECT_TRUE(ShowsDay(rig, Expected({2026, 3, 10}, "America/New_York", kNewYork)));
    EXPECT_EQ(rig.engine.sunSchedule().today()->location->from, "time zone America/New_York");
}

TEST(SunSchedule, OffsetsMoveTheFadesAndTheEveningFadeStartsAtItsMinute) {
    SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
    rig.writeSettings(Settings(true, SunSection("59.9167", "10.75", -30, 45)));
    rig.create();
    const GeoPoint oslo{59.9167, 10.75};
    const SunDay day = Expected({2026, 3, 10}, "Europe/Oslo", kOslo, oslo, -30, 45);
    ASSERT_TRUE(ShowsDay(rig, day));
    EXPECT_EQ(*day.down, *day.sunset - 30);
    EXPECT_EQ(*day.up, *day.sunrise + 45);
    EXPECT_EQ(rig.engine.sunSchedule().today()->location->from, "settings");

    // At the down minute the fade starts, and one step later the level is one lower.
    rig.time.advanceBy((*day.down - 12 * 60) * kMinute - 1);
    EXPECT_FALSE(rig.TimerDB->enabled());
    rig.time.advanceBy(200);
    EXPECT_TRUE(rig.TimerDB->enabled());
    rig.time.advanceBy(28 * kSecond);
    EXPECT_EQ(rig.BrightVol.progress(), 127);
}

TEST(SunSchedule, PressingATimeEditorGoesBackToFixedTimesStartingFromWhatTheGaugesShow) {
    SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
    rig.writeSettings(Settings(false, SunSection()));
    rig.create();
    const SunDay day = Expected({2026, 3, 10}, "Europe/Oslo", kOslo);
    ASSERT_TRUE(ShowsDay(rig, day));

    rig.engine.Button2MouseDown();  // the down hour's "+"
    rig.time.advanceBy(100);
    rig.engine.Button1MouseUp();
    const int hour = *day.down / 60 + 1;
    EXPECT_EQ(rig.DBHour.progress(), hour);
    EXPECT_EQ(rig.DBHour.text(), std::to_string(hour));
    EXPECT_EQ(rig.DBMinute.text(), MinuteOfDayText(*day.down).substr(3));
    EXPECT_EQ(UpText(rig), MinuteOfDayText(*day.up));
    EXPECT_FALSE(rig.engine.sunSchedule().settings().followSun);
    EXPECT_FALSE(rig.engine.sunSchedule().today());

    // Fixed now: the next day leaves them alone.
    const std::string down = rig.downText();
    rig.time.advanceBy(kDay);
    EXPECT_EQ(rig.downText(), down);

    rig.engine.FormDestroy();
    const std::string saved = rig.readSettings();
    EXPECT_NE(saved.find("DownHour=" + std::to_string(hour) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DownTimeM=" + MinuteOfDayText(*day.down).substr(3) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("UpHour=" + std::to_string(*day.up / 60) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[SunSchedule]\r\nFollowSun=0\r\n"), std::string::npos) << saved;
}

TEST(SunSchedule, ChoosingFixedTimesAgainBringsBackTheUsersOwn) {
    SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
    rig.create();
    EXPECT_EQ(rig.downText(), "21:30");
    SunScheduleSettings sun;
    sun.followSun = true;
    rig.engine.sunSchedule().apply(sun);
    EXPECT_TRUE(ShowsDay(rig, Expected({2026, 3, 10}, "Europe/Oslo", kOslo)));
    sun.followSun = false;
    rig.engine.sunSchedule().apply(sun);
    EXPECT_EQ(rig.downText(), "21:30");
    EXPECT_EQ(UpText(rig), "06:30");
    EXPECT_EQ(rig.DBHour.progress(), 21);
    EXPECT_EQ(rig.UBHour.progress(), 6);
}

// A day without sunset and sunrise (polar day and night), or with no place to compute
// for: no time in either gauge, no fade all day, automatic mode kept, and a reason.
TEST(SunSchedule, DaysWithoutTheSunsTimesHaveNoFadeAndSayWhy) {
    struct Case {
        const char* what;
        CivilDate date;
        std::string zone;
        std::int32_t offset;
        std::string sun;
        int level;
        std::string why;
    };
    // Offsets that bring both fades to one minute: the day's sunset less its sunrise.
    SunScheduleSettings far;
    far.followSun = true;
    far.location = GeoPoint{65.0, 18.95};
    const SunDay june = ComputeSunDay(far, {2026, 6, 21}, "Europe/Oslo", [](std::int64_t) { return kOsloSummer; });
    ASSERT_TRUE(june.sunset && june.sunrise);
    const int noNight = (*june.sunset - *june.sunrise + 1440 + 720) % 1440 - 720;
    ASSERT_LE(std::abs(noNight), kMaxSunOffsetMinutes);

    const Case cases[] = {
        {"midnight sun", {2026, 6, 21}, "Europe/Oslo", kOsloSummer, SunSection("69.6", "18.95"), 128,
         "the sun does not set at 69.6\u00B0 N on 21 June"},
        {"polar night, dimmed the evening before", {2026, 12, 21}, "Europe/Oslo", kOslo,
         SunSection("69.6", "18.95"), 40, "the sun does not rise at 69.6\u00B0 N on 21 December"},
        {"a zone without a place", {2026, 3, 10}, "UTC", 0, SunSection(), 128,
         "the time zone UTC names no place to take the sun's times from: give a latitude and longitude"},
        {"offsets that leave no night", {2026, 6, 21}, "Europe/Oslo", kOsloSummer,
         SunSection("65", "18.95", 0, noNight), 128,
         "the fades down and up would both start at " + MinuteOfDayText(*june.sunset) + " on 21 June"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SunRig rig(c.date, 12, 0, c.zone, c.offset);
        const std::string file = Settings(true, c.sun, c.level);
        rig.writeSettings(file);
        rig.create();
        rig.time.advanceBy(100);
        EXPECT_EQ(rig.DB.caption(), "Start down brightness --:--");
        EXPECT_EQ(rig.UB.caption(), "Start up brightness --:--");
        const auto& today = rig.engine.sunSchedule().today();
        ASSERT_TRUE(today);
        EXPECT_EQ(today->whyNoFade, c.why);

        // The status says so instead of promising a fade at "--:--".
        DimmerStatus status;
        status.downTime = rig.downText();
        status.upTime = UpText(rig);
        status.automatic = true;
        status.sunNote = today->whyNoFade;
        SetWhatComesNext(status, {true, false, false, rig.DBHour.progress(), rig.DBMinute.progress(),
                                  rig.UBHour.progress(), rig.UBMinute.progress()},
                         rig.clock.now());
        EXPECT_EQ(status.next, NextChange::None);
        EXPECT_NE(StatusLine(status).find(", " + today->whyNoFade), std::string::npos) << StatusLine(status);

        // Until the next noon nothing moves: equal "--:--" texts are not the equal times
        // that switch to hand mode.
        bool faded = false;
        rig.time.afterEachTick = [&] { faded = faded || rig.TimerDB->enabled() || rig.TimerUB->enabled(); };
        rig.time.advanceBy(kDay);
        EXPECT_FALSE(faded);
        EXPECT_TRUE(rig.CheckBox1.checked());
        EXPECT_EQ(rig.BrightVol.progress(), c.level);

        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), file) << "the fixed times are neither used nor lost";
    }
}

TEST(SunSchedule, AnEditorPressOnADayWithoutTimesStartsFromTheUsersOwn) {
    SunRig rig({2026, 6, 21}, 12, 0, "Europe/Oslo", kOsloSummer);
    rig.writeSettings(Settings(false, SunSection("69.6", "18.95")));
    rig.create();
    ASSERT_EQ(rig.downText(), "--:--");
    rig.engine.Button7MouseDown();  // the up hour's "+"
    rig.time.advanceBy(100);
    rig.engine.Button1MouseUp();
    EXPECT_EQ(rig.downText(), "21:30");
    EXPECT_EQ(UpText(rig), "07:30");
}

#ifndef _WIN32
// The program's own clock reads the system's zone afresh: its name for the zone table and
// its offsets for the day's local times, also after the zone changed under it.
TEST(SunSchedule, TheSystemClockReadsTheZoneAndNoticesAChange) {
    const char* before = std::getenv("TZ");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    const SystemClock clock;
    const std::int64_t january = DaysFromCivil({2026, 1, 15}) * 86400 + 12 * 3600;
    const std::int64_t june = DaysFromCivil({2026, 6, 21}) * 86400 + 12 * 3600;

    ::setenv("TZ", "Europe/Oslo", 1);
    EXPECT_EQ(clock.zoneId(), "Europe/Oslo");
    EXPECT_EQ(clock.utcOffsetAt(january), 3600);
    EXPECT_EQ(clock.utcOffsetAt(june), 7200);

    ::setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(clock.zoneId(), "America/New_York");
    EXPECT_EQ(clock.utcOffsetAt(june), -4 * 3600);
    const std::int64_t now = clock.utcSeconds();
    const std::int64_t local = clock.localMinute() * 60;
    EXPECT_NEAR(static_cast<double>(local - now), clock.utcOffsetAt(now), 120.0);

    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
#endif

// The [SunSchedule] section as the file has it.

std::filesystem::path WriteFile(const TempDir& dir, const std::string& text) {
    const auto path = dir.path() / "Brightness.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SunScheduleFile, ValuesOutOfRangeOrUnreadableKeepTheirDefaultsAndTheirText) {
    struct Case {
        std::string section;
        SunScheduleSettings expected;
        std::vector<std::string> problems;
    };
    SunScheduleSettings follow;
    follow.followSun = true;
    SunScheduleSettings sydney;
    sydney.location = GeoPoint{-33.87, 151.21};
    SunScheduleSettings offsets;
    offsets.downOffset = -180;
    offsets.upOffset = 16;
    const Case cases[] = {
        {"FollowSun=1\r\n", follow, {}},
        {"FollowSun=2\r\n", follow, {}},
        {"FollowSun=yes\r\n", {}, {"FollowSun=yes"}},
        {"Latitude=-33.87\r\nLongitude=+151.21\r\n", sydney, {}},
        {"Latitude=\r\nLongitude=\r\n", {}, {}},
        {"Latitude=95\r\nLongitude=10\r\n", {}, {"Latitude=95"}},
        {"Latitude=59,9167\r\nLongitude=10,75\r\n", {}, {"Latitude=59,9167", "Longitude=10,75"}},
        {"Latitude=59.9167\r\n", {}, {"Longitude="}},
        {"Latitude=1e1\r\nLongitude=nan\r\n", {}, {"Latitude=1e1", "Longitude=nan"}},
        {"Latitude=10\r\nLongitude=-180.5\r\n", {}, {"Longitude=-180.5"}},
        {"DownOffset=-180\r\nUpOffset=0x10\r\n", offsets, {}},
        {"DownOffset=181\r\nUpOffset=abc\r\n", {}, {"DownOffset=181", "UpOffset=abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        TempDir dir;
        const std::string text = "[BrightnessLevel]\r\nBrightness=96\r\n[SunSchedule]\r\n" + c.section + "; mine\r\n";
        const auto path = WriteFile(dir, text);
        IniFile ini(path);
        const SunSettingsRead read = ReadSunScheduleSettings(ini);
        EXPECT_EQ(read.settings, c.expected);
        EXPECT_EQ(read.problems, c.problems);

        // Written back unchanged, the bad text stays for the user to put right, and so do
        // the other lines; read again, it gives the same.
        IniFile out(path);
        WriteSunScheduleSettings(out, read.settings, read);
        out.updateFile();
        const std::string written = ReadFile(path);
        EXPECT_EQ(written.rfind("[BrightnessLevel]\r\nBrightness=96\r\n[SunSchedule]\r\n", 0), 0u) << written;
        EXPECT_NE(written.find("; mine\r\n"), std::string::npos) << written;
        for (const std::string& problem : c.problems) {
            if (text.find("\r\n" + problem + "\r\n") == std::string::npos) continue;  // a missing key
            EXPECT_NE(written.find("\r\n" + problem + "\r\n"), std::string::npos) << written;
        }
        IniFile again(path);
        EXPECT_EQ(ReadSunScheduleSettings(again), read);
    }
}

TEST(SunScheduleFile, AChangedSettingReplacesTheTextThatCouldNotBeRead) {
    TempDir dir;
    const auto path = WriteFile(dir, "[SunSchedule]\r\nFollowSun=1\r\nLatitude=59,9\r\nLongitude=10.75\r\n");
    IniFile ini(path);
    const SunSettingsRead read = ReadSunScheduleSettings(ini);
    SunScheduleSettings typed = read.settings;
    typed.location = GeoPoint{59.9, 10.75};
    IniFile out(path);
    WriteSunScheduleSettings(out, typed, read);
    out.updateFile();
    EXPECT_EQ(ReadFile(path),
              "[SunSchedule]\r\nFollowSun=1\r\nLatitude=59.9\r\nLongitude=10.75\r\nDownOffset=0\r\nUpOffset=0\r\n");
}

TEST(SunScheduleFile, TheSectionIsWrittenOnlyWhenItDiffersFromTheDefaultsOrIsThere) {
    const std::string today = Settings(false, "");
    {
        SCOPED_TRACE("never chosen: the file stays byte for byte");
        EngineRig rig;
        rig.writeSettings(today);
        rig.create();
        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), today);
    }
    {
        SCOPED_TRACE("chosen: the section goes at the end");
        SunRig rig({2026, 3, 10}, 12, 0, "Europe/Oslo", kOslo);
        rig.writeSettings(today);
        rig.create();
        SunScheduleSettings sun;
        sun.followSun = true;
        sun.location = GeoPoint{-33.8667, 151.2167};
        sun.upOffset = -15;
        rig.engine.sunSchedule().apply(sun);
        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), today + "[SunSchedule]\r\nFollowSun=1\r\nLatitude=-33.8667\r\n"
                                              "Longitude=151.2167\r\nDownOffset=0\r\nUpOffset=-15\r\n");
    }
    {
        SCOPED_TRACE("there at the defaults: it stays, byte for byte");
        const std::string file = today + "[SunSchedule]\r\nFollowSun=0\r\nLatitude=\r\nLongitude=\r\n"
                                         "DownOffset=0\r\nUpOffset=0\r\n";
        EngineRig rig;
        rig.writeSettings(file);
        rig.create();
        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), file);
    }
}

}  // namespace
}  // namespace duskvane::testing
