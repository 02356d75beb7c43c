#pragma once

#include <cstdint>
#include <string>

namespace duskvane {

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
};

// Local time and the separator of the locale the program runs under.
class SystemClock final : public Clock {
public:
    SystemClock();
    LocalTime now() const override;
    std::int64_t msOfDay() const override;
    std::int64_t localMinute() const override;
    std::string timeSeparator() const override { return separator_; }

private:
    std::string separator_;
};

// "hh" separator "mm": hours 00-23, minutes 00-59.
std::string FormatClockText(const LocalTime& time, const std::string& separator);

// The first literal character of a strftime-style time format ("%H:%M:%S" gives ":"),
// ":" when the format has none.
std::string TimeSeparatorFromFormat(const std::string& format);

}  // namespace duskvane
