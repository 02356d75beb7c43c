#include "BacklightKeeper.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

Q_LOGGING_CATEGORY(lcBacklight, "duskvane.backlight")

namespace duskvane {

namespace {

bool Within(std::int64_t a, std::int64_t b, std::int64_t slack) { return std::llabs(a - b) <= slack; }

bool Shows(const std::vector<std::int64_t>& values, std::int64_t value, std::int64_t slack) {
    return std::any_of(values.begin(), values.end(), [&](std::int64_t v) { return Within(v, value, slack); });
}

}  // namespace

BacklightKeeper::BacklightKeeper(std::unique_ptr<BacklightWriter> writer, Timer& pace, int floorPercent)
    : writer_(std::move(writer)), pace_(pace), floorPercent_(floorPercent) {
    pace_.setEnabled(false);
    pace_.setInterval(kPaceMs);
    pace_.setOnTimer([this] { paceTick(); });
}

BacklightKeeper::~BacklightKeeper() {
    pace_.setOnTimer(nullptr);
    pace_.setEnabled(false);
}

std::int64_t BacklightKeeper::startupValue() const {
    return std::clamp<std::int64_t>(std::llround(startup_), 0, max_);
}

bool BacklightKeeper::start(const std::optional<BacklightRecord>& leftBehind) {
    if (!readStartup()) return false;
    started_ = true;
    const RecordedBacklight* entry = nullptr;
    if (leftBehind)
        for (const auto& backlight : leftBehind->backlights)
            if (backlight.writer == writer_->key()) entry = &backlight;
    // The value a killed run left is not the start-up light: the one before it is.
    if (entry && entry->max == max_ && Shows(entry->recent, known_, writer_->readBackSlack())) {
        startup_ = double(entry->startup);
        holding_ = true;
        ours_ = {known_};
        lastAsked_ = known_;
        qCInfo(lcBacklight, "%s still shows %lld, set by a run that ended; its start-up value %lld comes back at the end",
               writer_->name().c_str(), static_cast<long long>(known_), static_cast<long long>(entry->startup));
        keepInRecord();
    } else {
        forgetInRecord();
    }
    return true;
}

bool BacklightKeeper::readStartup() {
    const auto now = writer_->read();
    if (!now) {
        fail(writer_->why());
        return false;
    }
    max_ = now->max;
    floor_ = BacklightFloor(floorPercent_, max_);
    startup_ = double(now->value);
    known_ = now->value;
    fresh_ = false;
    return true;
}

double BacklightKeeper::follow(int level) {
    level_ = level;
    if (!failed_) {
        if (!started_)
            start();
        else if (fresh_)
            readStartup();
        else
            check();
    }
    if (failed_) {
        colourFactor_ = fallbackFactor();
        return colourFactor_;
    }
    split_ = SplitLight(level, startup_, floor_, max_);
    splitLevel_ = level;
    colourFactor_ = split_.colourFactor;
    ask(split_.backlight);
    if (failed_) colourFactor_ = fallbackFactor();
    return colourFactor_;
}

bool BacklightKeeper::check() {
    if (failed_ || !holding_) return false;
    const auto now = writer_->read();
    if (!now) {
        fail(writer_->why());
        return false;
    }
    known_ = now->value;
    if (ours(now->value)) return false;
    // A person's value: kept, and from now on the light the level in force stands for.
    // A value below the floor lowers the floor with it, or the next step would undo it.
    startup_ = double(now->value) / LightShare(splitLevel_);
    floor_ = std::min(floor_, now->value);
    holding_ = false;
    pending_.reset();
    pace_.setEnabled(false);
    ours_.clear();
    lastAsked_.reset();
    forgetInRecord();
    qCInfo(lcBacklight, "%s was set to %lld by someone else; that is kept", writer_->name().c_str(),
           static_cast<long long>(now->value));
    return true;
}

void BacklightKeeper::resumed() {
    if (failed_ || !holding_ || !lastAsked_) return;
    const std::int64_t value = pending_.value_or(*lastAsked_);
    pending_.reset();
    writeNow(value);
}

bool BacklightKeeper::restore() {
    pending_.reset();
    pace_.setEnabled(false);
    fresh_ = true;
    if (!holding_) {
        forgetInRecord();
        return true;
    }
    const auto now = writer_->read();
    if (now && !ours(now->value)) {
        qCInfo(lcBacklight, "%s shows %lld, set by someone else; that is kept", writer_->name().c_str(),
               static_cast<long long>(now->value));
    } else if (!writer_->write(startupValue())) {
        fail(writer_->why());
        return false;
    } else {
        known_ = startupValue();
    }
    holding_ = false;
    ours_.clear();
    lastAsked_.reset();
    forgetInRecord();
    return true;
}

void BacklightKeeper::setFloorPercent(int percent) {
    floorPercent_ = percent;
    if (max_ > 0) floor_ = BacklightFloor(floorPercent_, max_);
}

void BacklightKeeper::ask(std::int64_t value) {
    if (pace_.running()) {
        pending_ = value;
        return;
    }
    if (value == known_) return;
    if (!writeNow(value)) return;
    try {
        pace_.setEnabled(true);
    } catch (const EOutOfResources&) {
        // Without a timer each write goes out at once: more writes, none lost.
    }
}

void BacklightKeeper::paceTick() {
    const auto value = pending_;
    pending_.reset();
    if (failed_ || !value || *value == known_) {
        pace_.setEnabled(false);
        return;
    }
    // The timer runs on: the next write waits its turn again.
    writeNow(*value);
}

bool BacklightKeeper::writeNow(std::int64_t value) {
    // Ours from now on: what the backlight shows before this write (should it not take)
    // and the value written. The record first: a crash between the two leaves a record
    // that knows both.
    ours_.clear();
    if (holding_) ours_.push_back(known_);
    ours_.push_back(value);
    lastAsked_ = value;
    holding_ = true;
    keepInRecord();
    if (!writer_->write(value)) {
        fail(writer_->why());
        return false;
    }
    known_ = value;
    // What the way shows for our value may differ from it (a rounded scale); that too is ours.
    if (const auto back = writer_->read(); back && back->value != value) {
        ours_.push_back(back->value);
        known_ = back->value;
        keepInRecord();
    }
    return true;
}

bool BacklightKeeper::ours(std::int64_t value) const { return Shows(ours_, value, writer_->readBackSlack()); }

void BacklightKeeper::keepInRecord() {
    if (record_) record_->keep({writer_->key(), startupValue(), max_, ours_});
}

void BacklightKeeper::forgetInRecord() {
    if (record_) record_->forget(writer_->key());
}

void BacklightKeeper::fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    failure_ = writer_->name() + ": " + why;
    pending_.reset();
    pace_.setEnabled(false);
    // The colours take over at once, also when the failure comes between level changes.
    colourFactor_ = fallbackFactor();
    if (onFailure_)
        onFailure_(failure_);
    else
        qCWarning(lcBacklight, "%s; the colours do all the dimming from now on", failure_.c_str());
}

double BacklightKeeper::fallbackFactor() const {
    // The backlight stays where it was last seen; the colours give what it does not.
    const double share = LightShare(level_);
    const std::int64_t stuck = holding_ ? known_ : startupValue();
    if (stuck <= 0 || startup_ <= 0) return share;
    const double factor = share * startup_ / double(stuck);
    return level_ <= 128 ? std::min(factor, 1.0) : factor;
}

LeftBehindOutcome RestoreLeftBehind(BacklightWriter& writer, const RecordedBacklight& entry, std::string* why) {
    const auto now = writer.read();
    if (now && (now->max != entry.max || !Shows(entry.recent, now->value, writer.readBackSlack())))
        return LeftBehindOutcome::PersonsValueKept;
    if (writer.write(entry.startup)) return LeftBehindOutcome::Restored;
    if (why) *why = writer.name() + ": " + writer.why();
    return LeftBehindOutcome::Failed;
}

}  // namespace duskvane
