#pragma once

#include <cstdint>

namespace duskvane {

// Paces the splash's progress timer at 64 events a second, a 15.625 ms period, against
// fixed deadlines from its start (whole ms, rounded up: 16, 32, 47, 63, ...), so the
// countdowns alternate 15 and 16 ms and a late event does not delay the ones after it.
class SplashPace {
public:
    static constexpr std::int64_t kPeriodUs = 15625;

    // The n-th deadline, in ms after the start.
    static constexpr std::int64_t DeadlineMs(std::int64_t n) { return (n * kPeriodUs + 999) / 1000; }
    static constexpr std::uint32_t kFirstInterval = 16;

    // Called at each event with the ms since the start: the countdown to the next
    // deadline. An event that comes after the next deadline has passed skips it, as a
    // timer that falls behind delivers one event rather than a backlog; one that seems
    // early (a clock that does not follow the timer) counts from its own deadline.
    std::uint32_t next(std::int64_t elapsedMs);

private:
    std::int64_t served_ = 0;  // the deadline the current event stands for
};

}  // namespace duskvane
