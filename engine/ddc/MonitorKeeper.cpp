#include "MonitorKeeper.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

Q_LOGGING_CATEGORY(lcMonitor, "duskvane.ddc")

namespace duskvane {

namespace {

bool Shows(const std::vector<std::int64_t>& values, std::int64_t value, std::int64_t slack) {
    return std::any_of(values.begin(), values.end(), [&](std::int64_t v) { return std::llabs(v - value) <= slack; });
}

constexpr int kPerCent = 100;

}  // namespace

LightSplit SplitLightInPerCents(int level, double startup, std::int64_t floor, std::int64_t max) {
    LightSplit split = SplitLight(level, startup, floor, max);
    if (max <= kPerCent || split.backlight <= 0) return split;  // every value is a whole per cent already
    // Up to the lowest whole per cent at or above it (a per cent's value is rounded up
    // too), but while dimming never past the start-up value.
    const std::int64_t perCent = (split.backlight - 1) * kPerCent / max + 1;
    std::int64_t value = std::min(max, (perCent * max + kPerCent - 1) / kPerCent);
    const auto startupValue = static_cast<std::int64_t>(std::ceil(startup - 1e-6));
    if (split.backlight <= startupValue) value = std::min(value, startupValue);
    if (value == split.backlight) return split;
    double factor = LightShare(level) * startup / double(value);
    if (level <= 128) factor = std::min(factor, 1.0);
    return {value, factor};
}

MonitorKeeper::MonitorKeeper(std::unique_ptr<BacklightWriter> writer, Timer& pace, int floorPercent,
                             CallThread::Delivery delivery)
    : pace_(pace),
      floorPercent_(floorPercent),
      name_(writer->name()),
      key_(writer->key()),
      slack_(writer->readBackSlack()),
      writer_(std::move(writer)),
      thread_(delivery) {
    pace_.setEnabled(false);
    pace_.setInterval(kPaceMs);
    pace_.setOnTimer([this] { paceTick(); });
}

MonitorKeeper::~MonitorKeeper() {
    pace_.setOnTimer(nullptr);
    pace_.setEnabled(false);
}

std::int64_t MonitorKeeper::startupValue() const { return std::clamp<std::int64_t>(std::llround(startup_), 0, max_); }

void MonitorKeeper::read(std::function<void(const Answer&)> then) {
    ++callsOut_;
    thread_.run([this, writer = writer_.get(), then = std::move(then)]() -> CallThread::Completion {
        Answer answer;
        answer.value = writer->read();
        answer.ok = answer.value.has_value();
        if (!answer.ok) answer.why = writer->why();
        return [this, then, answer] {
            --callsOut_;
            then(answer);
        };
    });
}

void MonitorKeeper::start(const std::optional<BacklightRecord>& leftBehind) {
    if (failed_ || phase_ == Phase::Starting) return;
    phase_ = Phase::Starting;
    leftBehind_ = leftBehind;
    read([this](const Answer& answer) { onStartup(answer); });
}

void MonitorKeeper::onStartup(const Answer& answer) {
    if (!answer.ok) {
        // Asked again at the next follow(), until the monitor has failed too often.
        phase_ = Phase::Idle;
        failedCall(answer.why);
        return;
    }
    succeeded();
    max_ = answer.value->max;
    floor_ = BacklightFloor(floorPercent_, max_);
    startup_ = double(answer.value->value);
    known_ = answer.value->value;
    phase_ = Phase::Ready;
    const RecordedBacklight* entry = nullptr;
    if (leftBehind_)
        for (const auto& backlight : leftBehind_->backlights)
            if (backlight.writer == key_) entry = &backlight;
    // The value a killed run left is not the start-up light: the one before it is.
    if (entry && entry->max == max_ && Shows(entry->recent, known_, slack_)) {
        startup_ = double(entry->startup);
        holding_ = true;
        ours_ = {known_};
        lastAsked_ = known_;
        qCInfo(lcMonitor, "%s still shows %lld, set by a run that ended; its start-up value %lld comes back at the end",
               name_.c_str(), static_cast<long long>(known_), static_cast<long long>(entry->startup));
        keepInRecord();
    } else {
        forgetInRecord();
    }
    leftBehind_.reset();
    // Only a level asked since the last restore is held; Day waits for the next one.
    if (asked_) apply();
    changed();
}

double MonitorKeeper::follow(int level) {
    level_ = level;
    asked_ = true;
    if (failed_) {
        colourFactor_ = fallbackFactor();
        return colourFactor_;
    }
    if (restoring_) followedWhileRestoring_ = true;
    if (phase_ == Phase::Idle && !restoring_) start();
    if (phase_ != Phase::Ready || restoring_) {
        // The monitor's value is not in (yet, or again after Day): the colours do it all.
        colourFactor_ = LightShare(level);
        return colourFactor_;
    }
    apply();
    return colourFactor_;
}

void MonitorKeeper::apply() {
    split_ = SplitLightInPerCents(level_, startup_, floor_, max_);
    splitLevel_ = level_;
    colourFactor_ = split_.colourFactor;
    want(split_.backlight);
}

void MonitorKeeper::want(std::int64_t value) {
    pending_ = value;
    pump();
}

void MonitorKeeper::pump() {
    if (failed_ || phase_ != Phase::Ready || restoring_ || callsOut_ > 0 || !pending_) return;
    if (*pending_ == known_ && !rewrite_) {
        pending_.reset();  // the monitor shows it already
        return;
    }
    if (pace_.running() && !paceElapsed_) return;  // its turn comes at the next tick
    send(*pending_);
}

void MonitorKeeper::send(std::int64_t value) {
    pending_.reset();
    rewrite_ = false;
    // Ours from now on: what the monitor shows before this write (should it not take)
    // and the value written. The record first: a crash between the two leaves a record
    // that knows both.
    ours_.clear();
    if (holding_) ours_.push_back(known_);
    ours_.push_back(value);
    lastAsked_ = value;
    holding_ = true;
    keepInRecord();
    restartPace();
    ++callsOut_;
    thread_.run([this, writer = writer_.get(), value]() -> CallThread::Completion {
        Answer write, back;
        write.ok = writer->write(value);
        if (!write.ok) {
            write.why = writer->why();
        } else {
            back.value = writer->read();
            back.ok = back.value.has_value();
            if (!back.ok) back.why = writer->why();
        }
        return [this, value, write, back] {
            --callsOut_;
            onWritten(value, write, back);
        };
    });
}

void MonitorKeeper::onWritten(std::int64_t value, const Answer& write, const Answer& back) {
    if (!write.ok) {
        failedCall(write.why);
        // Tried again at its turn, unless a newer value waits already.
        if (!failed_ && !pending_) pending_ = value;
        pump();
        return;
    }
    succeeded();
    known_ = value;
    if (back.ok) {
        known_ = back.value->value;
        // What the monitor shows for our value may differ from it; that too is ours.
        if (known_ != value && !Shows(ours_, known_, slack_)) {
            ours_.push_back(known_);
            keepInRecord();
        }
    } else {
        failedCall(back.why);
    }
    pump();
}

void MonitorKeeper::check() {
    if (failed_ || phase_ != Phase::Ready || restoring_ || !holding_ || callsOut_ > 0) return;
    read([this](const Answer& answer) { onChecked(answer); });
}

void MonitorKeeper::onChecked(const Answer& answer) {
    if (!answer.ok) {
        failedCall(answer.why);
        pump();
        return;
    }
    succeeded();
    known_ = answer.value->value;
    if (!holding_ || ours(known_)) {
        pump();
        return;
    }
    // A person's value (the monitor's own buttons): kept, and from now on the light the
    // level in force stands for. One below the floor lowers the floor with it.
    startup_ = double(known_) / LightShare(splitLevel_);
    floor_ = std::min(floor_, known_);
    holding_ = false;
    pending_.reset();
    rewrite_ = false;
    stopPace();
    ours_.clear();
    lastAsked_.reset();
    forgetInRecord();
    qCInfo(lcMonitor, "%s was set to %lld on the monitor; that is kept", name_.c_str(), static_cast<long long>(known_));
}

void MonitorKeeper::resumed() {
    if (failed_ || phase_ != Phase::Ready || restoring_ || !holding_ || !lastAsked_) return;
    if (!pending_) pending_ = *lastAsked_;
    rewrite_ = true;
    restartPace();
    pump();  // waits for the tick, unless there is no timer to wait for
}

void MonitorKeeper::restore() {
    asked_ = false;
    pending_.reset();
    rewrite_ = false;
    stopPace();
    if (!holding_) {
        forgetInRecord();
        if (phase_ == Phase::Ready) phase_ = Phase::Idle;  // the start-up value is asked afresh
        return;
    }
    if (restoring_) return;
    restoring_ = true;
    followedWhileRestoring_ = false;
    ++callsOut_;
    const std::int64_t startup = startupValue();
    thread_.run([this, writer = writer_.get(), startup, ours = ours_, slack = slack_]() -> CallThread::Completion {
        Answer answer;
        bool kept = false;
        if (const auto now = writer->read(); now && !Shows(ours, now->value, slack)) {
            kept = true;  // a person's value now, not ours to undo
            answer.ok = true;
            answer.value = now;
        } else {
            answer.ok = writer->write(startup);
            if (answer.ok)
                answer.value = BacklightValue{startup, now ? now->max : 0};
            else
                answer.why = writer->why();
        }
        return [this, answer, kept] {
            --callsOut_;
            onRestored(answer, kept);
        };
    });
}

void MonitorKeeper::onRestored(const Answer& answer, bool kept) {
    restoring_ = false;
    if (!answer.ok) {
        // The record stays, for the next start or --reset.
        failedCall(answer.why);
        qCWarning(lcMonitor, "%s: its start-up brightness could not be given back (%s)", name_.c_str(),
                  answer.why.c_str());
        return;
    }
    succeeded();
    if (kept)
        qCInfo(lcMonitor, "%s shows %lld, set by someone else; that is kept", name_.c_str(),
               static_cast<long long>(answer.value->value));
    known_ = answer.value->value;
    holding_ = false;
    ours_.clear();
    lastAsked_.reset();
    forgetInRecord();
    phase_ = Phase::Idle;
    // A level asked meanwhile (Night right after Day) starts from the value read afresh.
    if (followedWhileRestoring_ && !failed_) {
        start();
        changed();
    }
}

bool MonitorKeeper::finish(std::chrono::milliseconds within) {
    // An answer may give the monitor more to do (a value that waited for it): taken in
    // until nothing is out any more, or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const bool idle = thread_.waitIdle(std::max(left, std::chrono::milliseconds(0)));
        thread_.deliver();
        if (callsOut_ == 0) return true;
        if (!idle || std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void MonitorKeeper::paceTick() {
    paceElapsed_ = true;
    if (callsOut_ > 0) return;  // the answer comes first; the next write then
    if (!pending_) {
        stopPace();
        return;
    }
    pump();
}

void MonitorKeeper::restartPace() {
    paceElapsed_ = false;
    try {
        pace_.setEnabled(false);
        pace_.setEnabled(true);
    } catch (const EOutOfResources&) {
        // Without a timer each value goes out when the last answer is in: more writes,
        // none lost.
        paceElapsed_ = true;
    }
}

void MonitorKeeper::stopPace() {
    pace_.setEnabled(false);
    paceElapsed_ = false;
}

bool MonitorKeeper::ours(std::int64_t value) const { return Shows(ours_, value, slack_); }

void MonitorKeeper::keepInRecord() {
    if (record_) record_->keep({key_, startupValue(), max_, ours_});
}

void MonitorKeeper::forgetInRecord() {
    if (record_) record_->forget(key_);
}

void MonitorKeeper::failedCall(const std::string& why) {
    if (failed_) return;
    if (++failuresInARow_ < kFailuresInARow) {
        qCInfo(lcMonitor, "%s: %s (%d in a row)", name_.c_str(), why.c_str(), failuresInARow_);
        return;
    }
    failed_ = true;
    failure_ = name_ + ": " + why + " (three calls in a row failed)";
    pending_.reset();
    stopPace();
    qCWarning(lcMonitor, "%s; the colours dim it for the rest of this run", failure_.c_str());
    if (onFailure_) onFailure_(failure_);
    changed();
}

double MonitorKeeper::fallbackFactor() const {
    // The monitor stays where it was last seen; the colours give what it does not.
    const double share = LightShare(level_);
    const std::int64_t stuck = holding_ ? known_ : startupValue();
    if (stuck <= 0 || startup_ <= 0) return share;
    const double factor = share * startup_ / double(stuck);
    return level_ <= 128 ? std::min(factor, 1.0) : factor;
}

void MonitorKeeper::changed() {
    if (onChange_) onChange_();
}

}  // namespace duskvane
