#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallThread.h"
#include "MonitorChoice.h"
#include "MonitorDiscovery.h"
#include "MonitorKeeper.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/gamma/GammaBackend.h"
#include "engine/schedule/Timer.h"

namespace duskvane {

// How external monitors' own brightness is reached; the program gives the real ways,
// tests a stand-in library.
struct MonitorServices {
    // Finds the monitors (ChooseMonitorBacklights): slow, run on a thread of its own.
    std::function<MonitorChoice()> choose;
    // A stopped timer of `interval` ms.
    std::function<std::unique_ptr<Timer>(std::uint32_t interval)> timers;
    // Says a line once, on standard error and in the window (a monitor left to the colours).
    std::function<void(const std::string& line)> say;
    // How the threads' answers come back (tests collect them in virtual time).
    CallThread::Delivery delivery = CallThread::Delivery::Posted;
};

// External monitors' own brightness under the dial, with backlight first on, beside the
// laptop's backlight (Backlights): the monitors are looked for on a thread at start, and
// each one found gets a MonitorKeeper. A monitor is matched to the output that shows it
// by its EDID (OutputsShowing), so its own brightness follows the level of that output
// (the dial's plus the monitor's offset) and the output's colours give the rest: the
// keeper's colour factor is that output's light factor. A monitor no lit output shows
// gets its start-up value back and is left alone; one that fails three calls in a row is
// named once and left to its colours. Where no output takes a ramp, every monitor follows
// the dial by itself.
class MonitorBacklights {
public:
    // How often a held monitor is read back for a person's change.
    static constexpr std::uint32_t kCheckIntervalMs = 9500;

    // Starts looking for monitors. `record` (shared with the backlights, may be null)
    // keeps each monitor's start-up value; `leftBehind` is what a run that ended left
    // (the backlights keep in the record what it left on a monitor not found now).
    // With `putBackOnly` (backlight first off) only the monitors a run that ended left
    // dimmed are taken, given their start-up value back where they still show that run's,
    // and left alone; follow() does nothing then.
    MonitorBacklights(MonitorServices services, int floorPercent, std::shared_ptr<BacklightRecordFile> record,
                      std::optional<BacklightRecord> leftBehind, bool putBackOnly = false);
    ~MonitorBacklights();
    MonitorBacklights(const MonitorBacklights&) = delete;
    MonitorBacklights& operator=(const MonitorBacklights&) = delete;

    // Told when the light factors changed without a follow(): the monitors were found, a
    // monitor's start-up value came in, one failed, a person's value was kept. Whoever
    // holds the level calls follow() again and makes its recipes anew.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // The record to keep start-up values in from now on (the backlights' of a new start).
    void keepRecord(std::shared_ptr<BacklightRecordFile> record);
    // From now on a failure is only logged.
    void sayNothingMore() { services_.say = nullptr; }

    // Takes each monitor a lit output of `backend` shows to that output's level:
    // `outputLevels` where it has one, else `level`. `colours`: whether any output takes
    // a ramp.
    void follow(int level, const GammaBackend& backend, bool colours, const std::map<std::string, int>& outputLevels);
    // The light factor of each output a monitor's own brightness lights, by output name.
    std::map<std::string, double> lightFactors() const;

    void check();
    void resumed();
    // Day, exit: start-up values back where the monitors still show ours.
    void restore();
    // Waits, at most `within`, for the search and every monitor's answers (the end of a
    // run, after restore()); true when everything was answered.
    bool finish(std::chrono::milliseconds within);

    // For the status: the monitor lighting `output`, and its part.
    struct OutputLight {
        int percent = 0;      // its own brightness, in per cent of its range
        double colourFactor = 1.0;
        std::string name;     // "DELL U2415 (DP-1) over DDC/CI"
    };
    std::optional<OutputLight> lightOf(const std::string& output) const;
    // Why the monitor an output shows is not driven: still looking, no library, no answer
    // on DDC/CI, left to KDE Plasma, failed. Empty where one drives it.
    std::string whyNot(const std::string& output, const std::vector<MonitorIdentity>& shown) const;
    bool searching() const { return !discovered_; }
    // Whether a monitor found is matched to `output` (driven, waited for, or failed).
    bool drives(const std::string& output) const;
    std::vector<const MonitorKeeper*> keepers() const;

private:
    struct Entry {
        MonitorIdentity identity;
        std::unique_ptr<Timer> pace;  // before the keeper, which holds it
        std::unique_ptr<MonitorKeeper> keeper;
        std::string output;  // the lit output that shows it; empty: none
    };

    void found(MonitorChoice choice);
    void updateCheckTimer();
    void notify();

    MonitorServices services_;
    int floorPercent_;
    std::shared_ptr<BacklightRecordFile> record_;
    std::optional<BacklightRecord> leftBehind_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::string> passedOver_;
    std::string whyNone_;
    bool putBackOnly_ = false;
    bool discovered_ = false;
    bool held_ = false;
    bool inFollow_ = false;
    std::unique_ptr<Timer> checkTimer_;
    std::function<void()> onChanged_;
    // Last: its thread is joined before anything above goes.
    std::unique_ptr<MonitorDiscovery> discovery_;
};

}  // namespace duskvane
