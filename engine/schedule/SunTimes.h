#pragma once

#include <cstdint>
#include <functional>

#include "Clock.h"

namespace duskvane {

// A place on the earth in decimal degrees, north and east positive.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoPoint&) const = default;
};

enum class SunEvent { Sunrise, Sunset };

// When the sun crosses the horizon, or why it does not that day. The horizon is the
// almanacs' one: the sun's upper limb touching it through standard refraction, its
// centre 0.833 degrees below the geometric horizon.
struct SunCrossing {
    enum class Kind {
        At,            // at `utcSeconds`
        SunStaysUp,    // the sun stays above the horizon all day (polar day)
        SunStaysDown,  // the sun stays below it all day (polar night)
    };
    Kind kind = Kind::At;
    double utcSeconds = 0;  // seconds since 1970-01-01 00:00 UTC, for Kind::At
};

// The sunrise before or the sunset after the sun's transit nearest `noonUtcSeconds`
// (the day's local noon, in seconds since the epoch): NOAA's solar calculator equations
// (declination and equation of time from the sun's mean orbit), the event's time
// refined at the declination of that time.
SunCrossing SunCrossingNear(SunEvent event, double noonUtcSeconds, GeoPoint where);

// A time zone's offset from UTC at an instant (seconds since the epoch), in seconds.
using UtcOffsetAt = std::function<std::int32_t(std::int64_t utcSeconds)>;

// The sunrise and sunset of a local date: those around the sun's transit nearest the
// date's local noon in the zone.
struct SunTimesOfDay {
    SunCrossing sunrise;
    SunCrossing sunset;
};
SunTimesOfDay SunTimesOn(CivilDate date, GeoPoint where, const UtcOffsetAt& offsetAt);

// The local wall-clock minute (minutes since the epoch in local time) of an instant,
// to the nearest minute, by the zone's offset at that instant.
std::int64_t LocalMinuteAt(double utcSeconds, const UtcOffsetAt& offsetAt);

}  // namespace duskvane
