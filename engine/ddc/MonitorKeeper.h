#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallThread.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/backlight/BacklightWriter.h"
#include "engine/backlight/LightSplit.h"
#include "engine/schedule/Timer.h"

namespace duskvane {

// SplitLight for a monitor's own brightness: the backlight's value moves in whole per
// cents of its range (so a range finer than 0-100 costs no more writes), rounded up as
// SplitLight rounds, never above the start-up value while dimming; the colours give the
// exact rest.
LightSplit SplitLightInPerCents(int level, double startup, std::int64_t floor, std::int64_t max);

// One external monitor's own brightness under the dial: BacklightKeeper's promises (the
// backlight follows the level, a person's change is kept, the start-up value comes back
// where ours still shows, a crash record), for a monitor that is slow to answer and may
// wear out from writes. Every call to the monitor runs on a thread of the keeper's own
// (CallThread): the owner's calls return at once and the results come back as events.
// - A value is written only when it changes the monitor's (whole per cents, above), at
//   most one write each kPaceMs; the last value asked is always written. A write is read
//   back once. A night's fade costs about 50 writes.
// - Until the monitor's start-up value is in, the colours do all the dimming;
//   onChange tells when that changes (the owner asks follow() again).
// - A monitor that fails kFailuresInARow calls in a row (one that answered in between
//   starts the count afresh) is left to the colours for the rest of the run: told once
//   through onFailure, and onChange.
class MonitorKeeper {
public:
    static constexpr std::uint32_t kPaceMs = 2000;
    static constexpr int kFailuresInARow = 3;

    // `pace` is the keeper's own timer for spacing writes. Made on the owner's thread.
    MonitorKeeper(std::unique_ptr<BacklightWriter> writer, Timer& pace, int floorPercent = kDefaultFloorPercent,
                  CallThread::Delivery delivery = CallThread::Delivery::Posted);
    ~MonitorKeeper();
    MonitorKeeper(const MonitorKeeper&) = delete;
    MonitorKeeper& operator=(const MonitorKeeper&) = delete;

    void keepRecord(BacklightRecordFile* record) { record_ = record; }
    // A line naming the monitor and why, once, when it is left to the colours.
    void setOnFailure(std::function<void(const std::string&)> onFailure) { onFailure_ = std::move(onFailure); }
    // The colour factor changed without a follow(): ask follow() again for the new one.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Asks for the start-up value. When `leftBehind` (the record of a run that ended)
    // shows that the monitor still holds a value that run wrote, the value from before
    // that run is the start-up value instead, and is given back in its place.
    void start(const std::optional<BacklightRecord>& leftBehind = std::nullopt);

    // Takes the monitor to `level`'s share of the light and returns, at once, the factor
    // the colour table applies with it.
    double follow(int level);

    // Reads the monitor back: a value that is not ours is a person's and is kept (as
    // BacklightKeeper keeps it). Nothing while nothing of ours shows or a call is out.
    void check();

    // The system woke from sleep: our value is written once more, one pace from now
    // (a monitor may take a moment to answer after waking).
    void resumed();

    // Day, exit: the start-up value back where the monitor still shows ours (or cannot
    // be read), and nothing held any more; the next follow() asks for the start-up value
    // afresh. Runs behind what the monitor was given already.
    void restore();

    // Waits, at most `within`, for the monitor to answer all it was given, and takes the
    // answers in; true when it did. For the end of a run (after restore()).
    bool finish(std::chrono::milliseconds within);

    // Whether the start-up value is in.
    bool ready() const { return phase_ == Phase::Ready; }
    double colourFactor() const { return colourFactor_; }
    const LightSplit& split() const { return split_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    bool holding() const { return holding_; }
    std::int64_t startupValue() const;
    std::int64_t max() const { return max_; }
    std::int64_t floor() const { return floor_; }
    const std::string& name() const { return name_; }
    const std::string& key() const { return key_; }

private:
    enum class Phase { Idle, Starting, Ready };
    struct Answer {
        bool ok = false;
        std::optional<BacklightValue> value;
        std::string why;
    };

    void read(std::function<void(const Answer&)> then);
    void onStartup(const Answer& answer);
    void apply();
    void want(std::int64_t value);
    void pump();
    void send(std::int64_t value);
    void onWritten(std::int64_t value, const Answer& write, const Answer& back);
    void onChecked(const Answer& answer);
    void onRestored(const Answer& answer, bool kept);
    void paceTick();
    void restartPace();
    void stopPace();
    bool ours(std::int64_t value) const;
    void keepInRecord();
    void forgetInRecord();
    void succeeded() { failuresInARow_ = 0; }
    void failedCall(const std::string& why);
    double fallbackFactor() const;
    void changed();

    Timer& pace_;
    const int floorPercent_;
    const std::string name_, key_;
    const std::int64_t slack_;
    Phase phase_ = Phase::Idle;
    std::optional<BacklightRecord> leftBehind_;
    std::int64_t max_ = 0;
    std::int64_t floor_ = 0;
    double startup_ = 0;         // the light at neutral, on the monitor's scale
    int level_ = 128;            // the level asked last
    bool asked_ = false;         // a level was asked since the start or the last restore
    int splitLevel_ = 128;       // the level split_ was made for
    LightSplit split_{};
    double colourFactor_ = 1.0;
    bool holding_ = false;
    std::int64_t known_ = 0;     // what the monitor showed at the last read or write
    std::optional<std::int64_t> pending_;    // a value waiting for its turn
    std::optional<std::int64_t> lastAsked_;  // the last value sent
    std::vector<std::int64_t> ours_;         // what the monitor may show of ours
    bool paceElapsed_ = false;   // a tick came while a call was out
    bool rewrite_ = false;       // the next write goes out even if the monitor shows it
    bool restoring_ = false;
    bool followedWhileRestoring_ = false;
    int callsOut_ = 0;
    int failuresInARow_ = 0;
    bool failed_ = false;
    std::string failure_;
    std::function<void(const std::string&)> onFailure_;
    std::function<void()> onChange_;
    BacklightRecordFile* record_ = nullptr;
    // Used on the thread only; it goes after the thread is joined.
    std::unique_ptr<BacklightWriter> writer_;
    // Last: its thread is joined before anything above goes.
    CallThread thread_;
};

}  // namespace duskvane
