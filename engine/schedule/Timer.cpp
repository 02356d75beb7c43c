#include "Timer.h"

#include "engine/Errors.h"

namespace duskvane {

Timer::Timer(std::uint32_t interval, bool enabled) : interval_(interval), enabled_(enabled) {}

void Timer::start() { update(); }

void Timer::setInterval(std::uint32_t ms) {
    if (ms == interval_) return;
    interval_ = ms;
    update();
}

void Timer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // Told before arming, which may throw: the new value is stored either way.
    if (enabledChange_) enabledChange_();
    update();
}

void Timer::update() {
    if (armed_) {
        disarm();
        armed_ = false;
    }
    if (!enabled_ || interval_ == 0 || interval_ > maxInterval()) return;
    if (!arm(interval_)) throw EOutOfResources();
    armed_ = true;
}

void Timer::fire() {
    if (armed_ && handler_) handler_();
}

}  // namespace duskvane
