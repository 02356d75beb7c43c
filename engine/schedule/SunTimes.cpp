#include "SunTimes.h"

#include <cmath>
#include <numbers>

namespace duskvane {

namespace {

constexpr double kSecondsPerDay = 86400;
// The sun's centre this far below the horizon when its upper limb touches it through
// standard refraction: 34' of refraction plus 16' of the sun's semi-diameter.
constexpr double kHorizonDegrees = -0.833;

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

struct SunGeometry {
    double declination;         // degrees
    double equationOfTimeMin;   // minutes: apparent minus mean solar time
};

// The sun's declination and the equation of time at an instant (NOAA's solar
// calculator, after Meeus' "Astronomical Algorithms").
SunGeometry SunAt(double utcSeconds) {
    const double julianDay = utcSeconds / kSecondsPerDay + 2440587.5;
    const double t = (julianDay - 2451545.0) / 36525.0;  // Julian centuries since J2000

    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double m = Radians(meanAnomaly);
    const double equationOfCentre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                                    std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double trueLongitude = meanLongitude + equationOfCentre;
    const double omega = Radians(125.04 - 1934.136 * t);
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(omega);
    const double meanObliquity = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = Radians(meanObliquity + 0.00256 * std::cos(omega));

    const double declination = Degrees(std::asin(std::sin(obliquity) * std::sin(Radians(apparentLongitude))));

    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double l0 = Radians(meanLongitude);
    const double equationOfTime = y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                                  4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) -
                                  0.5 * y * y * std::sin(4 * l0) - 1.25 * eccentricity * eccentricity * std::sin(2 * m);
    return {declination, 4 * Degrees(equationOfTime)};
}

// The sun's hour angle at the horizon, in degrees (0-180), or which side of it the sun
// stays all day.
struct HourAngle {
    SunCrossing::Kind kind;
    double degrees = 0;
};

HourAngle HorizonHourAngle(double latitude, double declination) {
    const double phi = Radians(latitude);
    const double delta = Radians(declination);
    const double cosH = (std::sin(Radians(kHorizonDegrees)) - std::sin(phi) * std::sin(delta)) /
                        (std::cos(phi) * std::cos(delta));
    if (cosH > 1) return {SunCrossing::Kind::SunStaysDown};
    if (cosH < -1) return {SunCrossing::Kind::SunStaysUp};
    return {SunCrossing::Kind::At, Degrees(std::acos(cosH))};
}

}  // namespace

SunCrossing SunCrossingNear(SunEvent event, double noonUtcSeconds, GeoPoint where) {
    // The UTC day whose mean solar noon at this longitude (12:00 less 4 minutes a degree
    // east) lies nearest the local noon asked for.
    const double noonShift = -where.longitude * 240;
    const double utcDay = std::round((noonUtcSeconds - kSecondsPerDay / 2 - noonShift) / kSecondsPerDay);
    const double dayStart = utcDay * kSecondsPerDay;
    const double side = event == SunEvent::Sunrise ? -1 : 1;

    // The declination and equation of time change through the day: a first estimate at
    // noon, then the same at the estimated time, until it settles (2-3 rounds).
    const double noon = dayStart + kSecondsPerDay / 2 + noonShift;
    double at = noon;
    for (int round = 0; round < 6; ++round) {
        const SunGeometry sun = SunAt(at);
        const HourAngle h = HorizonHourAngle(where.latitude, sun.declination);
        if (h.kind != SunCrossing::Kind::At) {
            // Near the polar circles the sun may just cross the horizon half a day from
            // noon (the last sunrise before the midnight sun, the first sunset after it)
            // though it would not at noon's declination: look again from there.
            const double farthest = noon + side * kSecondsPerDay / 2;
            if (round > 0 || at == farthest) return {h.kind};
            at = farthest;
            continue;
        }
        const double minutes = 720 - 4 * (where.longitude - side * h.degrees) - sun.equationOfTimeMin;
        const double next = dayStart + minutes * 60;
        const bool settled = std::abs(next - at) < 0.5;
        at = next;
        if (settled) break;
    }
    return {SunCrossing::Kind::At, at};
}

SunTimesOfDay SunTimesOn(CivilDate date, GeoPoint where, const UtcOffsetAt& offsetAt) {
    // Local noon in UTC: the offset looked up once more at the instant the first guess
    // gives, in case the zone changed its offset that night.
    const std::int64_t noonLocal = DaysFromCivil(date) * 86400 + 43200;
    std::int64_t noon = noonLocal - offsetAt(noonLocal);
    noon = noonLocal - offsetAt(noon);
    return {SunCrossingNear(SunEvent::Sunrise, static_cast<double>(noon), where),
            SunCrossingNear(SunEvent::Sunset, static_cast<double>(noon), where)};
}

std::int64_t LocalMinuteAt(double utcSeconds, const UtcOffsetAt& offsetAt) {
    const auto minute = static_cast<std::int64_t>(std::floor(utcSeconds / 60 + 0.5));
    return minute + offsetAt(minute * 60) / 60;
}

}  // namespace duskvane
