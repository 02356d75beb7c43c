#include "MonitorBacklights.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

Q_LOGGING_CATEGORY(lcMonitors, "duskvane.ddc")

namespace duskvane {

MonitorBacklights::MonitorBacklights(MonitorServices services, int floorPercent,
                                     std::shared_ptr<BacklightRecordFile> record,
                                     std::optional<BacklightRecord> leftBehind, bool putBackOnly)
    : services_(std::move(services)),
      floorPercent_(floorPercent),
      record_(std::move(record)),
      leftBehind_(std::move(leftBehind)),
      putBackOnly_(putBackOnly) {
    checkTimer_ = services_.timers(kCheckIntervalMs);
    checkTimer_->setOnTimer([this] { check(); });
    auto choose = services_.choose ? services_.choose : [] { return MonitorChoice{{}, {}, "no way to monitors here"}; };
    discovery_ = std::make_unique<MonitorDiscovery>([this](MonitorChoice choice) { found(std::move(choice)); },
                                                    std::move(choose), services_.delivery);
}

MonitorBacklights::~MonitorBacklights() {
    checkTimer_->setOnTimer(nullptr);
    checkTimer_->setEnabled(false);
}

void MonitorBacklights::found(MonitorChoice choice) {
    discovered_ = true;
    passedOver_ = std::move(choice.passedOver);
    whyNone_ = std::move(choice.whyNone);
    for (const auto& line : passedOver_) qCInfo(lcMonitors, "%s", line.c_str());
    if (choice.monitors.empty()) qCInfo(lcMonitors, "no monitor's own brightness is set: %s", whyNone_.c_str());
    for (auto& monitor : choice.monitors) {
        const std::string key = monitor.writer->key();
        if (putBackOnly_ && !(leftBehind_ && std::any_of(leftBehind_->backlights.begin(), leftBehind_->backlights.end(),
                                                         [&](const auto& left) { return left.writer == key; })))
            continue;
        auto entry = std::make_unique<Entry>();
        entry->identity = std::move(monitor.identity);
        entry->pace = services_.timers(MonitorKeeper::kPaceMs);
        entry->keeper = std::make_unique<MonitorKeeper>(std::move(monitor.writer), *entry->pace, floorPercent_,
                                                        services_.delivery);
        entry->keeper->keepRecord(record_.get());
        entry->keeper->setOnFailure([this](const std::string& line) {
            const std::string said = line + "; its colours do the dimming from now on";
            if (services_.say)
                services_.say(said);
            else
                qCWarning(lcMonitors, "%s", said.c_str());
        });
        entry->keeper->setOnChange([this] { notify(); });
        entry->keeper->start(leftBehind_);
        entries_.push_back(std::move(entry));
    }
    notify();
}

void MonitorBacklights::keepRecord(std::shared_ptr<BacklightRecordFile> record) {
    record_ = std::move(record);
    for (auto& entry : entries_) entry->keeper->keepRecord(record_.get());
}

void MonitorBacklights::notify() {
    if (putBackOnly_) {
        // A monitor that still shows the ended run's value holds it as ours: given back.
        for (auto& entry : entries_)
            if (entry->keeper->ready() && entry->keeper->holding()) entry->keeper->restore();
        return;
    }
    if (!inFollow_ && onChanged_) onChanged_();
}

void MonitorBacklights::follow(int level, const GammaBackend& backend, bool colours,
                               const std::map<std::string, int>& outputLevels) {
    if (putBackOnly_) return;
    held_ = true;
    // Matching reads every output's monitors from the display system: not for nothing.
    if (entries_.empty()) return;
    inFollow_ = true;
    std::vector<MonitorIdentity> identities;
    for (const auto& entry : entries_) identities.push_back(entry->identity);
    std::map<std::uint64_t, std::string> litOutputs;
    for (int i = 0; i < backend.outputCount(); ++i)
        if (backend.rampSize(i) > 0 && backend.outputLit(i)) litOutputs[backend.outputKey(i)] = backend.outputName(i);
    const auto shownOn = colours ? OutputsShowing(identities, backend)
                                 : std::vector<std::optional<std::uint64_t>>(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = *entries_[i];
        MonitorKeeper& keeper = *entry.keeper;
        entry.output.clear();
        if (shownOn[i])
            if (const auto it = litOutputs.find(*shownOn[i]); it != litOutputs.end()) entry.output = it->second;
        int levelHere = level;
        if (const auto it = outputLevels.find(entry.output); !entry.output.empty() && it != outputLevels.end())
            levelHere = it->second;
        if (!colours || !entry.output.empty())
            keeper.follow(levelHere);
        else if (keeper.holding())
            keeper.restore();  // no screen shows it: its own light back, nothing dimmed twice
    }
    inFollow_ = false;
    updateCheckTimer();
}

std::map<std::string, double> MonitorBacklights::lightFactors() const {
    std::map<std::string, double> factors;
    if (!held_) return factors;
    for (const auto& entry : entries_)
        if (!entry->output.empty()) factors[entry->output] = entry->keeper->colourFactor();
    return factors;
}

void MonitorBacklights::check() {
    for (auto& entry : entries_)
        if (entry->keeper->holding()) entry->keeper->check();
}

void MonitorBacklights::resumed() {
    for (auto& entry : entries_)
        if (entry->keeper->holding()) entry->keeper->resumed();
}

void MonitorBacklights::restore() {
    held_ = false;
    for (auto& entry : entries_) entry->keeper->restore();
    updateCheckTimer();
}

bool MonitorBacklights::finish(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    bool all = discovery_->finish(left());
    for (auto& entry : entries_) all = entry->keeper->finish(left()) && all;
    return all;
}

std::optional<MonitorBacklights::OutputLight> MonitorBacklights::lightOf(const std::string& output) const {
    for (const auto& entry : entries_) {
        const MonitorKeeper& keeper = *entry->keeper;
        if (entry->output != output || keeper.failed() || !keeper.ready() || keeper.max() <= 0) continue;
        OutputLight light;
        const std::int64_t shown = keeper.holding() ? keeper.split().backlight : keeper.startupValue();
        light.percent = static_cast<int>(std::lround(shown * 100.0 / keeper.max()));
        light.colourFactor = held_ ? keeper.colourFactor() : 1.0;
        light.name = keeper.name();
        return light;
    }
    return std::nullopt;
}

std::string MonitorBacklights::whyNot(const std::string& output, const std::vector<MonitorIdentity>& shown) const {
    if (!discovered_) return "still looking for monitors that answer DDC/CI";
    for (const auto& entry : entries_) {
        if (entry->output != output) continue;
        const MonitorKeeper& keeper = *entry->keeper;
        if (keeper.failed()) return keeper.failure();
        if (!keeper.ready()) return "waiting for " + keeper.name() + " to answer";
        return {};
    }
    // A monitor left to the desktop is named by its model in the reason.
    for (const auto& line : passedOver_)
        for (const auto& identity : shown)
            if (identity.edid && !identity.edid->name.empty() && line.rfind(identity.edid->name, 0) == 0) return line;
    if (entries_.empty()) return whyNone_.empty() ? std::string("no monitor answers DDC/CI") : whyNone_;
    return "the monitor does not answer DDC/CI, or cannot be told apart from another";
}

bool MonitorBacklights::drives(const std::string& output) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->output == output; });
}

std::vector<const MonitorKeeper*> MonitorBacklights::keepers() const {
    std::vector<const MonitorKeeper*> out;
    for (const auto& entry : entries_) out.push_back(entry->keeper.get());
    return out;
}

void MonitorBacklights::updateCheckTimer() {
    const bool holding = std::any_of(entries_.begin(), entries_.end(),
                                     [](const auto& entry) { return entry->keeper->holding(); });
    try {
        checkTimer_->setEnabled(holding);
    } catch (const EOutOfResources&) {
        qCWarning(lcMonitors, "no timer left for reading the monitors back");
    }
}

}  // namespace duskvane
