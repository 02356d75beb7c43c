#include <gtest/gtest.h>

#include <optional>

#include "engine/DimmerStatus.h"

namespace duskvane {
namespace {

DimmerStatus At(std::int32_t level, std::int32_t minimum, bool automatic) {
    DimmerStatus s;
    s.level = level;
    s.minimum = minimum;
    s.automatic = automatic;
    s.downTime = "21:30";
    s.upTime = "06:30";
    return s;
}

TEST(WhatComesNext, ARunningFadeFirstOtherwiseTheTimeTheClockReachesFirst) {
    struct Case {
        const char* what;
        bool automatic, fadingDown, fadingUp;
        LocalTime now;
        std::string expected;
    };
    const Case cases[] = {
        {"hand mode says nothing, even with a fade timer left on", false, true, false, {12, 0}, ""},
        {"a fade down runs", true, true, false, {21, 40}, "fading down to 21"},
        {"a fade up runs", true, false, true, {6, 40}, "fading up to 128"},
        {"afternoon", true, false, false, {12, 0}, "fades down at 21:30"},
        {"just before the down time", true, false, false, {21, 29}, "fades down at 21:30"},
        {"night after the fade ended", true, false, false, {23, 0}, "fades up at 06:30"},
        {"past midnight", true, false, false, {0, 5}, "fades up at 06:30"},
        {"the up minute itself, its tick done", true, false, false, {6, 30}, "fades down at 21:30"},
        {"the down minute itself, the fade already over", true, false, false, {21, 30}, "fades up at 06:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DimmerStatus s = At(60, 20, c.automatic);
        SetWhatComesNext(s, {c.automatic, c.fadingDown, c.fadingUp, 21, 30, 6, 30}, c.now);
        EXPECT_EQ(NextChangeText(s), c.expected);
    }
}

TEST(WhatComesNext, TheTimesAreShownAsTheWindowWritesThem) {
    DimmerStatus s = At(128, 0, true);
    s.downTime = "7:05";  // a one-digit text loaded from a hand-edited file
    SetWhatComesNext(s, {true, false, false, 7, 5, 6, 30}, {6, 45});
    EXPECT_EQ(s.next, NextChange::FadesDownAt);
    EXPECT_EQ(s.nextTime, "7:05");
}

// Following the sun, a day without a sunset or a sunrise shows "--:--" for it: that time
// never comes, and the line says why.
TEST(WhatComesNext, ATimeTheSunDoesNotGiveTodayNeverComes) {
    struct Case {
        const char* down;
        const char* up;
        LocalTime now;
        std::string expected;
    };
    const Case cases[] = {
        {"--:--", "01:05", {23, 0}, "fades up at 01:05"},
        {"--:--", "01:05", {1, 30}, "fades up at 01:05"},
        {"00:28", "--:--", {1, 0}, "fades down at 00:28"},
        {"--:--", "--:--", {12, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.down << " " << c.up);
        DimmerStatus s = At(128, 0, true);
        s.downTime = c.down;
        s.upTime = c.up;
        // The hidden numbers are the user's own times, kept for going back.
        SetWhatComesNext(s, {true, false, false, 21, 30, 6, 30}, c.now);
        EXPECT_EQ(NextChangeText(s), c.expected);
    }
    DimmerStatus polar = At(128, 0, true);
    polar.downTime = polar.upTime = "--:--";
    polar.sunNote = "the sun does not set at 69.6\u00B0 N on 21 June";
    SetWhatComesNext(polar, {true, false, false, 21, 30, 6, 30}, {12, 0});
    EXPECT_EQ(StatusLine(polar),
              "level 128, automatic mode, down --:--, up --:--, minimum 0, warmth 6500 K, the sun does not set at "
              "69.6\u00B0 N on 21 June");
}

TEST(StatusLine, SaysLevelModeTimesMinimumWhatComesNextAndTheWarmth) {
    DimmerStatus automatic = At(96, 10, true);
    SetWhatComesNext(automatic, {true, false, false, 21, 30, 6, 30}, {12, 0});
    EXPECT_EQ(StatusLine(automatic),
              "level 96, automatic mode, down 21:30, up 06:30, minimum 10, fades down at 21:30, warmth 6500 K");
    EXPECT_EQ(StatusLine(At(128, 0, false)), "level 128, hand mode, down 21:30, up 06:30, minimum 0, warmth 6500 K");
}

// The warmth now, the night's when it has one, and following the sun its times and the
// place they are computed for, with where that came from.
TEST(StatusLine, AddsTheNightsWarmthAndTheSunsTimesAndPlace) {
    const DimmerStatus::Place oslo{{59.9167, 10.75}, "time zone Europe/Oslo"};
    struct Case {
        const char* what;
        int warmth, night;
        bool followSun;
        std::string sunset, sunrise;
        std::optional<DimmerStatus::Place> place;
        std::string note;
        const char* ends;
    };
    const Case cases[] = {
        {"a warm night, by day", 6500, 3400, false, "", "", std::nullopt, "", "warmth 6500 K (night 3400 K)"},
        {"a warm night, half way", 4210, 3400, false, "", "", std::nullopt, "", "warmth 4210 K (night 3400 K)"},
        {"fixed times keep no sun", 6500, 6500, false, "22:44", "03:54", oslo, "", ", warmth 6500 K"},
        {"the time zone's place", 6500, 6500, true, "22:44", "03:54", oslo, "",
         "warmth 6500 K, sunset 22:44, sunrise 03:54 at 59\u00B055\u2032 N, 10\u00B045\u2032 E (from time zone "
         "Europe/Oslo)"},
        {"typed coordinates", 6500, 6500, true, "18:02", "06:11", DimmerStatus::Place{{-33.87, 151.21}, "settings"},
         "", "sunset 18:02, sunrise 06:11 at 33\u00B052\u2032 S, 151\u00B013\u2032 E (from settings)"},
        {"a polar day", 6500, 2000, true, "", "00:52", DimmerStatus::Place{{69.65, 18.96}, "settings"},
         "the sun does not set at 69.7\u00B0 N on 21 June",
         "warmth 6500 K (night 2000 K), sunrise 00:52 at 69\u00B039\u2032 N, 18\u00B058\u2032 E (from settings), "
         "the sun does not set at 69.7\u00B0 N on 21 June"},
        {"a polar night", 6500, 6500, true, "", "", DimmerStatus::Place{{78.22, 15.63}, "settings"}, "no sun",
         "warmth 6500 K, place 78\u00B013\u2032 N, 15\u00B038\u2032 E (from settings), no sun"},
        {"no place", 6500, 6500, true, "", "", std::nullopt, "the time zone UTC names no place",
         "minimum 0, warmth 6500 K, the time zone UTC names no place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DimmerStatus s = At(128, 0, false);
        s.warmth = c.warmth;
        s.nightWarmth = c.night;
        s.followSun = c.followSun;
        s.sunset = c.sunset;
        s.sunrise = c.sunrise;
        s.place = c.place;
        s.sunNote = c.note;
        const std::string line = StatusLine(s);
        const std::string ends = c.ends;
        ASSERT_GE(line.size(), ends.size()) << line;
        EXPECT_EQ(line.substr(line.size() - ends.size()), ends) << line;
    }
}

TEST(StatusLine, SaysHowTheLightIsSplitOrWhyTheBacklightTakesNoPart) {
    DimmerStatus split = At(64, 0, false);
    split.backlightPercent = 30;
    split.coloursPercent = 70;
    EXPECT_EQ(StatusLine(split), "level 64, hand mode, down 21:30, up 06:30, minimum 0, warmth 6500 K, backlight 30 %, colours 70 %");
    DimmerStatus alone = At(64, 0, false);
    alone.backlightPercent = 45;
    alone.backlightNote = "the colours cannot go lower here";
    EXPECT_EQ(StatusLine(alone),
              "level 64, hand mode, down 21:30, up 06:30, minimum 0, warmth 6500 K, backlight 45 %, the colours cannot go lower here");
    DimmerStatus none = At(64, 0, false);
    none.backlightNote = "backlight not used: no WmiMonitorBrightness class";
    EXPECT_EQ(StatusLine(none),
              "level 64, hand mode, down 21:30, up 06:30, minimum 0, warmth 6500 K, backlight not used: no WmiMonitorBrightness class");
}

// Holding "+" or "-" moves the level one step a tick and pushes the minimum one lower
// whenever the two meet; at level 1 the minimum is 0.
TEST(HoldLevelTo, EndsWhereHoldingTheButtonEnds) {
    struct Case {
        std::int32_t level, minimum, target;
        HeldLevel expected;
    };
    const Case cases[] = {
        {128, 0, 96, {96, 0}},
        {128, 100, 50, {50, 49}},    // the minimum is pushed down along the way
        {128, 100, 100, {100, 99}},  // meets it on the last step
        {128, 100, 101, {101, 100}},
        {50, 100, 60, {60, 100}},   // a minimum above the level is never met going up
        {60, 30, 1, {1, 0}},
        {128, 0, 0, {1, 0}},        // clamped to the gauge
        {128, 0, 200, {150, 0}},
        {96, 10, 96, {96, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << "/" << c.minimum << " -> " << c.target);
        const HeldLevel held = HoldLevelTo(c.level, c.minimum, c.target);
        EXPECT_EQ(held.level, c.expected.level);
        EXPECT_EQ(held.minimum, c.expected.minimum);
    }
}

}  // namespace
}  // namespace duskvane
