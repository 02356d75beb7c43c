#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/schedule/Clock.h"
#include "engine/schedule/SunTimes.h"
#include "engine/schedule/Timer.h"

namespace duskvane::testing {

class VirtualTimer;

// Virtual milliseconds that only move when a test says so. Timers due within an
// advance fire in time order (ties in the order they were armed), each handler
// running to its end before the next, so a whole night runs in milliseconds.
class VirtualTimerScheduler {
public:
    std::int64_t now() const { return now_; }

    // Runs every tick due up to now() + ms, then sets now() there.
    void advanceBy(std::int64_t ms) { advanceTo(now_ + ms); }
    void advanceTo(std::int64_t target);

    // A timer that lives in this scheduler.
    std::unique_ptr<VirtualTimer> makeTimer(std::uint32_t interval, bool enabled);

    // Makes the next arm() of any timer fail, as a platform out of timers does.
    void refuseNextArm() { refuseNextArm_ = true; }

    // Runs after every tick's handler (tests record what a tick did).
    std::function<void()> afterEachTick;

private:
    friend class VirtualTimer;
    struct Entry {
        VirtualTimer* timer;
        std::int64_t due;
        std::uint64_t order;
    };
    bool arm(VirtualTimer* timer, std::uint32_t ms);
    void disarm(VirtualTimer* timer);

    std::int64_t now_ = 0;
    std::uint64_t nextOrder_ = 0;
    bool refuseNextArm_ = false;
    std::vector<Entry> armed_;
};

class VirtualTimer final : public Timer {
public:
    VirtualTimer(VirtualTimerScheduler& scheduler, std::uint32_t interval, bool enabled);
    ~VirtualTimer() override;

    int ticks() const { return ticks_; }

protected:
    bool arm(std::uint32_t ms) override { return scheduler_.arm(this, ms); }
    void disarm() override { scheduler_.disarm(this); }
    std::uint32_t maxInterval() const override { return 0x7FFFFFFFu; }

private:
    friend class VirtualTimerScheduler;
    void tick() {
        ++ticks_;
        fire();
    }
    VirtualTimerScheduler& scheduler_;
    int ticks_ = 0;
};

// Wall-clock time of day that follows a scheduler: start time + virtual ms.
class VirtualClock final : public Clock {
public:
    VirtualClock(const VirtualTimerScheduler& scheduler, int hour, int minute, int second = 0, int ms = 0)
        : scheduler_(scheduler), startMs_((std::int64_t(hour) * 3600 + minute * 60 + second) * 1000 + ms) {}

    LocalTime now() const override;
    std::int64_t msOfDay() const override;
    std::int64_t localMinute() const override;
    std::string timeSeparator() const override { return separator_; }
    void setTimeSeparator(std::string separator) { separator_ = std::move(separator); }
    // Moves the clock without running timers (a computer waking from sleep, the user
    // setting the clock), then tells onJump, as the system tells of a clock change.
    void jumpBy(std::int64_t ms) {
        startMs_ += ms;
        if (onJump) onJump();
    }
    // The same jump, not told to anyone (a system that does not report clock changes).
    void jumpSilentlyBy(std::int64_t ms) { startMs_ += ms; }
    std::function<void()> onJump;

    // The calendar: the clock starts on 1970-01-01 local time unless a date is set; the
    // time of day stays.
    void setDate(CivilDate date);
    CivilDate date() const;
    // The time zone: its name and its offset from UTC (seconds east) at each instant. No
    // zone and offset 0 unless set. setZone leaves the local time as it is (the clock
    // starts in that zone); changeZone keeps the instant and moves the local time, as the
    // system's zone being changed does, and tells no one.
    void setZone(std::string id, UtcOffsetAt offsetAt);
    void setZone(std::string id, std::int32_t offsetSeconds);
    void changeZone(std::string id, std::int32_t offsetSeconds);

    std::int64_t utcSeconds() const override;
    std::int32_t utcOffsetAt(std::int64_t utcSeconds) const override { return offsetAt_(utcSeconds); }
    std::string zoneId() const override { return zoneId_; }

private:
    std::int64_t localMs() const { return startMs_ + scheduler_.now(); }

    const VirtualTimerScheduler& scheduler_;
    std::int64_t startMs_;
    std::string separator_ = ":";
    std::string zoneId_;
    UtcOffsetAt offsetAt_ = [](std::int64_t) { return 0; };
};

}  // namespace duskvane::testing
