// The zone table compiled in from zone.tab and tzdata.zi: a zone's principal place, a
// link's, none for zones without a place, and the ISO 6709 coordinates zone.tab writes.
#include <gtest/gtest.h>

#include "engine/schedule/SunSchedule.h"
#include "engine/schedule/ZonePlaces.h"

namespace duskvane {
namespace {

constexpr double kArcSecond = 1.0 / 3600;

TEST(ZonePlaces, AZoneALinkAndZonesWithoutAPlace) {
    struct Case {
        const char* zone;
        const char* place;  // nullptr: none
        double latitude, longitude;
    };
    const Case cases[] = {
        {"Europe/Oslo", "Europe/Oslo", 59 + 55 / 60.0, 10 + 45 / 60.0},
        {"Australia/Sydney", "Australia/Sydney", -(33 + 52 / 60.0), 151 + 13 / 60.0},
        // A link to a zone of the table.
        {"US/Eastern", "America/New_York", 40 + 42 / 60.0 + 51 / 3600.0, -(74 + 0 / 60.0 + 23 / 3600.0)},
        {"Asia/Calcutta", "Asia/Kolkata", 22 + 32 / 60.0, 88 + 22 / 60.0},
        // A link in the data with a line of its own in zone.tab keeps its own place.
        {"Arctic/Longyearbyen", "Arctic/Longyearbyen", 78, 16},
        {"UTC", nullptr, 0, 0},
        {"Etc/UTC", nullptr, 0, 0},
        {"Etc/GMT+5", nullptr, 0, 0},
        {"GMT", nullptr, 0, 0},
        {"", nullptr, 0, 0},
        {"Europe/Atlantis", nullptr, 0, 0},
        {"europe/oslo", nullptr, 0, 0},  // tz names are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto place = ZonePlaceFor(c.zone);
        if (!c.place) {
            EXPECT_FALSE(place) << place->zone;
            continue;
        }
        ASSERT_TRUE(place);
        EXPECT_EQ(place->zone, c.place);
        EXPECT_NEAR(place->point.latitude, c.latitude, kArcSecond / 2);
        EXPECT_NEAR(place->point.longitude, c.longitude, kArcSecond / 2);
    }
}

TEST(ZonePlaces, EveryLineOfTheTableReads) {
    // A line the parser refused would leave its zone without a place: none may.
    for (std::size_t i = 0; i < zone_table::kPlaceCount; ++i)
        EXPECT_TRUE(ZonePlaceFor(zone_table::kPlaces[i].zone))
            << zone_table::kPlaces[i].zone << " " << zone_table::kPlaces[i].coordinates;
    EXPECT_GT(zone_table::kPlaceCount, 300u);
    EXPECT_GT(zone_table::kLinkCount, 50u);
}

TEST(ZonePlaces, Iso6709Coordinates) {
    struct Case {
        const char* text;
        bool valid;
        double latitude, longitude;
    };
    const Case cases[] = {
        {"+5955+01045", true, 59 + 55 / 60.0, 10 + 45 / 60.0},
        {"-3352+15113", true, -(33 + 52 / 60.0), 151 + 13 / 60.0},
        {"+404251-0740023", true, 40 + 42 / 60.0 + 51 / 3600.0, -(74 + 23 / 3600.0)},
        {"-0000+00000", true, 0, 0},
        {"+9000-18000", true, 90, -180},
        {"+5955+1045", false, 0, 0},        // a longitude of two degree digits
        {"+5955+01045+", false, 0, 0},
        {"5955+01045", false, 0, 0},        // no sign
        {"+5960+01045", false, 0, 0},       // 60 minutes
        {"+9100+01045", false, 0, 0},       // beyond the pole
        {"+5955+01045 ", false, 0, 0},
        {"+595530+01045", false, 0, 0},     // seconds on one side only
        {"+59a5+01045", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto point = ParseIso6709(c.text);
        ASSERT_EQ(point.has_value(), c.valid);
        if (!point) continue;
        EXPECT_NEAR(point->latitude, c.latitude, 1e-9);
        EXPECT_NEAR(point->longitude, c.longitude, 1e-9);
    }
}

TEST(ZonePlaces, WhereTheSunsTimesAreComputedAndWhy) {
    std::string why;
    const auto oslo = ResolveSunLocation(std::nullopt, "Europe/Oslo", &why);
    ASSERT_TRUE(oslo);
    EXPECT_EQ(oslo->from, "time zone Europe/Oslo");
    EXPECT_EQ(oslo->place, "Europe/Oslo");
    EXPECT_EQ(PlaceText(oslo->point), "59\u00B055\u2032 N, 10\u00B045\u2032 E");

    const auto eastern = ResolveSunLocation(std::nullopt, "US/Eastern", &why);
    ASSERT_TRUE(eastern);
    EXPECT_EQ(eastern->from, "time zone US/Eastern");
    EXPECT_EQ(eastern->place, "America/New_York");
    EXPECT_EQ(PlaceText(eastern->point), "40\u00B043\u2032 N, 74\u00B000\u2032 W");

    // Typed coordinates come first, whatever the zone.
    const auto typed = ResolveSunLocation(GeoPoint{-33.87, 151.21}, "UTC", &why);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->from, "settings");
    EXPECT_EQ(typed->point, (GeoPoint{-33.87, 151.21}));

    EXPECT_FALSE(ResolveSunLocation(std::nullopt, "UTC", &why));
    EXPECT_EQ(why, "the time zone UTC names no place to take the sun's times from: give a latitude and longitude");
    EXPECT_FALSE(ResolveSunLocation(std::nullopt, "", &why));
    EXPECT_EQ(why, "the system's time zone is not known: give a latitude and longitude for the sun's times");
}

}  // namespace
}  // namespace duskvane
