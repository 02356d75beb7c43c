#include "VirtualTime.h"

#include <algorithm>

namespace duskvane::testing {

void VirtualTimerScheduler::advanceTo(std::int64_t target) {
    for (;;) {
        auto next = std::min_element(armed_.begin(), armed_.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == armed_.end() || next->due > target) break;
        now_ = next->due;
        VirtualTimer* timer = next->timer;
        // The next countdown runs from this tick; a handler that re-arms or
        // disarms its timer replaces this entry.
        next->due = now_ + static_cast<std::int64_t>(timer->interval());
        next->order = nextOrder_++;
        timer->tick();
        if (afterEachTick) afterEachTick();
    }
    now_ = std::max(now_, target);
}

std::unique_ptr<VirtualTimer> VirtualTimerScheduler::makeTimer(std::uint32_t interval, bool enabled) {
    return std::make_unique<VirtualTimer>(*this, interval, enabled);
}

bool VirtualTimerScheduler::arm(VirtualTimer* timer, std::uint32_t ms) {
    if (refuseNextArm_) {
        refuseNextArm_ = false;
        return false;
    }
    disarm(timer);
    armed_.push_back(Entry{timer, now_ + ms, nextOrder_++});
    return true;
}

void VirtualTimerScheduler::disarm(VirtualTimer* timer) {
    std::erase_if(armed_, [timer](const Entry& e) { return e.timer == timer; });
}

VirtualTimer::VirtualTimer(VirtualTimerScheduler& scheduler, std::uint32_t interval, bool enabled)
    : Timer(interval, enabled), scheduler_(scheduler) {
    start();
}

VirtualTimer::~VirtualTimer() { scheduler_.disarm(this); }

std::int64_t VirtualClock::msOfDay() const {
    constexpr std::int64_t kDay = 24LL * 3600 * 1000;
    return ((startMs_ + scheduler_.now()) % kDay + kDay) % kDay;
}

std::int64_t VirtualClock::localMinute() const {
    const std::int64_t ms = startMs_ + scheduler_.now();
    return (ms >= 0 ? ms : ms - 59999) / 60000;
}

LocalTime VirtualClock::now() const {
    const std::int64_t s = msOfDay() / 1000;
    return LocalTime{static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

namespace {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

void VirtualClock::setDate(CivilDate date) {
    const std::int64_t now = localMs();
    startMs_ += (DaysFromCivil(date) - FloorDiv(now, kDayMs)) * kDayMs;
}

CivilDate VirtualClock::date() const { return CivilFromDays(FloorDiv(localMs(), kDayMs)); }

void VirtualClock::setZone(std::string id, UtcOffsetAt offsetAt) {
    zoneId_ = std::move(id);
    offsetAt_ = std::move(offsetAt);
}

void VirtualClock::setZone(std::string id, std::int32_t offsetSeconds) {
    setZone(std::move(id), [offsetSeconds](std::int64_t) { return offsetSeconds; });
}

void VirtualClock::changeZone(std::string id, std::int32_t offsetSeconds) {
    const std::int64_t utc = utcSeconds();
    startMs_ += (std::int64_t(offsetSeconds) - offsetAt_(utc)) * 1000;
    setZone(std::move(id), offsetSeconds);
}

std::int64_t VirtualClock::utcSeconds() const {
    // Local time is what this clock keeps: the instant is found through the offset that
    // holds there (looked up twice, for an offset that changes that day).
    const std::int64_t local = FloorDiv(localMs(), 1000);
    std::int64_t utc = local - offsetAt_(local);
    utc = local - offsetAt_(utc);
    return utc;
}

}  // namespace duskvane::testing
