#pragma once

#include <cstdint>
#include <string>

namespace duskvane {

// A date of the proleptic Gregorian calendar.
struct CivilDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    bool operator==(const CivilDate&) const = default;
};
// Days from 1970-01-01 to a date, and back.
std::int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(std::int64_t days);

struct LocalTime {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;
};

// The wall clock as the schedule reads it; injectable so a night runs in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Milliseconds since local midnight, rounded down, for timing the next turn of the
    // minute (rounding down times it late rather than early).
    virtual std::int64_t msOfDay() const {
        const LocalTime t = now();
        return ((std::int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000;
    }
    // Local wall-clock minutes counted from 1970-01-01 00:00 local time: one more each
    // minute, so the schedule can tell which down and up minutes passed between two
    // looks. A clock that knows only the time of day counts within one day.
    virtual std::int64_t localMinute() const { return msOfDay() / 60000; }
    // The locale's time separator (its first character), ":" when it cannot be read.
    // The schedule does not use it: it compares the clock joined with ":".
    virtual std::string timeSeparator() const = 0;

    // The time zone, for the sun's times. A clock that knows no zone keeps its local
    // time as UTC and has no zone name.
    // Seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t utcSeconds() const { return localMinute() * 60 + now().second; }
    // The local time's offset from UTC at an instant, in seconds, east positive.
    virtual std::int32_t utcOffsetAt(std::int64_t /*utcSeconds*/) const { return 0; }
    // The system's time zone by its tz database name ("Europe/Oslo"); empty when unknown.
    virtual std::string zoneId() const { return {}; }
};

// Local time and the separator of the locale the program runs under.
class SystemClock final : public Clock {
public:
    SystemClock();
    LocalTime now() const override;
    std::int64_t msOfDay() const override;
    std::int64_t localMinute() const override;
    std::string timeSeparator() const override { return separator_; }
    std::int64_t utcSeconds() const override;
    std::int32_t utcOffsetAt(std::int64_t utcSeconds) const override;
    std::string zoneId() const override;

private:
    std::string separator_;
};

// "hh" separator "mm": hours 00-23, minutes 00-59.
std::string FormatClockText(const LocalTime& time, const std::string& separator);

// The first literal character of a strftime-style time format ("%H:%M:%S" gives ":"),
// ":" when the format has none.
std::string TimeSeparatorFromFormat(const std::string& format);

}  // namespace duskvane
