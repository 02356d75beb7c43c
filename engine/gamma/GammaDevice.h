#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/schedule/Timer.h"
#include "GammaBackend.h"
#include "RampRecipe.h"
#include "RepairPolicy.h"

namespace duskvane {

class RampRecordFile;

// The screen's gamma ramps as the brightness engine sees them: one level for the
// whole screen, spread over every output that drives a monitor, each output's ramp made
// at its own size from a recipe (and, keeping calibration, from its own start-up ramp).
//
// The device never leaves a screen dim by accident:
// - only lit outputs are written; a dark one keeps what it holds;
// - each output's start-up ramp is the one it held before the device first wrote it
//   (saved at start-up, or when the output lights up later), and every output the
//   device wrote gets it back at "Day" and at exit, even one that went dark meanwhile;
// - with a record file, what each output held before is also kept on disk, so the next
//   run (or `--reset`) can put it back after a crash;
// - while it holds a level, outputs that someone else reset get the level back at the
//   next check (repair()), and outputs that light up later get it too, unless another
//   program keeps replacing it (see RepairPolicy).
class GammaDevice {
public:
    // How often a held level is read back from the screen. The resume signal and the
    // display system's news cover the common resets; this catches the rest within 10 s,
    // with the 5 % a coarse timer may add.
    static constexpr std::uint32_t kRepairIntervalMs = 9500;

    explicit GammaDevice(std::unique_ptr<GammaBackend> backend);
    ~GammaDevice();
    GammaDevice(const GammaDevice&) = delete;
    GammaDevice& operator=(const GammaDevice&) = delete;

    // Keeps the start-up ramps in `record` from now on, and takes the start-up ramps of
    // a run that ended without putting them back from it. Call before saveStartupRamps.
    void keepRecord(std::unique_ptr<RampRecordFile> record);

    // Reads every lit output's current ramp and keeps it as that output's start-up ramp;
    // when the record of an ended run shows that the current ramp is one that run had
    // set, the ramp from before that run is kept instead.
    // An output whose ramp cannot be read, or reads back all zero, keeps the neutral
    // ramp instead: a black screen is never a display's real state.
    // Returns the first lit output's start-up ramp in the 256-entry layout (all zero
    // when there is no output at all).
    GammaRamp saveStartupRamps();

    // Holds a level made from a recipe on every lit output: each output's ramp is
    // BuildOutputRamp of the recipe asked for that output, at the output's size, on the
    // output's start-up ramp. The recipe is asked again whenever an output is written
    // anew (it lights up later, a resume), so it may differ per output. One refusing
    // output does not stop the others; true only when every lit output took its ramp.
    struct OutputId {
        std::uint64_t key;  // the backend's output key
        std::string name;
        // The monitors it shows (GammaBackend::outputMonitors), asked of the display
        // system only when a recipe needs them: RandR reads each EDID from the server.
        std::function<std::vector<MonitorIdentity>()> monitors;
    };
    using RecipeForOutput = std::function<RampRecipe(const OutputId&)>;
    bool setRecipes(RecipeForOutput recipeFor);
    // The same recipe on every output.
    bool setRecipe(const RampRecipe& recipe);

    // Holds a ready-made ramp instead: `ramp` on every lit output, resampled to each
    // output's size.
    bool setRamp(const GammaRamp& ramp);

    // Puts each output's own start-up ramp back on every output that holds a ramp of
    // ours, and stops holding a level. True when every such output took it.
    // `WhereOursShows` (at exit) leaves an output alone when it can be read back and
    // shows something else than we wrote: another program's ramp now, not ours to undo.
    enum class Restore { Everywhere, WhereOursShows };
    bool restoreStartupRamps(Restore which = Restore::Everywhere);

    // For a run that ends before it has set anything (a signal during the splash): the
    // outputs that still show a ramp of a run that ended without restoring it get the
    // ramp from before that run, as a full run's start and exit would give them. True
    // when every such output took it (and when there was none).
    bool putBackWhatAnEndedRunLeft();

    // How the last setRamp or restoreStartupRamps went: how many outputs it wrote and how
    // many took it. A write that none took left the screen as it was.
    struct WriteOutcome {
        int tried = 0;
        int taken = 0;
        bool refusedEverywhere() const { return tried > 0 && taken == 0; }
    };
    WriteOutcome lastWrite() const { return lastWrite_; }
    // The display system's reason for the last refusal, for a person; empty if unknown.
    std::string whyRefused() const { return backend_->whyRefused(); }

    // The outputs that still hold a ramp of ours (a restore they refused), by name: after
    // the exit's restore, the screens left dim for `--reset` to put back.
    std::vector<std::string> outputsHoldingOurRamp() const;

    // Reads back each lit output that holds the level and rewrites those whose ramp
    // someone else changed. Nothing when no level is held. The number rewritten.
    int repair();

    // The system woke from sleep, which may have reset the hardware's tables without the
    // display server's copy changing: writes the held level on every lit output it holds,
    // whatever the read-back says. Not counted as repairs. The number written.
    int rewriteHeldLevel();

    // `onRefusal` hears the output's name the first time in a row an output refuses a ramp.
    void setOnRefusal(std::function<void(const std::string& output)> onRefusal) { onRefusal_ = std::move(onRefusal); }

    // Handles the display system's news: outputs that lit up get their start-up ramp
    // saved and, while a level is held, the level; outputs gone are forgotten.
    void processNotifications();
    int notificationFd() const { return backend_->notificationFd(); }
    bool connectionLost() const { return backend_->connectionLost(); }

    // `timer` runs repair() every kRepairIntervalMs while a level is held and is off
    // otherwise. nullptr detaches it.
    void setRepairTimer(Timer* timer);

    // The display went away: nothing on it can be restored, so the record goes too.
    void forgetRecord();

    // Whether any output can take a ramp now.
    bool canDim() const;

    bool holdingLevel() const { return holding_; }
    bool hasStartupRamps() const { return saved_; }
    RepairPolicy& repairPolicy() { return policy_; }
    GammaBackend& backend() { return *backend_; }
    const GammaBackend& backend() const { return *backend_; }

private:
    struct OutputState {
        ChannelRamps startup;  // empty: not known (restore gives neutral)
        bool startupRead = false;  // startup is the output's own, not neutral in its place
        bool touched = false;  // holds a ramp of ours, written since its start-up ramp was saved
        ChannelRamps applied;  // what we last wrote
        ChannelRamps previous; // what we wrote before that (the record keeps both)
        bool refused = false;
    };

    bool usable(int output) const { return backend_->rampSize(output) > 0; }
    bool holdLevel();
    // What the held level is on this output.
    ChannelRamps levelFor(int output, const OutputState& state) const;
    ChannelRamps readStartup(int output, bool& read);
    void learnStartup(int output, OutputState& state);
    bool writeLevel(int output, OutputState& state);
    void syncRecord();
    // News from the display system: all of it, or only what a wait for a reply has
    // already taken off the descriptor.
    enum class News { Any, Queued };
    void handleNews(News which);
    void afterServerTraffic();
    void updateRepairTimer();
    void noteRefusal(int output, bool accepted);

    std::unique_ptr<GammaBackend> backend_;
    std::unique_ptr<RampRecordFile> record_;
    std::map<std::uint64_t, OutputState> outputs_;  // by output key
    // What the record of an ended run says each output held before it, for outputs that
    // still show a ramp that run had set; used once, at saveStartupRamps.
    std::map<std::uint64_t, std::pair<ChannelRamps, std::vector<ChannelRamps>>> recovered_;
    // The held level: a recipe per output, or, without one, a ready-made ramp.
    RecipeForOutput recipeFor_;
    GammaRamp level_{};
    bool holding_ = false;
    bool saved_ = false;
    bool handlingNews_ = false;
    Timer* repairTimer_ = nullptr;
    WriteOutcome lastWrite_;
    RepairPolicy policy_;
    std::function<void(const std::string&)> onRefusal_;
};

// The line for a run that ends with outputs still holding its ramp (a display that
// refused the start-up ramp): names them, the display's reason when known, and how to get
// the ramp back later.
std::string LeftDimLine(const std::vector<std::string>& outputs, const std::string& why);

// The backend for the running display system: GDI on Windows; the compositor's gamma
// control on Wayland; RandR under X11 outside a Wayland session; otherwise an in-memory
// one without outputs (after one line on standard error, and `whyNotDimming` says why).
std::unique_ptr<GammaBackend> OpenPlatformGammaBackend(std::string* whyNotDimming = nullptr);

}  // namespace duskvane
