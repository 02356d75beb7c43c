#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ddc/DdcCalls.h"

namespace duskvane::testing {

// A monitor on the stand-in library's bus: what it shows, what it was asked and when,
// and the ways it can misbehave. A person's buttons change `value` (through set()).
struct StandInMonitor {
    DdcDisplay display;
    int value = 80;
    int max = 100;
    // Kept in this file instead, when given, as a monitor keeps its setting through a
    // crash of the program (the crash tests run the program's side in a child process).
    std::filesystem::path valueFile;
    int failNext = 0;                      // the next n calls fail
    bool refuse = false;                   // every call fails
    bool refuseReads = false;              // every read fails, writes work
    std::chrono::milliseconds delay{0};    // each call takes this long (until released)
    std::vector<int> writes;
    std::vector<std::int64_t> writeTimes;  // stamped with StandInDdc::now
    int reads = 0;
};

// The DDC/CI library's calls answered by the monitors of the test. Calls come from the
// keepers' threads; the test looks through the same lock.
class StandInDdc final : public DdcCalls {
public:
    StandInMonitor& add(StandInMonitor monitor) {
        const std::lock_guard lock(mutex_);
        monitor.display.id = static_cast<int>(monitors_.size());
        monitors_.push_back(std::move(monitor));
        return monitors_.back();
    }
    // Looks at or changes a monitor under the lock.
    template <typename F>
    auto with(int id, F&& f) {
        const std::lock_guard lock(mutex_);
        return f(monitors_.at(std::size_t(id)));
    }
    int value(int id) {
        return with(id, [this](StandInMonitor& m) { return valueOf(m); });
    }
    void set(int id, int value) {
        with(id, [&](StandInMonitor& m) { store(m, value); });
    }
    std::vector<int> writes(int id) {
        return with(id, [](StandInMonitor& m) { return m.writes; });
    }
    // Ends every delay under way and to come.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        releasedChanged_.notify_all();
    }
    int callsInProgress() {
        const std::lock_guard lock(mutex_);
        return inProgress_;
    }

    std::function<std::int64_t()> now;  // what a write is stamped with
    std::string listFailure = "no monitor answers DDC/CI";

    std::vector<DdcDisplay> list(std::string* why) override {
        const std::lock_guard lock(mutex_);
        std::vector<DdcDisplay> displays;
        for (const auto& m : monitors_) displays.push_back(m.display);
        if (displays.empty() && why) *why = listFailure;
        return displays;
    }

    std::optional<DdcBrightness> brightness(int display, std::string* why) override {
        std::unique_lock lock(mutex_);
        if (!call(lock, display, why)) return std::nullopt;
        StandInMonitor& m = monitors_.at(std::size_t(display));
        if (m.refuseReads) {
            if (why) *why = "reading its brightness failed: unsupported feature (DDCRC_REPORTED_UNSUPPORTED)";
            return std::nullopt;
        }
        ++m.reads;
        return DdcBrightness{valueOf(m), m.max};
    }

    bool setBrightness(int display, int value, std::string* why) override {
        std::unique_lock lock(mutex_);
        if (!call(lock, display, why)) return false;
        StandInMonitor& m = monitors_.at(std::size_t(display));
        m.writes.push_back(value);
        m.writeTimes.push_back(now ? now() : 0);
        store(m, value);
        return true;
    }

private:
    // Waits out the monitor's delay, then decides whether the call fails.
    bool call(std::unique_lock<std::mutex>& lock, int display, std::string* why) {
        ++inProgress_;
        const auto delay = monitors_.at(std::size_t(display)).delay;
        if (delay.count() > 0) releasedChanged_.wait_for(lock, delay, [this] { return released_; });
        --inProgress_;
        StandInMonitor& m = monitors_.at(std::size_t(display));
        if (m.refuse || m.failNext > 0) {
            if (m.failNext > 0) --m.failNext;
            if (why) *why = "no answer: too many retries (DDCRC_RETRIES)";
            return false;
        }
        return true;
    }
    int valueOf(const StandInMonitor& m) const {
        if (m.valueFile.empty()) return m.value;
        int v = m.value;
        std::ifstream(m.valueFile) >> v;
        return v;
    }
    void store(StandInMonitor& m, int value) {
        m.value = value;
        if (!m.valueFile.empty()) std::ofstream(m.valueFile, std::ios::trunc) << value;
    }

    std::mutex mutex_;
    std::condition_variable releasedChanged_;
    bool released_ = false;
    int inProgress_ = 0;
    std::deque<StandInMonitor> monitors_;  // stable references for add()'s callers
};

}  // namespace duskvane::testing
