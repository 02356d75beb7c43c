#include "QtTimer.h"

namespace duskvane {

QtTimer::QtTimer(std::uint32_t interval, bool enabled, Qt::TimerType type) : Timer(interval, enabled) {
    timer_.setTimerType(type);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
    start();
}

bool QtTimer::arm(std::uint32_t ms) {
    timer_.start(static_cast<int>(ms));
    // QTimer::start leaves the timer inactive when the event dispatcher has no timer left.
    return timer_.isActive();
}

void QtTimer::disarm() { timer_.stop(); }

}  // namespace duskvane
