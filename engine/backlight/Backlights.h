#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BacklightChoice.h"
#include "BacklightKeeper.h"
#include "BacklightRecord.h"
#include "engine/gamma/MonitorIdentity.h"
#include "engine/schedule/Timer.h"

namespace duskvane {

// How the platform's backlights are reached; the program gives the real ways, tests
// give stand-ins.
struct BacklightServices {
    // Chooses the way the backlight is written (ChooseBacklightWriters).
    std::function<BacklightChoice()> choose;
    // Opens the way a crash record names (OpenBacklightWriter).
    std::function<std::unique_ptr<BacklightWriter>(const std::string& key, std::string* why)> open;
    // This display's crash record (BacklightRecordFile::ForDisplay); nullptr keeps none.
    std::function<std::unique_ptr<BacklightRecordFile>()> record;
    // A stopped timer of `interval` ms.
    std::function<std::unique_ptr<Timer>(std::uint32_t interval)> timers;
    // Says a line once, on standard error and in the window: a way that refused, a writer
    // that failed.
    std::function<void(const std::string& line)> say;
    // Whether a crash record's writer is another's to give back (a monitor over DDC/CI,
    // slow, given back by MonitorBacklights on its own thread): such an entry is only
    // kept in the record here. Unset: every entry is ours.
    std::function<bool(const std::string& key)> othersKey;
};

// How the status's note begins when the backlight takes no part though asked to.
inline constexpr const char* kBacklightNotUsed = "backlight not used: ";

// The backlight's part in what the screen shows now, for the status.
struct BacklightShare {
    std::optional<int> backlightPercent;  // its value, in per cent of its range
    std::optional<int> coloursPercent;    // the colour table's factor beside it, in per cent
    // Backlight first but no backlight in use: why ("backlight not used: ..."). A
    // backlight without colours (no gamma here): that the colours cannot go lower.
    std::string note;
    friend bool operator==(const BacklightShare&, const BacklightShare&) = default;
};

// The backlights under the dial, with backlight first on: the writers chosen at start,
// one BacklightKeeper each, and which screen each one lights.
//
// A backlight takes part only where its light shows: the computer's own panel drives the
// outputs PanelOutputs finds, and its colour factor becomes their recipes' light factor
// while every other output gets the plain level. A panel whose output is not lit (a
// closed lid, an external monitor only) is given its start-up value back and left out, so
// no screen is dimmed twice. A monitor's own brightness (KDE Plasma 6 lists it) is not
// matched to the output that shows a monitor of its model, and its colour factor becomes
// that output's. Where no output takes a ramp (KDE Plasma on Wayland), every backlight
// dims by itself, down to its floor.
class Backlights {
public:
    // How often a held backlight is read back for a person's change (the ramps' check).
    static constexpr std::uint32_t kCheckIntervalMs = 9500;

    // Chooses the writers and says each way that refused; gives back what a run that
    // ended left on a backlight this run does not drive; starts a keeper per writer,
    // each taking its start-up value from the crash record where that run left ours.
    Backlights(const BacklightServices& services, int floorPercent);
    ~Backlights();
    Backlights(const Backlights&) = delete;
    Backlights& operator=(const Backlights&) = delete;

    // Told when the backlight's part changed between level changes: a person's value was
    // adopted, or a writer failed. After a failure (`coloursChanged`) the colours take over
    // at once, so whoever holds the level makes its recipes again (lightFactors).
    void setOnChanged(std::function<void(bool coloursChanged)> onChanged) { onChanged_ = std::move(onChanged); }
    void setFloorPercent(int percent);
    // From now on a failure is only logged (the window can show nothing any more).
    void sayNothingMore() { say_ = nullptr; }

    // Takes each backlight that takes part to `level`'s share of the light. `litOutputs`
    // are the display system's lit outputs by name; `colours` whether any takes a ramp.
    // `outputLevels` gives the level of an output that shows another than `level` (its
    // monitor's offset): a backlight follows the level of the screen it lights.
    // A separate monitor's writer (KDE Plasma 6 drives it) lights the one lit output that
    // shows a monitor of its model, by `monitorsOf` (the monitors an output shows).
    void follow(int level, const std::vector<std::string>& litOutputs, bool colours,
                const std::map<std::string, int>& outputLevels = {},
                const std::function<std::vector<MonitorIdentity>(const std::string& output)>& monitorsOf = {});
    // The light factor of each output a backlight lights, by output name: the colours' share
    // beside its backlight. Outputs not listed get the plain level.
    std::map<std::string, double> lightFactors() const;

    // The check timer's work: a person's change is adopted (BacklightKeeper::check).
    void check();
    // The system woke from sleep: our values once more.
    void resumed();
    // Day, exit, a lost display: start-up values back where ours still show. False when
    // a writer refused (the record then stays for --reset).
    bool restore();

    BacklightShare share() const;
    // The backlight lighting `output` and its part, for the status; nullopt where no
    // backlight takes part for it.
    struct OutputLight {
        int backlightPercent = 0;  // of its range
        double colourFactor = 1.0;
        std::string name;          // the way it is driven ("logind (intel_backlight)")
    };
    std::optional<OutputLight> lightOf(const std::string& output) const;
    // Why no backlight takes part for a built-in panel's output: empty where one does.
    std::string whyNotForPanel() const;
    // Whether a backlight takes part now.
    bool driving() const;
    std::vector<const BacklightKeeper*> keepers() const;
    // The crash record the keepers write, shared with MonitorBacklights, which may outlive
    // this; may be null.
    const std::shared_ptr<BacklightRecordFile>& record() const { return record_; }
    // What the record of a run that ended said when this run started.
    const std::optional<BacklightRecord>& leftBehind() const { return leftBehind_; }

    // With backlight first off, a start only gives back what a run that ended left on a
    // backlight (its crash record), through the way that run used; nothing else is touched.
    // What it left on another's writer (othersKey) stays in the record, which is handed
    // back with what that run left, for the other to give back; nullopt when there is none.
    struct LeftToOthers {
        std::shared_ptr<BacklightRecordFile> record;
        BacklightRecord left;
    };
    static std::optional<LeftToOthers> PutBackWhatAnEndedRunLeft(const BacklightServices& services);

private:
    struct Entry {
        std::unique_ptr<Timer> pace;  // before the keeper, which holds it
        std::unique_ptr<BacklightKeeper> keeper;
        std::vector<std::string> outputs;  // the outputs its light shows on
        bool takesPart = false;
        std::string whyNot;  // when it does not
    };

    void updateCheckTimer();
    void keeperFailed(const std::string& line);

    std::function<void(const std::string&)> say_;
    std::shared_ptr<BacklightRecordFile> record_;  // before the keepers, which write it
    std::optional<BacklightRecord> leftBehind_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unique_ptr<Timer> checkTimer_;
    std::string whyNone_;
    bool colours_ = true;
    bool held_ = false;  // a level is held (follow) rather than the start-up light (restore)
    bool inFollow_ = false;
    std::function<void(bool)> onChanged_;
};

}  // namespace duskvane
