#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Clock.h"
#include "Timer.h"

namespace duskvane {

// Decides when the main window's tick (Timer1Timer) runs. Its steps read only the
// gauges, the mode box, whether the fade timers are on, and the clock's minute, and a
// run with all of those unchanged changes nothing. So instead of waking every 100 ms it
// runs:
// - soon after any of those inputs changed (inputChanged); changes that come together
//   give one run;
// - just after every turn of the local wall-clock minute, on the minute timer;
// - soon after the wall clock was set or the computer resumed (wallClockChanged), where
//   the platform tells; elsewhere the minute timer catches up within a minute.
// The result is the 100 ms tick's, one tick earlier: the same captions, title, fades
// and mode changes, with the fades starting in the first 100 ms of their minute.
class TickScheduler {
public:
    // The "soon" run: the shortest countdown a timer has.
    static constexpr std::uint32_t kSoonInterval = 1;

    using ErrorSink = std::function<void(const std::string&)>;

    // Takes over both timers' tick handlers (the minute timer is the window's Timer1);
    // construct it after the engine. `tick` runs Timer1Timer as the message loop does;
    // `reportError` shows what arming the minute timer raised. The first run comes soon.
    TickScheduler(Timer& minuteTimer, Timer& soonTimer, const Clock& clock, std::function<void()> tick,
                  ErrorSink reportError);
    TickScheduler(const TickScheduler&) = delete;
    TickScheduler& operator=(const TickScheduler&) = delete;
    ~TickScheduler();

    // Something the tick reads took a different value. Changes made by the tick itself
    // are not counted: running it again would change nothing.
    void inputChanged();
    // The wall clock jumped, the time zone changed or the computer woke up.
    void wallClockChanged() { inputChanged(); }

    // Milliseconds from a local time of day to the next turn of the minute. A minute timer
    // that fires a little early (a wall clock being slewed against the timer's clock)
    // finds the old minute, changes nothing and is armed again for the few ms left.
    static std::uint32_t DelayToNextMinute(std::int64_t msOfDay);

private:
    void run();
    void armMinuteTimer();

    Timer& minute_;
    Timer& soon_;
    const Clock& clock_;
    std::function<void()> tick_;
    ErrorSink reportError_;
    bool running_ = false;
};

}  // namespace duskvane
