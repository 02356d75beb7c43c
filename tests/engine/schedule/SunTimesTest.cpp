// The sun's times against an almanac: PyEphem's sunrise and sunset (tables generated at
// build time by sun_almanac.py), for every day of a year at eight latitudes from 65 S to
// 65 N, and local days in real zones: the equator, 60 N in June and December, the
// southern hemisphere, days the clocks change, polar day and night.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/schedule/SunSchedule.h"
#include "engine/schedule/SunTimes.h"

namespace duskvane {
namespace {

struct AlmanacDay {
    const char* place;
    CivilDate date;
    double latitude, longitude;
    double noonUtc;  // the place's mean solar noon that day
    SunCrossing::Kind riseKind;
    double rise;
    SunCrossing::Kind setKind;
    double set;
};

struct AlmanacLocalDay {
    const char* what;
    const char* zone;
    CivilDate date;
    double latitude, longitude;
    SunCrossing::Kind riseKind;
    double rise;
    const char* riseLocal;  // "hh:mm", to the nearest minute
    SunCrossing::Kind setKind;
    double set;
    const char* setLocal;
    // The zone's offsets around the day, from the tz database: (from this instant, offset).
    std::vector<std::pair<std::int64_t, std::int32_t>> offsets;
};

#include "sun_almanac.inc"

// One minute: the almanacs print to the minute, and so do the gauges.
constexpr double kTolerance = 60;

UtcOffsetAt OffsetsOf(const AlmanacLocalDay& day) {
    return [offsets = day.offsets](std::int64_t utc) {
        std::int32_t offset = offsets.front().second;
        for (const auto& [from, value] : offsets)
            if (utc >= from) offset = value;
        return offset;
    };
}

const char* KindName(SunCrossing::Kind kind) {
    switch (kind) {
        case SunCrossing::Kind::At: return "at";
        case SunCrossing::Kind::SunStaysUp: return "sun stays up";
        case SunCrossing::Kind::SunStaysDown: return "sun stays down";
    }
    return "?";
}

TEST(SunTimes, EveryDayOfAYearAtEightLatitudesIsWithinAMinuteOfTheAlmanac) {
    ASSERT_GE(std::size(kAlmanacSweep), 8u * 365);
    double worst = 0;
    const AlmanacDay* worstDay = nullptr;
    for (const AlmanacDay& day : kAlmanacSweep) {
        const GeoPoint where{day.latitude, day.longitude};
        const SunCrossing rise = SunCrossingNear(SunEvent::Sunrise, day.noonUtc, where);
        const SunCrossing set = SunCrossingNear(SunEvent::Sunset, day.noonUtc, where);
        // Between 65 S and 65 N the sun rises and sets every day.
        ASSERT_EQ(day.riseKind, SunCrossing::Kind::At) << day.place;
        ASSERT_EQ(rise.kind, day.riseKind) << day.place << " " << day.date.month << "/" << day.date.day;
        ASSERT_EQ(set.kind, day.setKind) << day.place << " " << day.date.month << "/" << day.date.day;
        for (const double error : {rise.utcSeconds - day.rise, set.utcSeconds - day.set}) {
            if (std::abs(error) > worst) {
                worst = std::abs(error);
                worstDay = &day;
            }
        }
    }
    ASSERT_NE(worstDay, nullptr);
    RecordProperty("worst_difference_seconds", std::to_string(worst));
    EXPECT_LE(worst, kTolerance) << "worst: " << worst << " s at " << worstDay->place << " on " << worstDay->date.year
                                 << "-" << worstDay->date.month << "-" << worstDay->date.day;
}

TEST(SunTimes, LocalDaysInRealZonesShowTheAlmanacsMinutes) {
    for (const AlmanacLocalDay& day : kAlmanacLocalDays) {
        SCOPED_TRACE(day.what);
        const UtcOffsetAt offsetAt = OffsetsOf(day);
        const SunTimesOfDay sun = SunTimesOn(day.date, {day.latitude, day.longitude}, offsetAt);
        const std::pair<const SunCrossing&, std::tuple<SunCrossing::Kind, double, std::string>> events[] = {
            {sun.sunrise, {day.riseKind, day.rise, day.riseLocal}},
            {sun.sunset, {day.setKind, day.set, day.setLocal}},
        };
        for (const auto& [ours, almanac] : events) {
            const auto& [kind, utc, local] = almanac;
            ASSERT_EQ(KindName(ours.kind), std::string(KindName(kind)));
            if (kind != SunCrossing::Kind::At) continue;
            EXPECT_NEAR(ours.utcSeconds, utc, kTolerance);
            // The wall-clock minute: the almanac's to the minute, ours may round the other
            // way within the tolerance.
            const int shown = static_cast<int>(((LocalMinuteAt(ours.utcSeconds, offsetAt) % 1440) + 1440) % 1440);
            const int expected = std::stoi(local.substr(0, 2)) * 60 + std::stoi(local.substr(3));
            const int apart = std::min((shown - expected + 1440) % 1440, (expected - shown + 1440) % 1440);
            EXPECT_LE(apart, 1) << "ours " << MinuteOfDayText(shown) << ", the almanac's " << local;
        }
    }
}

// The days above through the schedule itself: what the down and up gauges show with
// offsets of zero, and why there is no fade on a polar day or night.
TEST(SunTimes, TheDaysTimesAreTheAlmanacsSunsetAndSunrise) {
    for (const AlmanacLocalDay& day : kAlmanacLocalDays) {
        SCOPED_TRACE(day.what);
        SunScheduleSettings settings;
        settings.followSun = true;
        settings.location = GeoPoint{day.latitude, day.longitude};
        const SunDay computed = ComputeSunDay(settings, day.date, day.zone, OffsetsOf(day));
        auto near = [](const std::optional<int>& ours, const char* almanac) {
            if (!ours) return ::testing::AssertionFailure() << "no time, the almanac's " << almanac;
            const int expected = std::stoi(std::string(almanac).substr(0, 2)) * 60 + std::stoi(almanac + 3);
            const int apart = std::min((*ours - expected + 1440) % 1440, (expected - *ours + 1440) % 1440);
            if (apart <= 1) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << MinuteOfDayText(*ours) << ", the almanac's " << almanac;
        };
        if (day.setKind == SunCrossing::Kind::At) {
            EXPECT_TRUE(near(computed.down, day.setLocal));
        }
        if (day.riseKind == SunCrossing::Kind::At) {
            EXPECT_TRUE(near(computed.up, day.riseLocal));
        }
        if (day.setKind == SunCrossing::Kind::At && day.riseKind == SunCrossing::Kind::At) {
            EXPECT_EQ(computed.whyNoFade, "");
        }
    }
}

TEST(SunTimes, PolarDaysAndNightsHaveNoFadeAndSayWhy) {
    struct Case {
        double latitude;
        CivilDate date;
        std::string why;
    };
    const Case cases[] = {
        {69.6, {2026, 6, 21}, "the sun does not set at 69.6\u00B0 N on 21 June"},
        {69.6, {2026, 12, 21}, "the sun does not rise at 69.6\u00B0 N on 21 December"},
        {-75.1, {2026, 12, 21}, "the sun does not set at 75.1\u00B0 S on 21 December"},
        {-75.1, {2026, 6, 21}, "the sun does not rise at 75.1\u00B0 S on 21 June"},
        {89.99, {2026, 3, 25}, "the sun does not set at 90.0\u00B0 N on 25 March"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SunScheduleSettings settings;
        settings.followSun = true;
        settings.location = GeoPoint{c.latitude, 19.0};
        const SunDay day = ComputeSunDay(settings, c.date, "Europe/Oslo", [](std::int64_t) { return 3600; });
        EXPECT_FALSE(day.down);
        EXPECT_FALSE(day.up);
        EXPECT_FALSE(day.sunset);
        EXPECT_FALSE(day.sunrise);
        EXPECT_EQ(day.whyNoFade, c.why);
    }
}

// The day the midnight sun begins, the sun still rises (just after local midnight) but
// does not set: the morning fade happens, the evening one does not.
TEST(SunTimes, ADayWithASunriseButNoSunsetKeepsItsMorningFade) {
    SunScheduleSettings settings;
    settings.followSun = true;
    settings.location = GeoPoint{69.6, 18.95};
    const auto oslo = [](std::int64_t) { return 7200; };
    // Find the first day of 2026 without a sunset at Tromso: the day before had one.
    std::optional<SunDay> first;
    for (CivilDate date{2026, 5, 1}; date.month < 7; date = CivilFromDays(DaysFromCivil(date) + 1)) {
        const SunDay day = ComputeSunDay(settings, date, "Europe/Oslo", oslo);
        if (!day.sunset) {
            first = day;
            break;
        }
    }
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->up) << first->whyNoFade;
    EXPECT_FALSE(first->down);
    EXPECT_EQ(first->whyNoFade, "the sun does not set at 69.6\u00B0 N on " + DayMonthText(first->date));
}

}  // namespace
}  // namespace duskvane
