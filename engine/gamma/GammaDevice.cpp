#include "GammaDevice.h"

#include <QtCore/QLoggingCategory>
#include <algorithm>
#include <cstdlib>

#include "engine/Errors.h"
#include "RampRecord.h"

Q_LOGGING_CATEGORY(lcGamma, "duskvane.gamma")

namespace duskvane {

namespace {

ChannelRamps ForSize(const GammaRamp& ramp, std::size_t size) {
    if (size == GammaRamp::kSize)
        return ChannelRamps{{ramp.red().begin(), ramp.red().end()},
                            {ramp.green().begin(), ramp.green().end()},
                            {ramp.blue().begin(), ramp.blue().end()}};
    return ResampleToSize(ramp, size);
}

// Writing the record and then the screen leaves at most the two ramps it lists.
constexpr std::size_t kRecentRamps = 2;

}  // namespace

GammaDevice::GammaDevice(std::unique_ptr<GammaBackend> backend) : backend_(std::move(backend)) {}

GammaDevice::~GammaDevice() { setRepairTimer(nullptr); }

void GammaDevice::keepRecord(std::unique_ptr<RampRecordFile> record) {
    record_ = std::move(record);
    recovered_.clear();
    if (!record_) return;
    if (auto left = record_->leftBehind()) {
        for (auto& output : left->outputs)
            recovered_[output.key] = {std::move(output.startup), std::move(output.recent)};
    }
}

ChannelRamps GammaDevice::readStartup(int output, bool& read) {
    const std::size_t size = backend_->rampSize(output);
    ChannelRamps ramp;
    const bool ok = backend_->canReadRamps() && backend_->readRamp(output, ramp) && ramp.red.size() == size &&
                    ramp.green.size() == size && ramp.blue.size() == size;
    read = ok && !ramp.allZero();
    if (!read) ramp = ResampleToSize(NeutralRamp(), size);
    return ramp;
}

void GammaDevice::learnStartup(int output, OutputState& state) {
    state.startup = readStartup(output, state.startupRead);
    state.touched = false;
    state.applied = state.previous = ChannelRamps{};
}

GammaRamp GammaDevice::saveStartupRamps() {
    outputs_.clear();
    std::optional<GammaRamp> first;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        if (!usable(i) || !backend_->outputLit(i)) continue;
        auto& state = outputs_[backend_->outputKey(i)];
        learnStartup(i, state);
        // The screen still shows a ramp an ended run had set: what it held before that
        // run is this output's real start-up ramp.
        if (const auto it = recovered_.find(backend_->outputKey(i)); it != recovered_.end()) {
            const auto& [startup, recent] = it->second;
            ChannelRamps now;
            const bool readable = backend_->readRamp(i, now);
            if (readable && startup.size() == now.size() &&
                std::any_of(recent.begin(), recent.end(),
                            [&](const ChannelRamps& r) { return backend_->sameRamp(r, now); })) {
                qCInfo(lcGamma, "output %s still shows a ramp of a run that ended without restoring it; "
                                "keeping the ramp from before that run",
                       backend_->outputName(i).c_str());
                state.startup = startup;
                state.startupRead = true;
                state.touched = true;
                state.applied = now;
            }
        }
        if (!first) first = ResampleTo256(state.startup);
    }
    recovered_.clear();
    saved_ = true;
    syncRecord();
    afterServerTraffic();
    return first.value_or(GammaRamp{});
}

ChannelRamps GammaDevice::levelFor(int output, const OutputState& state) const {
    const std::size_t size = backend_->rampSize(output);
    if (!recipeFor_) return ForSize(level_, size);
    // Always from the start-up ramp, never from what an output shows now: a level built
    // on a ramp of our own would compound. A neutral ramp standing in for one that could
    // not be read is no calibration to keep.
    const GammaBackend& backend = *backend_;
    const OutputId id{backend.outputKey(output), backend.outputName(output),
                      [&backend, output] { return backend.outputMonitors(output); }};
    return BuildOutputRamp(recipeFor_(id), state.startupRead ? state.startup : ChannelRamps{}, size);
}

bool GammaDevice::writeLevel(int output, OutputState& state) {
    ChannelRamps target = levelFor(output, state);
    // The record lists the ramp about to be written before the screen gets it.
    if (state.touched && state.applied != target) state.previous = std::move(state.applied);
    state.applied = std::move(target);
    state.touched = true;
    syncRecord();
    const bool ok = backend_->writeRamp(output, state.applied);
    noteRefusal(output, ok);
    return ok;
}

bool GammaDevice::setRecipes(RecipeForOutput recipeFor) {
    recipeFor_ = std::move(recipeFor);
    return holdLevel();
}

bool GammaDevice::setRecipe(const RampRecipe& recipe) {
    return setRecipes([recipe](const OutputId&) { return recipe; });
}

bool GammaDevice::setRamp(const GammaRamp& ramp) {
    recipeFor_ = {};
    level_ = ramp;
    return holdLevel();
}

bool GammaDevice::holdLevel() {
    policy_.takeBack();
    holding_ = true;
    // Every lit output's new ramp goes into the record first, then to the screen.
    std::vector<std::pair<int, OutputState*>> targets;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        if (!usable(i) || !backend_->outputLit(i)) continue;
        const auto key = backend_->outputKey(i);
        const bool known = outputs_.count(key) > 0;
        auto& state = outputs_[key];
        // An output that lit up since the start-up ramps were saved has its own saved
        // before the first write. Before any save, restoring gives the neutral ramp.
        if (!known && saved_) learnStartup(i, state);
        ChannelRamps target = levelFor(i, state);
        if (state.touched && state.applied != target) state.previous = std::move(state.applied);
        state.applied = std::move(target);
        state.touched = true;
        targets.emplace_back(i, &state);
    }
    syncRecord();
    bool all = true;
    lastWrite_ = {};
    for (auto& [i, state] : targets) {
        const bool ok = backend_->writeRamp(i, state->applied);
        noteRefusal(i, ok);
        all = all && ok;
        ++lastWrite_.tried;
        lastWrite_.taken += ok ? 1 : 0;
    }
    updateRepairTimer();
    afterServerTraffic();
    return all;
}

namespace {

// Beyond what a display that keeps 8 bits per entry rounds away: when in doubt the ramp
// counts as ours and is put back, since leaving our own dim ramp would be the worse mistake.
bool ClearlyDifferent(const ChannelRamps& shown, const ChannelRamps& ours) {
    for (const auto channel : {&ChannelRamps::red, &ChannelRamps::green, &ChannelRamps::blue}) {
        const auto &a = shown.*channel, &b = ours.*channel;
        if (a.size() != b.size()) return true;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(int(a[i]) - int(b[i])) > 256) return true;
    }
    return false;
}

}  // namespace

bool GammaDevice::restoreStartupRamps(Restore which) {
    policy_.takeBack();
    holding_ = false;
    bool all = true;
    lastWrite_ = {};
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        if (!usable(i)) continue;
        const auto it = outputs_.find(backend_->outputKey(i));
        if (it == outputs_.end() || !it->second.touched) continue;
        auto& state = it->second;
        const std::size_t size = backend_->rampSize(i);
        ChannelRamps now;
        if (which == Restore::WhereOursShows && backend_->canReadRamps() && state.applied.size() == size &&
            backend_->readRamp(i, now) && ClearlyDifferent(now, state.applied)) {
            qCInfo(lcGamma, "output %s shows a ramp another program set; leaving it as it is",
                   backend_->outputName(i).c_str());
            state.touched = false;
            continue;
        }
        bool ok = backend_->releaseOutput(i);
        if (!ok)
            ok = backend_->writeStartupRamp(i, state.startup.size() == size ? state.startup
                                                                            : ResampleToSize(NeutralRamp(), size));
        noteRefusal(i, ok);
        // A refused restore is tried again by the next one.
        if (ok) state.touched = false;
        all = all && ok;
        ++lastWrite_.tried;
        lastWrite_.taken += ok ? 1 : 0;
    }
    syncRecord();
    updateRepairTimer();
    afterServerTraffic();
    return all;
}

bool GammaDevice::putBackWhatAnEndedRunLeft() {
    if (recovered_.empty()) return true;
    // Saving finds the outputs that still show that run's ramp and marks them as ours,
    // with the ramp from before that run as theirs; the restore gives them only that.
    saveStartupRamps();
    return restoreStartupRamps(Restore::WhereOursShows);
}

std::vector<std::string> GammaDevice::outputsHoldingOurRamp() const {
    std::vector<std::string> names;
    for (const auto& [key, state] : outputs_) {
        if (!state.touched) continue;
        std::string name = "output " + std::to_string(key);
        for (int i = 0; i < backend_->outputCount(); ++i)
            if (backend_->outputKey(i) == key) name = backend_->outputName(i);
        names.push_back(std::move(name));
    }
    return names;
}

std::string LeftDimLine(const std::vector<std::string>& outputs, const std::string& why) {
    std::string names;
    for (const auto& name : outputs) names += (names.empty() ? "" : ", ") + name;
    return "the display did not take the start-up ramp back on " + names + (why.empty() ? "" : " (" + why + ")") +
           ", so it stays dim; run duskvane --reset once the display answers again";
}

int GammaDevice::repair() {
    if (!holding_) return 0;
    // News still on the descriptor wakes the event loop by itself.
    if (!handlingNews_) handleNews(News::Queued);
    if (!backend_->canReadRamps() || backend_->connectionLost()) return 0;
    int rewritten = 0;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        if (!usable(i) || !backend_->outputLit(i)) continue;
        const auto it = outputs_.find(backend_->outputKey(i));
        if (it == outputs_.end() || !it->second.touched || it->second.applied.size() != backend_->rampSize(i) ||
            policy_.yielded(it->first))
            continue;
        ChannelRamps now;
        if (!backend_->readRamp(i, now) || backend_->sameRamp(now, it->second.applied)) continue;
        // Right after the display system's news (a monitor plugged, a mode set) the system
        // itself may have reset the ramp: setting it again then is no sign of a fight.
        if (!handlingNews_ && !policy_.allowRepair(it->first, backend_->outputName(i))) continue;
        qCInfo(lcGamma, "output %s lost the level (another program or the system reset its ramp); "
                        "setting it again",
               backend_->outputName(i).c_str());
        const bool ok = backend_->writeRamp(i, it->second.applied);
        noteRefusal(i, ok);
        if (ok) ++rewritten;
    }
    afterServerTraffic();
    return rewritten;
}

int GammaDevice::rewriteHeldLevel() {
    if (!holding_) return 0;
    policy_.resumed();
    if (!handlingNews_) processNotifications();
    int written = 0;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        if (!usable(i) || !backend_->outputLit(i)) continue;
        const auto it = outputs_.find(backend_->outputKey(i));
        if (it == outputs_.end() || !it->second.touched || policy_.yielded(it->first)) continue;
        if (writeLevel(i, it->second)) ++written;
    }
    afterServerTraffic();
    return written;
}

void GammaDevice::processNotifications() { handleNews(News::Any); }

void GammaDevice::handleNews(News which) {
    // Writing a ramp to a new output can bring more news; each round handles what came.
    if (handlingNews_) return;
    handlingNews_ = true;
    const auto more = [&] {
        return which == News::Queued ? backend_->processQueuedNotifications() : backend_->processNotifications();
    };
    for (int round = 0; round < 4 && more(); ++round) {
        if (!saved_) continue;  // nothing saved yet: saveStartupRamps reads every output itself
        const int count = backend_->outputCount();
        std::vector<std::uint64_t> present;
        for (int i = 0; i < count; ++i) {
            if (!usable(i)) continue;
            const auto key = backend_->outputKey(i);
            present.push_back(key);
            if (!backend_->outputLit(i)) continue;
            auto it = outputs_.find(key);
            if (it != outputs_.end() && it->second.touched) {
                // Lit again, or given another mode: the read-back below sees whether it
                // still shows the level; a new ramp size needs the level anew.
                if (holding_ && it->second.applied.size() != backend_->rampSize(i)) writeLevel(i, it->second);
                continue;
            }
            // Newly lit, or not ours since "Day": what it shows now is its own ramp.
            if (it == outputs_.end()) qCInfo(lcGamma, "output %s lit up", backend_->outputName(i).c_str());
            auto& state = outputs_[key];
            learnStartup(i, state);
            if (holding_)
                writeLevel(i, state);
            else if (!backend_->canReadRamps())
                backend_->releaseOutput(i);  // its own ramp shows: hold no control we do not use
        }
        // Outputs that went away are forgotten without a word; dark ones we wrote stay
        // known, so the exit still gives them their ramp back.
        for (auto it = outputs_.begin(); it != outputs_.end();)
            if (std::find(present.begin(), present.end(), it->first) == present.end()) {
                policy_.forget(it->first);
                it = outputs_.erase(it);
            } else {
                ++it;
            }
        syncRecord();
        repair();
    }
    handlingNews_ = false;
}

bool GammaDevice::canDim() const {
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i)
        if (backend_->rampSize(i) > 0) return true;
    return false;
}

void GammaDevice::afterServerTraffic() {
    // News that came in while a reply was awaited sits in the connection's queue, where
    // the event loop's watch on the descriptor cannot see it.
    handleNews(News::Queued);
}

void GammaDevice::setRepairTimer(Timer* timer) {
    if (repairTimer_) repairTimer_->setOnTimer({});
    repairTimer_ = timer;
    if (!repairTimer_) return;
    repairTimer_->setOnTimer([this] { repair(); });
    updateRepairTimer();
}

void GammaDevice::updateRepairTimer() {
    if (!repairTimer_) return;
    try {
        repairTimer_->setInterval(kRepairIntervalMs);
        repairTimer_->setEnabled(holding_);
    } catch (const EOutOfResources&) {
        qCWarning(lcGamma, "no timer left for checking the screen's ramp; a reset by another program "
                           "stays until the next level change");
    }
}

void GammaDevice::syncRecord() {
    if (!record_) return;
    std::vector<RecordedOutput> held;
    for (const auto& [key, state] : outputs_) {
        if (!state.touched || state.startup.size() == 0) continue;
        RecordedOutput out{key, state.startup, {}};
        if (state.applied.size()) out.recent.push_back(state.applied);
        if (state.previous.size() && out.recent.size() < kRecentRamps) out.recent.push_back(state.previous);
        held.push_back(std::move(out));
    }
    record_->write(held);
}

void GammaDevice::forgetRecord() {
    if (record_) record_->remove();
    record_.reset();
}

void GammaDevice::noteRefusal(int output, bool accepted) {
    auto& state = outputs_[backend_->outputKey(output)];
    // Say it once per output, not on every fade step; a lost display is said elsewhere.
    if (!accepted && !state.refused && !backend_->connectionLost()) {
        qCWarning(lcGamma, "output %s refused a gamma ramp; its colours stay as they were",
                  backend_->outputName(output).c_str());
        if (onRefusal_) onRefusal_(backend_->outputName(output));
    }
    state.refused = !accepted;
}

}  // namespace duskvane
