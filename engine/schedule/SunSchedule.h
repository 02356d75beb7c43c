#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "SunTimes.h"
#include "engine/WindowSeams.h"

namespace duskvane {

class IniFile;

// The offsets of the fades from sunset and sunrise, in minutes either way.
inline constexpr int kMaxSunOffsetMinutes = 180;

// The schedule's choice: the fixed down and up times, or sunset and sunrise.
struct SunScheduleSettings {
    bool followSun = false;
    // Typed coordinates; unset, the system time zone's principal place.
    std::optional<GeoPoint> location;
    int downOffset = 0;  // minutes after sunset the fade down starts (negative: before)
    int upOffset = 0;    // minutes after sunrise the fade up starts
    bool operator==(const SunScheduleSettings&) const = default;
};

namespace sun_keys {
inline constexpr const char* kSection = "SunSchedule";
inline constexpr const char* kFollowSun = "FollowSun";
inline constexpr const char* kLatitude = "Latitude";
inline constexpr const char* kLongitude = "Longitude";
inline constexpr const char* kDownOffset = "DownOffset";
inline constexpr const char* kUpOffset = "UpOffset";
}  // namespace sun_keys

// The [SunSchedule] section as read: a value that is out of range or unreadable keeps its
// default (the two coordinates go together) and is named in `problems` ("Latitude=95").
struct SunSettingsRead {
    SunScheduleSettings settings;
    std::vector<std::string> problems;
    bool operator==(const SunSettingsRead&) const = default;
};
SunSettingsRead ReadSunScheduleSettings(IniFile& ini);
// Written only when the settings differ from the defaults or the file has the section
// already, so a file of someone who never chose the sun stays as it was. A value that
// could not be read stays as the user wrote it (to be put right by hand) for as long as
// its setting keeps the default it fell back to; `read` is what the file gave.
void WriteSunScheduleSettings(IniFile& ini, const SunScheduleSettings& settings, const SunSettingsRead& read = {});

// Decimal degrees with "." as the decimal point whatever the locale ("59.9167", "-33.87");
// nullopt for anything else. Written back the shortest way that reads the same.
std::optional<double> ParseDegrees(const std::string& text);
std::string DegreesText(double degrees);

// Where the sun's times are computed for, and where that came from.
struct SunLocation {
    GeoPoint point;
    std::string from;   // "time zone Europe/Oslo" or "settings"
    std::string place;  // the zone whose place it is ("Europe/Oslo"); empty for typed coordinates
    bool operator==(const SunLocation&) const = default;
};

// Typed coordinates first, else the principal place of the system's zone `zoneId`.
// Without either, nullopt and a message that asks for coordinates in `whyNone`.
std::optional<SunLocation> ResolveSunLocation(const std::optional<GeoPoint>& typed, const std::string& zoneId,
                                              std::string* whyNone);

// One local day of the sun schedule.
struct SunDay {
    CivilDate date;
    std::optional<SunLocation> location;
    // Local minutes of the day (0-1439), without the offsets.
    std::optional<int> sunrise, sunset;
    // With the offsets: when the fades start, what the down and up gauges show.
    std::optional<int> down, up;
    // Why `down` or `up` is missing ("the sun does not set at 69.6° N on 21 June").
    std::string whyNoFade;
    bool operator==(const SunDay&) const = default;
};

// The day's times for the settings, on a local date in a zone. Where the sun does not
// set or rise that day there is no fade; when the offsets bring both fades to the same
// minute, neither.
SunDay ComputeSunDay(const SunScheduleSettings& settings, CivilDate date, const std::string& zoneId,
                     const UtcOffsetAt& offsetAt);

// "69.6° N"; "59°55′ N, 10°45′ E"; "21 June"; "21:44".
std::string LatitudeText(double latitude);
std::string PlaceText(GeoPoint point);
std::string DayMonthText(CivilDate date);
std::string MinuteOfDayText(int minuteOfDay);

// What a down or up gauge shows on a day without that fade: a text the clock never shows.
inline constexpr const char* kNoSunTimeText = "--";

// The down and up times as the four gauges hold them.
struct GaugeTimes {
    std::int32_t downHour = 0, downMinute = 0, upHour = 0, upMinute = 0;
    std::string downHourText, downMinuteText, upHourText, upMinuteText;
    bool operator==(const GaugeTimes&) const = default;
};

// The down and up gauges under the sun schedule. Following the sun they show the day's
// times, recomputed when the local day, the zone or its offset changes; the user's own
// fixed times are kept aside meanwhile, for the settings file and for going back.
class SunSchedule {
public:
    struct Gauges {
        ValueGauge& downHour;
        ValueGauge& downMinute;
        ValueGauge& upHour;
        ValueGauge& upMinute;
    };
    SunSchedule(Gauges gauges, const Clock& clock);

    // The settings file's section: read (one warning line names what could not be read)
    // and applied; written back as WriteSunScheduleSettings says.
    void load(IniFile& ini);
    void save(IniFile& ini) const;

    const SunScheduleSettings& settings() const { return settings_; }
    // Takes new settings. Following the sun the gauges show the day's times (the fixed
    // ones they held are kept aside); back on fixed times they show the user's own again.
    void apply(const SunScheduleSettings& settings);
    // Recomputes the day's times when the local day, the zone or its offset changed since
    // they were computed, or at once with `force` (a resume, a clock set). Cheap when
    // nothing changed: a few clock readings.
    void refresh(bool force);
    // A down or up editor was pressed: fixed times again, starting from what the gauges
    // show (a gauge showing no time goes back to the user's own).
    void takeFixedTimesFromGauges();

    // The fixed times the settings file keeps: the user's own, also while the gauges
    // show the sun's.
    GaugeTimes fixedTimes() const;
    // Today's times while following the sun; nullopt on fixed times.
    const std::optional<SunDay>& today() const { return today_; }
    // Following the sun on a day with neither fade: both gauges show no time.
    bool noFadeToday() const { return today_ && !today_->down && !today_->up; }

private:
    struct DayKey {
        std::int64_t localDay;
        std::string zoneId;
        std::int32_t utcOffset;
        bool operator==(const DayKey&) const = default;
    };
    DayKey currentKey() const;
    void compute(const DayKey& key);
    void show();
    GaugeTimes readGauges() const;
    void writeGauges(const GaugeTimes& times);

    Gauges g_;
    const Clock& clock_;
    SunScheduleSettings settings_;
    SunSettingsRead read_;
    std::optional<GaugeTimes> ownTimes_;  // while following the sun
    std::optional<SunDay> today_;
    std::optional<DayKey> key_;
    std::string lastLocationProblem_;
};

}  // namespace duskvane
