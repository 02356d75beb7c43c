#include "SunSchedule.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ZonePlaces.h"
#include "engine/settings/IniFile.h"

namespace duskvane {

namespace keys = sun_keys;

namespace {

constexpr int kMinutesPerDay = 24 * 60;

int MinuteOfDay(std::int64_t localMinute) {
    return static_cast<int>((localMinute % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Whole and fractional digits without the locale's say in the decimal point.
std::string FixedText(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

}  // namespace

// Settings file

std::optional<double> ParseDegrees(const std::string& text) {
    std::string_view s = text;
    // from_chars takes a leading "-" but not "+"; neither takes blanks, exponents (with
    // chars_format::fixed) or a decimal comma.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '-' || s.front() == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string DegreesText(double degrees) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, degrees);
    return std::string(text, result.ptr);
}

SunSettingsRead ReadSunScheduleSettings(IniFile& ini) {
    SunSettingsRead read;
    SunScheduleSettings& settings = read.settings;
    auto raw = [&ini](const char* key) { return ini.readString(keys::kSection, key, ""); };
    // An empty or missing value is the default, silently; anything else must read.
    auto integer = [&](const char* key, std::int32_t low, std::int32_t high, std::int32_t def) {
        const std::string text = raw(key);
        if (text.empty()) return def;
        const auto value = ParseIniInteger(text);
        if (value && *value >= low && *value <= high) return *value;
        read.problems.push_back(std::string(key) + "=" + text);
        return def;
    };
    // Any number but 0 is true, as the file's other switches read.
    settings.followSun = integer(keys::kFollowSun, INT32_MIN, INT32_MAX, 0) != 0;

    const std::string latitude = raw(keys::kLatitude);
    const std::string longitude = raw(keys::kLongitude);
    if (!latitude.empty() || !longitude.empty()) {
        const auto lat = ParseDegrees(latitude);
        const auto lon = ParseDegrees(longitude);
        const bool latGood = lat && std::abs(*lat) <= 90;
        const bool lonGood = lon && std::abs(*lon) <= 180;
        // One without the other is no place: both fall back to the time zone's.
        if (latGood && lonGood) {
            settings.location = GeoPoint{*lat, *lon};
        } else {
            if (!latGood) read.problems.push_back(std::string(keys::kLatitude) + "=" + latitude);
            if (!lonGood) read.problems.push_back(std::string(keys::kLongitude) + "=" + longitude);
        }
    }
    settings.downOffset = integer(keys::kDownOffset, -kMaxSunOffsetMinutes, kMaxSunOffsetMinutes, 0);
    settings.upOffset = integer(keys::kUpOffset, -kMaxSunOffsetMinutes, kMaxSunOffsetMinutes, 0);
    return read;
}

void WriteSunScheduleSettings(IniFile& ini, const SunScheduleSettings& settings, const SunSettingsRead& read) {
    if (settings == SunScheduleSettings{} && !ini.sectionExists(keys::kSection)) return;
    // Whether `key` could not be read and its setting still has the default it fell back to.
    auto keepAsWritten = [&read](const char* key, bool unchanged) {
        return unchanged && std::any_of(read.problems.begin(), read.problems.end(), [key](const std::string& p) {
                   return p.rfind(std::string(key) + "=", 0) == 0;
               });
    };
    const SunScheduleSettings& before = read.settings;
    if (!keepAsWritten(keys::kFollowSun, settings.followSun == before.followSun))
        ini.writeBool(keys::kSection, keys::kFollowSun, settings.followSun);
    // The coordinates go together: a good one beside a bad one is kept with it.
    const bool keepLocation = keepAsWritten(keys::kLatitude, settings.location == before.location) ||
                              keepAsWritten(keys::kLongitude, settings.location == before.location);
    if (!keepLocation) {
        ini.writeString(keys::kSection, keys::kLatitude,
                        settings.location ? DegreesText(settings.location->latitude) : "");
        ini.writeString(keys::kSection, keys::kLongitude,
                        settings.location ? DegreesText(settings.location->longitude) : "");
    }
    if (!keepAsWritten(keys::kDownOffset, settings.downOffset == before.downOffset))
        ini.writeInteger(keys::kSection, keys::kDownOffset, settings.downOffset);
    if (!keepAsWritten(keys::kUpOffset, settings.upOffset == before.upOffset))
        ini.writeInteger(keys::kSection, keys::kUpOffset, settings.upOffset);
}

// Location

std::optional<SunLocation> ResolveSunLocation(const std::optional<GeoPoint>& typed, const std::string& zoneId,
                                              std::string* whyNone) {
    if (typed) return SunLocation{*typed, "settings", ""};
    if (const auto place = ZonePlaceFor(zoneId)) return SunLocation{place->point, "time zone " + zoneId, place->zone};
    if (whyNone) {
        *whyNone = zoneId.empty()
                       ? "the system's time zone is not known: give a latitude and longitude for the sun's times"
                       : "the time zone " + zoneId +
                             " names no place to take the sun's times from: give a latitude and longitude";
    }
    return std::nullopt;
}

// The day's times

SunDay ComputeSunDay(const SunScheduleSettings& settings, CivilDate date, const std::string& zoneId,
                     const UtcOffsetAt& offsetAt) {
    SunDay day;
    day.date = date;
    day.location = ResolveSunLocation(settings.location, zoneId, &day.whyNoFade);
    if (!day.location) return day;

    const SunTimesOfDay sun = SunTimesOn(date, day.location->point, offsetAt);
    std::vector<std::string> reasons;
    auto take = [&](const SunCrossing& crossing, int offsetMinutes, std::optional<int>& at,
                    std::optional<int>& fadeAt) {
        if (crossing.kind == SunCrossing::Kind::At) {
            at = MinuteOfDay(LocalMinuteAt(crossing.utcSeconds, offsetAt));
            // The offset moves the instant; the zone's offset at that instant gives its
            // wall-clock minute, also across a change of the clocks.
            fadeAt = MinuteOfDay(LocalMinuteAt(crossing.utcSeconds + offsetMinutes * 60.0, offsetAt));
            return;
        }
        const std::string reason = std::string("the sun does not ") +
                                   (crossing.kind == SunCrossing::Kind::SunStaysUp ? "set" : "rise") + " at " +
                                   LatitudeText(day.location->point.latitude) + " on " + DayMonthText(date);
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    };
    take(sun.sunset, settings.downOffset, day.sunset, day.down);
    take(sun.sunrise, settings.upOffset, day.sunrise, day.up);
    // Equal times would switch the window to hand mode; following the sun they only
    // mean that the offsets leave no night that day.
    if (day.down && day.up && *day.down == *day.up) {
        reasons.push_back("the fades down and up would both start at " + MinuteOfDayText(*day.down) + " on " +
                          DayMonthText(date));
        day.down.reset();
        day.up.reset();
    }
    for (const std::string& reason : reasons) day.whyNoFade += (day.whyNoFade.empty() ? "" : "; ") + reason;
    return day;
}

std::string LatitudeText(double latitude) {
    const double tenths = std::round(std::abs(latitude) * 10) / 10;
    return FixedText(tenths, 1) + "\u00B0 " + (latitude < 0 && tenths > 0 ? "S" : "N");
}

std::string PlaceText(GeoPoint point) {
    auto angle = [](double degrees, const char* positive, const char* negative) {
        const auto minutes = static_cast<long>(std::lround(std::abs(degrees) * 60));
        return std::to_string(minutes / 60) + "\u00B0" + TwoDigits(static_cast<int>(minutes % 60)) + "\u2032 " +
               (degrees < 0 && minutes > 0 ? negative : positive);
    };
    return angle(point.latitude, "N", "S") + ", " + angle(point.longitude, "E", "W");
}

std::string DayMonthText(CivilDate date) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    const int month = std::clamp(date.month, 1, 12);
    return std::to_string(date.day) + " " + kMonths[month - 1];
}

std::string MinuteOfDayText(int minuteOfDay) { return TwoDigits(minuteOfDay / 60) + ":" + TwoDigits(minuteOfDay % 60); }

// The gauges

SunSchedule::SunSchedule(Gauges gauges, const Clock& clock) : g_(gauges), clock_(clock) {}

void SunSchedule::load(IniFile& ini) {
    read_ = ReadSunScheduleSettings(ini);
    if (!read_.problems.empty()) {
        std::string list;
        for (const std::string& problem : read_.problems) list += (list.empty() ? "" : ", ") + problem;
        qWarning("duskvane: [%s] %s in %s cannot be used; the default stands in for %s", keys::kSection,
                 list.c_str(), ini.fileName().string().c_str(), read_.problems.size() == 1 ? "it" : "each");
    }
    apply(read_.settings);
}

void SunSchedule::save(IniFile& ini) const { WriteSunScheduleSettings(ini, settings_, read_); }

void SunSchedule::apply(const SunScheduleSettings& settings) {
    const bool wasFollowing = settings_.followSun;
    settings_ = settings;
    if (!settings_.followSun) {
        if (wasFollowing && ownTimes_) writeGauges(*ownTimes_);
        ownTimes_.reset();
        today_.reset();
        key_.reset();
        return;
    }
    if (!ownTimes_) ownTimes_ = readGauges();
    refresh(true);
}

void SunSchedule::refresh(bool force) {
    if (!settings_.followSun) return;
    const DayKey key = currentKey();
    if (!force && key_ && *key_ == key) return;
    compute(key);
    show();
}

void SunSchedule::takeFixedTimesFromGauges() {
    if (!settings_.followSun) return;
    GaugeTimes times = readGauges();
    // A gauge without a time today holds the user's own number; its text goes back too.
    if (ownTimes_ && times.downHourText == kNoSunTimeText) {
        times.downHourText = ownTimes_->downHourText;
        times.downMinuteText = ownTimes_->downMinuteText;
    }
    if (ownTimes_ && times.upHourText == kNoSunTimeText) {
        times.upHourText = ownTimes_->upHourText;
        times.upMinuteText = ownTimes_->upMinuteText;
    }
    settings_.followSun = false;
    ownTimes_.reset();
    today_.reset();
    key_.reset();
    writeGauges(times);
}

GaugeTimes SunSchedule::fixedTimes() const { return ownTimes_ ? *ownTimes_ : readGauges(); }

SunSchedule::DayKey SunSchedule::currentKey() const {
    // The offset first: reading it picks up a changed system zone before the local time is read.
    const std::int32_t offset = clock_.utcOffsetAt(clock_.utcSeconds());
    return DayKey{FloorDiv(clock_.localMinute(), kMinutesPerDay), clock_.zoneId(), offset};
}

void SunSchedule::compute(const DayKey& key) {
    key_ = key;
    today_ = ComputeSunDay(settings_, CivilFromDays(key.localDay), key.zoneId,
                           [this](std::int64_t utc) { return clock_.utcOffsetAt(utc); });
    // No place to compute for is something to set right, said once; a polar day is not.
    const std::string problem = today_->location ? std::string() : today_->whyNoFade;
    if (!problem.empty() && problem != lastLocationProblem_) qWarning("duskvane: %s", problem.c_str());
    lastLocationProblem_ = problem;
}

void SunSchedule::show() {
    // A fade without a time today keeps the user's own number in its bars and shows no
    // time in its text, which the clock never matches.
    GaugeTimes shown = *ownTimes_;
    auto put = [](const std::optional<int>& minute, std::int32_t& hour, std::int32_t& min, std::string& hourText,
                  std::string& minText) {
        if (!minute) {
            hourText = minText = kNoSunTimeText;
            return;
        }
        hour = *minute / 60;
        min = *minute % 60;
        hourText = TwoDigits(hour);
        minText = TwoDigits(min);
    };
    put(today_->down, shown.downHour, shown.downMinute, shown.downHourText, shown.downMinuteText);
    put(today_->up, shown.upHour, shown.upMinute, shown.upHourText, shown.upMinuteText);
    writeGauges(shown);
}

GaugeTimes SunSchedule::readGauges() const {
    return GaugeTimes{g_.downHour.progress(), g_.downMinute.progress(), g_.upHour.progress(),
                      g_.upMinute.progress(), g_.downHour.text(),       g_.downMinute.text(),
                      g_.upHour.text(),       g_.upMinute.text()};
}

void SunSchedule::writeGauges(const GaugeTimes& times) {
    g_.downHour.setProgress(times.downHour);
    g_.downMinute.setProgress(times.downMinute);
    g_.upHour.setProgress(times.upHour);
    g_.upMinute.setProgress(times.upMinute);
    g_.downHour.setText(times.downHourText);
    g_.downMinute.setText(times.downMinuteText);
    g_.upHour.setText(times.upHourText);
    g_.upMinute.setText(times.upMinuteText);
}

}  // namespace duskvane
