#include "TickScheduler.h"

#include <QtCore/QDebug>
#include <exception>

namespace duskvane {

namespace {
constexpr std::int64_t kMinuteMs = 60 * 1000;
}

std::uint32_t TickScheduler::DelayToNextMinute(std::int64_t msOfDay) {
    const std::int64_t intoMinute = ((msOfDay % kMinuteMs) + kMinuteMs) % kMinuteMs;
    return static_cast<std::uint32_t>(kMinuteMs - intoMinute);
}

TickScheduler::TickScheduler(Timer& minuteTimer, Timer& soonTimer, const Clock& clock, std::function<void()> tick,
                             ErrorSink reportError)
    : minute_(minuteTimer),
      soon_(soonTimer),
      clock_(clock),
      tick_(std::move(tick)),
      reportError_(std::move(reportError)) {
    soon_.setEnabled(false);
    soon_.setInterval(kSoonInterval);
    soon_.setOnTimer([this] { run(); });
    minute_.setOnTimer([this] { run(); });
    armMinuteTimer();
    inputChanged();
}

TickScheduler::~TickScheduler() {
    soon_.setOnTimer({});
    minute_.setOnTimer({});
}

void TickScheduler::inputChanged() {
    if (running_) return;
    try {
        soon_.setEnabled(true);
    } catch (const std::exception& e) {
        // Raised inside whatever handler made the change; failing that handler would do
        // more harm than a caption that catches up at the next turn of the minute.
        qWarning("duskvane: the tick waits for the next minute: %s", e.what());
    }
}

void TickScheduler::run() {
    soon_.setEnabled(false);
    running_ = true;
    try {
        tick_();
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
    try {
        armMinuteTimer();
    } catch (const std::exception& e) {
        if (reportError_) reportError_(e.what());
    }
}

void TickScheduler::armMinuteTimer() {
    // Disabled first so the countdown restarts from now even when the delay is the same.
    minute_.setEnabled(false);
    minute_.setInterval(DelayToNextMinute(clock_.msOfDay()));
    minute_.setEnabled(true);
}

}  // namespace duskvane
