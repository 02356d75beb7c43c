#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BacklightRecord.h"
#include "BacklightWriter.h"
#include "LightSplit.h"
#include "engine/schedule/Timer.h"

namespace duskvane {

// One backlight under the dial, with the rules that keep the person at the keyboard in
// charge of it:
// - the backlight follows the level: a write for each level that changes its value, at
//   once, but never more than one in kPaceMs (a held editor, a series of --level); the
//   last value asked is always written, at the end of that time;
// - a value it shows that is not ours (the keys, the desktop's slider) is never undone:
//   it stays, the colours keep their share, and it stands for this run's start-up light
//   from then on (scaled to neutral, so the fade goes on from it without a jump);
// - after a resume our value is written once more; a crash record keeps the start-up
//   value so that the next start or --reset gives it back;
// - Day, exit and --reset give the start-up value back only where the backlight still
//   shows ours;
// - a writer that fails is named once (onFailure) and from then on the colours do all
//   the dimming there is left to do.
class BacklightKeeper {
public:
    static constexpr std::uint32_t kPaceMs = 50;

    // `pace` is the keeper's own timer for spacing writes (its interval is set here).
    BacklightKeeper(std::unique_ptr<BacklightWriter> writer, Timer& pace, int floorPercent = kDefaultFloorPercent);
    ~BacklightKeeper();
    BacklightKeeper(const BacklightKeeper&) = delete;
    BacklightKeeper& operator=(const BacklightKeeper&) = delete;

    // Keeps the start-up value in `record` (shared by the run's keepers) from now on.
    void keepRecord(BacklightRecordFile* record) { record_ = record; }
    // Told once, with a line naming the writer and why, when the writer fails (by then
    // colourFactor() is the colours' whole share). Without one the line is logged.
    void setOnFailure(std::function<void(const std::string&)> onFailure) { onFailure_ = std::move(onFailure); }

    // Reads the start-up value. When `leftBehind` (a record of a run that ended) shows
    // that the backlight still holds a value that run wrote, the value from before that
    // run is the start-up value instead, and this run gives it back in its place.
    // False when the backlight cannot be read (failed()).
    bool start(const std::optional<BacklightRecord>& leftBehind = std::nullopt);

    // Takes the backlight to `level`'s share of the light. Returns the factor the colour
    // table applies with it (all of the level's share once the writer has failed).
    double follow(int level);

    // Reads the backlight back: a value that is not ours is a person's and is adopted
    // (see above). True when one was found. Nothing while nothing of ours shows.
    bool check();

    // The system woke from sleep, which may have reset the backlight: writes our value
    // once more, whatever the backlight shows.
    void resumed();

    // Day, exit: the start-up value back where the backlight still shows ours (or cannot
    // be read back), and nothing held any more; the next follow() reads the start-up
    // value afresh. False when the writer refused (the record then stays for --reset).
    bool restore();

    // The floor from now on (FloorPercent of the range); the next follow() goes by it.
    void setFloorPercent(int percent);

    double colourFactor() const { return colourFactor_; }
    const LightSplit& split() const { return split_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    // Whether the backlight shows a value of ours now.
    bool holding() const { return holding_; }
    // The start-up value as it would be given back, and the writer's range.
    std::int64_t startupValue() const;
    std::int64_t max() const { return max_; }
    std::int64_t floor() const { return floor_; }
    // What the backlight showed at the last read or write.
    std::int64_t shown() const { return known_; }
    BacklightWriter& writer() { return *writer_; }
    const BacklightWriter& writer() const { return *writer_; }

private:
    bool readStartup();
    void ask(std::int64_t value);
    bool writeNow(std::int64_t value);
    void paceTick();
    bool ours(std::int64_t value) const;
    void keepInRecord();
    void forgetInRecord();
    void fail(const std::string& why);
    double fallbackFactor() const;

    std::unique_ptr<BacklightWriter> writer_;
    Timer& pace_;
    int floorPercent_;
    std::int64_t max_ = 0;
    std::int64_t floor_ = 0;
    double startup_ = 0;        // the light at neutral, on the writer's scale
    bool started_ = false;
    bool fresh_ = false;        // the start-up value is read again before the next write
    int level_ = 128;           // the level asked last
    int splitLevel_ = 128;      // the level split_ was made for
    LightSplit split_{};
    double colourFactor_ = 1.0;
    bool holding_ = false;
    std::int64_t known_ = 0;    // what the backlight showed at the last read or write
    std::optional<std::int64_t> pending_;
    std::optional<std::int64_t> lastAsked_;
    // What the backlight may show of ours: what it showed before our last write, that
    // write, and the write's read-back where it differs.
    std::vector<std::int64_t> ours_;
    bool failed_ = false;
    std::string failure_;
    std::function<void(const std::string&)> onFailure_;
    BacklightRecordFile* record_ = nullptr;
};

// --reset's part: what a run that ended left on a backlight, given back through
// `writer` when the backlight still shows a value that run wrote.
enum class LeftBehindOutcome { Restored, PersonsValueKept, Failed };
LeftBehindOutcome RestoreLeftBehind(BacklightWriter& writer, const RecordedBacklight& entry, std::string* why = nullptr);

}  // namespace duskvane
