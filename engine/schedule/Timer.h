#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace duskvane {

// A repeating timer with the rules the schedule and the editors rely on:
// - it ticks only while enabled with a non-zero interval the platform can hold;
// - the first tick comes one interval after it was enabled or its interval changed;
// - assigning Enabled or Interval the value it already has does nothing, so a
//   running countdown goes on undisturbed;
// - a different value stops the countdown and, if the timer is then enabled with a
//   usable interval, starts a new one from zero;
// - a timer that falls behind delivers one tick, not a backlog (the platform's job).
// Subclasses only arm and disarm the platform's countdown.
class Timer {
public:
    using Handler = std::function<void()>;

    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::uint32_t interval() const { return interval_; }
    bool enabled() const { return enabled_; }

    // Both throw EOutOfResources when the platform refuses the countdown; the new
    // value is stored all the same.
    void setInterval(std::uint32_t ms);
    void setEnabled(bool on);
    void setOnTimer(Handler handler) { handler_ = std::move(handler); }
    // Told after Enabled took a different value (the main window's tick watches the
    // fade timers this way).
    void setOnEnabledChange(Handler handler) { enabledChange_ = std::move(handler); }

    // Whether a countdown is armed right now.
    bool running() const { return armed_; }

protected:
    Timer(std::uint32_t interval, bool enabled);

    // Start the platform countdown from zero; false when the platform refuses it.
    virtual bool arm(std::uint32_t ms) = 0;
    virtual void disarm() = 0;
    // The longest interval the platform timer can count; longer ones never tick.
    virtual std::uint32_t maxInterval() const { return std::numeric_limits<std::uint32_t>::max(); }

    // Called by the platform when a countdown has run out.
    void fire();
    // Called by subclasses once they can arm (after construction).
    void start();

private:
    void update();

    std::uint32_t interval_;
    bool enabled_;
    bool armed_ = false;
    Handler handler_;
    Handler enabledChange_;
};

}  // namespace duskvane
