#include "Backlights.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "LightSplit.h"
#include "PanelOutputs.h"
#include "engine/Errors.h"

Q_LOGGING_CATEGORY(lcBacklights, "duskvane.backlight")

namespace duskvane {

namespace {

void Say(const BacklightServices& services, const std::string& line) {
    if (services.say)
        services.say(line);
    else
        qCWarning(lcBacklights, "%s", line.c_str());
}

// Gives back what a run that ended left on one backlight, through the way it used. False
// when that way cannot be had or refused: the entry is then kept for later.
bool PutBack(const BacklightServices& services, const RecordedBacklight& entry) {
    std::string why;
    auto writer = services.open ? services.open(entry.writer, &why) : nullptr;
    if (!writer) {
        Say(services, "cannot give back the backlight a run that did not end left dimmed (" + entry.writer +
                          "): " + why + "; duskvane --reset tries again");
        return false;
    }
    switch (RestoreLeftBehind(*writer, entry, &why)) {
        case LeftBehindOutcome::Restored:
            qCInfo(lcBacklights, "%s: gave back %lld, its value before a run that did not end",
                   writer->name().c_str(), static_cast<long long>(entry.startup));
            return true;
        case LeftBehindOutcome::PersonsValueKept:
            qCInfo(lcBacklights, "%s was set by someone else since a run that did not end; that is kept",
                   writer->name().c_str());
            return true;
        case LeftBehindOutcome::Failed: break;
    }
    Say(services, "cannot give back the backlight a run that did not end left dimmed: " + why +
                      "; duskvane --reset tries again");
    return false;
}

}  // namespace

Backlights::Backlights(const BacklightServices& services, int floorPercent) : say_(services.say) {
    record_ = services.record ? services.record() : nullptr;
    leftBehind_ = record_ ? record_->leftBehind() : std::nullopt;
    const std::optional<BacklightRecord>& left = leftBehind_;
    BacklightChoice choice = services.choose ? services.choose() : BacklightChoice{};
    for (const auto& refusal : choice.refusals) Say(services, "cannot set the backlight through " + refusal);
    whyNone_ = choice.whyNone();

    // What the ended run left on a backlight this run reaches another way (or not at all)
    // goes back first, so that the keepers read the start-up light as it was.
    if (left)
        for (const auto& entry : left->backlights) {
            const bool mine = std::any_of(choice.writers.begin(), choice.writers.end(),
                                          [&](const auto& writer) { return writer->key() == entry.writer; });
            if (mine) continue;
            if (services.othersKey && services.othersKey(entry.writer)) {
                if (record_) record_->keep(entry);
            } else if (!PutBack(services, entry) && record_) {
                record_->keep(entry);
            }
        }

    for (auto& writer : choice.writers) {
        auto entry = std::make_unique<Entry>();
        entry->pace = services.timers(BacklightKeeper::kPaceMs);
        entry->keeper = std::make_unique<BacklightKeeper>(std::move(writer), *entry->pace, floorPercent);
        entry->keeper->keepRecord(record_.get());
        entry->keeper->setOnFailure([this](const std::string& line) { keeperFailed(line); });
        entry->keeper->start(left);
        entries_.push_back(std::move(entry));
    }
    checkTimer_ = services.timers(kCheckIntervalMs);
    checkTimer_->setOnTimer([this] { check(); });
}

Backlights::~Backlights() {
    if (checkTimer_) {
        checkTimer_->setOnTimer(nullptr);
        checkTimer_->setEnabled(false);
    }
}

std::optional<Backlights::LeftToOthers> Backlights::PutBackWhatAnEndedRunLeft(const BacklightServices& services) {
    auto record = services.record ? services.record() : nullptr;
    const auto left = record ? record->leftBehind() : std::nullopt;
    if (!left) return std::nullopt;
    std::vector<RecordedBacklight> kept;
    bool others = false;
    for (const auto& entry : left->backlights) {
        const bool another = services.othersKey && services.othersKey(entry.writer);
        others = others || another;
        if (another || !PutBack(services, entry)) kept.push_back(entry);
    }
    if (kept.empty()) record->remove();
    for (const auto& entry : kept) record->keep(entry);
    if (!others) return std::nullopt;
    return LeftToOthers{std::move(record), *left};
}

void Backlights::keeperFailed(const std::string& line) {
    if (say_)
        say_("the backlight failed: " + line + "; the colours do all the dimming from now on");
    else
        qCWarning(lcBacklights, "the backlight failed: %s; the colours do all the dimming from now on", line.c_str());
    // Within a level change the new recipes follow anyway.
    if (!inFollow_ && onChanged_) onChanged_(true);
}

void Backlights::setFloorPercent(int percent) {
    for (auto& entry : entries_) entry->keeper->setFloorPercent(percent);
}

namespace {

// The lit outputs that show a monitor of `model`.
std::vector<std::string> OutputsShowingModel(
    const std::string& model, const std::vector<std::string>& litOutputs,
    const std::function<std::vector<MonitorIdentity>(const std::string& output)>& monitorsOf) {
    std::vector<std::string> showing;
    if (model.empty() || !monitorsOf) return showing;
    for (const auto& output : litOutputs)
        for (const auto& monitor : monitorsOf(output))
            if ((monitor.edid && monitor.edid->name == model) || (!monitor.edid && monitor.model == model)) {
                showing.push_back(output);
                break;
            }
    return showing;
}

}  // namespace

void Backlights::follow(int level, const std::vector<std::string>& litOutputs, bool colours,
                        const std::map<std::string, int>& outputLevels,
                        const std::function<std::vector<MonitorIdentity>(const std::string& output)>& monitorsOf) {
    colours_ = colours;
    held_ = true;
    inFollow_ = true;
    bool panelTaken = false;
    const std::vector<std::string> panels = PanelOutputs(litOutputs);
    for (auto& entry : entries_) {
        BacklightKeeper& keeper = *entry->keeper;
        entry->outputs.clear();
        entry->whyNot.clear();
        if (!colours) {
            entry->takesPart = true;
        } else if (!keeper.writer().builtIn()) {
            const auto showing = OutputsShowingModel(keeper.writer().monitorModel(), litOutputs, monitorsOf);
            if (showing.size() == 1)
                entry->outputs = showing;
            else
                entry->whyNot = "the monitor's own brightness (" + keeper.writer().name() + ") is not matched to " +
                                (showing.empty() ? "its screen" : "one screen (two show a monitor of its model)") +
                                "; its colours do the dimming";
        } else if (panelTaken) {
            entry->whyNot = "another backlight already lights the panel";
        } else if (panels.empty()) {
            entry->whyNot = "the panel it lights is not among the screens shown (a closed lid, or an external "
                            "monitor only); the colours do the dimming";
        } else {
            entry->outputs = panels;
            panelTaken = true;
        }
        entry->takesPart = !colours || !entry->outputs.empty();
        int levelHere = level;
        if (!entry->outputs.empty())
            if (const auto it = outputLevels.find(entry->outputs.front()); it != outputLevels.end())
                levelHere = it->second;
        if (entry->takesPart)
            keeper.follow(levelHere);
        else if (keeper.holding())
            keeper.restore();  // its screen went away: its own light back, no screen dimmed twice
    }
    inFollow_ = false;
    updateCheckTimer();
}

std::map<std::string, double> Backlights::lightFactors() const {
    std::map<std::string, double> factors;
    if (!held_) return factors;
    for (const auto& entry : entries_)
        if (entry->takesPart)
            for (const auto& output : entry->outputs) factors[output] = entry->keeper->colourFactor();
    return factors;
}

void Backlights::check() {
    bool adopted = false;
    for (auto& entry : entries_)
        if (entry->takesPart && entry->keeper->check()) adopted = true;
    updateCheckTimer();
    if (adopted && onChanged_) onChanged_(false);
}

void Backlights::resumed() {
    for (auto& entry : entries_)
        if (entry->takesPart) entry->keeper->resumed();
}

bool Backlights::restore() {
    held_ = false;
    bool all = true;
    for (auto& entry : entries_) all = entry->keeper->restore() && all;
    updateCheckTimer();
    return all;
}

bool Backlights::driving() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto& entry) { return entry->takesPart && !entry->keeper->failed(); });
}

std::vector<const BacklightKeeper*> Backlights::keepers() const {
    std::vector<const BacklightKeeper*> out;
    for (const auto& entry : entries_) out.push_back(entry->keeper.get());
    return out;
}

BacklightShare Backlights::share() const {
    BacklightShare share;
    for (const auto& entry : entries_) {
        const BacklightKeeper& keeper = *entry->keeper;
        if (!entry->takesPart || keeper.failed() || keeper.max() <= 0) continue;
        share.backlightPercent = static_cast<int>(std::lround(keeper.shown() * 100.0 / keeper.max()));
        // After "Day" the colours show the screen's own ramp again.
        if (colours_)
            share.coloursPercent = held_ ? static_cast<int>(std::lround(keeper.colourFactor() * 100.0)) : 100;
        else
            share.note = "the colours cannot go lower here";
        return share;
    }
    std::string why = whyNone_;
    for (const auto& entry : entries_) {
        const BacklightKeeper& keeper = *entry->keeper;
        why = keeper.failed() ? keeper.failure() : entry->whyNot;
        if (!why.empty()) break;
    }
    share.note = kBacklightNotUsed + (why.empty() ? std::string("no backlight was found") : why);
    return share;
}

std::optional<Backlights::OutputLight> Backlights::lightOf(const std::string& output) const {
    for (const auto& entry : entries_) {
        const BacklightKeeper& keeper = *entry->keeper;
        if (!entry->takesPart || keeper.failed() || keeper.max() <= 0) continue;
        if (std::find(entry->outputs.begin(), entry->outputs.end(), output) == entry->outputs.end()) continue;
        OutputLight light;
        light.backlightPercent = static_cast<int>(std::lround(keeper.shown() * 100.0 / keeper.max()));
        light.colourFactor = held_ ? keeper.colourFactor() : 1.0;
        light.name = keeper.writer().name();
        return light;
    }
    return std::nullopt;
}

std::string Backlights::whyNotForPanel() const {
    if (driving()) return {};
    for (const auto& entry : entries_) {
        const BacklightKeeper& keeper = *entry->keeper;
        if (!keeper.writer().builtIn()) continue;
        const std::string why = keeper.failed() ? keeper.failure() : entry->whyNot;
        if (!why.empty()) return why;
    }
    return whyNone_.empty() ? std::string("no backlight was found") : whyNone_;
}

void Backlights::updateCheckTimer() {
    const bool holding = std::any_of(entries_.begin(), entries_.end(),
                                     [](const auto& entry) { return entry->keeper->holding(); });
    try {
        checkTimer_->setEnabled(holding);
    } catch (const EOutOfResources&) {
        // Without it a person's change is still found at the next level change.
        qCWarning(lcBacklights, "no timer left for reading the backlight back");
    }
}

}  // namespace duskvane
