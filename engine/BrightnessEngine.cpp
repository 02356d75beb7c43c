#include "BrightnessEngine.h"

#include <QtCore/QLoggingCategory>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "Errors.h"
#include "engine/settings/IniFile.h"
#include "engine/backlight/PanelOutputs.h"
#include "engine/schedule/MissedMinute.h"

Q_LOGGING_CATEGORY(lcEngineSettings, "duskvane.settings")
Q_LOGGING_CATEGORY(lcEngineMonitors, "duskvane.ddc")

namespace duskvane {

namespace keys = settings_keys;

namespace {

constexpr std::uint32_t kReleaseInterval = 50;

// Characters, not bytes: a text loaded from the file may hold UTF-8.
std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    for (const char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// A value of the newer sections: a missing one gives the default quietly; one that is
// there but unreadable or out of range gives it with a line saying so, and the next
// save writes the default in its place.
// `unreadable`, when given, tells whether the value was there but could not be taken.
std::int32_t ReadCheckedInteger(IniFile& ini, const char* section, const char* key, std::int32_t def,
                                bool (*valid)(std::int32_t), const char* expected, bool* unreadable = nullptr) {
    if (unreadable) *unreadable = false;
    if (!ini.valueExists(section, key)) return def;
    const std::string text = ini.readString(section, key, "");
    const std::optional<std::int32_t> value = ParseIniInteger(text);
    if (value && valid(*value)) return *value;
    qCWarning(lcEngineSettings, "[%s] %s=%s in %s is not %s; using %d", section, key, text.c_str(),
              ini.fileName().string().c_str(), expected, int(def));
    if (unreadable) *unreadable = true;
    return def;
}

// The outputs the gamma device writes now, by name: where a backlight may show.
std::vector<std::string> LitOutputNames(const GammaBackend& backend) {
    std::vector<std::string> names;
    for (int i = 0; i < backend.outputCount(); ++i)
        if (backend.rampSize(i) > 0 && backend.outputLit(i)) names.push_back(backend.outputName(i));
    return names;
}

}  // namespace

std::optional<std::int32_t> StepIntervalFor(std::int32_t d) {
    if (d == 0) return std::nullopt;
    const double q = 3600.0 / d;
    return static_cast<std::int32_t>(std::trunc(q)) * 1000;
}

BrightnessEngine::BrightnessEngine(EngineControls controls, GammaDevice& gamma, const Clock& clock,
                                   SettingsFiles settings)
    : c_(controls),
      gamma_(gamma),
      clock_(clock),
      settings_(std::move(settings)),
      sun_({c_.DBHour, c_.DBMinute, c_.UBHour, c_.UBMinute}, clock) {
    if (!settings_.lastLook.empty()) lastLookFile_.emplace(settings_.lastLook, settings_.file);
    c_.Timer1.setOnTimer([this] { Dispatch([this] { Timer1Timer(); }); });
    c_.TimerDB.setOnTimer([this] { Dispatch([this] { TimerDBTimer(); }); });
    c_.TimerUB.setOnTimer([this] { Dispatch([this] { TimerUBTimer(); }); });
    c_.TimerMinBright.setOnTimer([this] { Dispatch([this] { TimerMinBrightTimer(); }); });
}

void BrightnessEngine::ReportError(const std::string& message) { c_.shell.showError(ErrorBoxText(message)); }

// Level and ramp

bool BrightnessEngine::ApplyLevel(std::uint16_t level) {
    // A level change shows at once, ending a preview.
    StopPreview();
    heldLevel_ = level;
    heldKelvin_ = WarmthAtLevel(level, c_.Min_B.progress(), nightKelvin_);
    const std::map<std::string, int> outputLevels = OutputLevels(level);
    if (backlights_)
        backlights_->follow(level, LitOutputNames(gamma_.backend()), gamma_.canDim(), outputLevels,
                            [&backend = gamma_.backend()](const std::string& output) {
                                for (int i = 0; i < backend.outputCount(); ++i)
                                    if (backend.outputName(i) == output) return backend.outputMonitors(i);
                                return std::vector<MonitorIdentity>{};
                            });
    FollowMonitors(level, outputLevels);
    return SetRecipes(level, heldKelvin_);
}

std::map<std::string, int> BrightnessEngine::OutputLevels(std::uint16_t level) const {
    std::map<std::string, int> levels;
    if (!offsets_.any()) return levels;
    const GammaBackend& backend = gamma_.backend();
    for (int i = 0; i < backend.outputCount(); ++i) {
        if (backend.rampSize(i) == 0 || !backend.outputLit(i)) continue;
        const int offset = offsets_.offsetFor(OutputMonitorNames(backend.outputMonitors(i), backend.outputName(i)));
        if (offset != 0) levels[backend.outputName(i)] = OffsetLevel(level, offset);
    }
    return levels;
}

bool BrightnessEngine::SetRecipes(std::uint16_t level, int kelvin) {
    const RampRecipe plain = RecipeFor(level, kelvin);
    const bool monitors = monitors_ && monitorsFollow_;
    if (!backlights_ && !monitors && !offsets_.any()) return gamma_.setRecipe(plain);
    // The factors and offsets as they are now: an output that lights up later gets its
    // monitor's offset, but no backlight's share, as no backlight was taken down for it.
    std::map<std::string, double> factors;
    if (backlights_) factors = backlights_->lightFactors();
    if (monitors) factors.merge(monitors_->lightFactors());
    return gamma_.setRecipes([plain, level, offsets = offsets_, factors = std::move(factors)](
                                 const GammaDevice::OutputId& output) {
        RampRecipe recipe = plain;
        if (offsets.any())
            recipe.level = static_cast<std::uint16_t>(
                OffsetLevel(level, offsets.offsetFor(OutputMonitorNames(output.monitors(), output.name))));
        if (const auto it = factors.find(output.name); it != factors.end()) {
            recipe.level = kNeutralLevel;
            recipe.lightFactor = it->second;
        }
        return recipe;
    });
}

void BrightnessEngine::FollowMonitors(std::uint16_t level, const std::map<std::string, int>& outputLevels) {
    if (monitors_ && monitorsFollow_) monitors_->follow(level, gamma_.backend(), gamma_.canDim(), outputLevels);
}

void BrightnessEngine::MonitorsChanged() {
    if (!previewing() && gamma_.holdingLevel() && heldLevel_) {
        FollowMonitors(*heldLevel_, OutputLevels(*heldLevel_));
        SetRecipes(*heldLevel_, heldKelvin_);
    }
    if (onBacklightChange_) onBacklightChange_();
}

bool BrightnessEngine::setMonitorOffset(const std::string& name, int offset) {
    const int before = offsets_.offsetOf(name);
    if (!offsets_.set(name, offset)) return false;
    if (offset != before && !previewing() && gamma_.holdingLevel() && heldLevel_) ApplyLevel(*heldLevel_);
    return true;
}

std::vector<MonitorStatus> BrightnessEngine::monitors() const {
    std::vector<MonitorStatus> list;
    const GammaBackend& backend = gamma_.backend();
    const bool held = gamma_.holdingLevel() && heldLevel_;
    for (int i = 0; i < backend.outputCount(); ++i) {
        if (backend.rampSize(i) == 0 || !backend.outputLit(i)) continue;
        const std::string outputName = backend.outputName(i);
        const std::vector<MonitorIdentity> shown = backend.outputMonitors(i);
        const std::vector<std::string> names = OutputMonitorNames(shown, outputName);
        MonitorStatus monitor;
        monitor.name = names.empty() ? outputName : names.front();
        for (const auto& identity : shown)
            monitor.label += (monitor.label.empty() ? "" : " + ") + identity.label();
        if (monitor.label.empty()) monitor.label = outputName;
        monitor.offset = offsets_.offsetFor(names);
        // After "Day" every screen shows its own ramp: its full light.
        monitor.level = held ? OffsetLevel(*heldLevel_, monitor.offset) : kNeutralLevel;
        double colours = LightShare(monitor.level);
        const bool external = ConnectorOf(outputName) == Connector::External;
        const auto monitorLight =
            monitors_ && monitorsFollow_ ? monitors_->lightOf(outputName) : std::nullopt;
        if (!backlightFirst_) {
            monitor.why = "backlight first is off";
        } else if (const auto light = backlights_ ? backlights_->lightOf(outputName) : std::nullopt) {
            monitor.backlightPercent = light->backlightPercent;
            monitor.drivenBy = light->name;
            colours = held ? light->colourFactor : 1.0;
        } else if (monitorLight) {
            monitor.backlightPercent = monitorLight->percent;
            monitor.drivenBy = monitorLight->name;
            colours = held ? monitorLight->colourFactor : 1.0;
        } else if (external || (monitors_ && monitors_->drives(outputName))) {
            monitor.why = monitors_ ? monitors_->whyNot(outputName, shown)
                                    : std::string("this copy of Duskvane has no way to a monitor's own brightness");
        } else if (!backlights_) {
            monitor.why = "this copy of Duskvane has no way to set a backlight";
        } else {
            monitor.why = backlights_->whyNotForPanel();
            if (monitor.why.empty()) monitor.why = "no backlight lights this screen";
        }
        monitor.coloursPercent = static_cast<std::int32_t>(std::lround(colours * 100.0));
        list.push_back(std::move(monitor));
    }
    return list;
}

void BrightnessEngine::ReapplyHeldLevel() {
    if (!previewing() && gamma_.holdingLevel() && heldLevel_) SetRecipes(*heldLevel_, heldKelvin_);
}

RampRecipe BrightnessEngine::RecipeFor(std::uint16_t level, int kelvin) const {
    RampRecipe recipe;
    recipe.level = level;
    recipe.white = WhitePointFor(kelvin);
    recipe.keepCalibration = keepCalibration_;
    return recipe;
}

void BrightnessEngine::SaveStartupRamp() { SavedRamp = gamma_.saveStartupRamps(); }

void BrightnessEngine::RestoreClick() { PutStartupRampsBack(GammaDevice::Restore::Everywhere); }

void BrightnessEngine::PutStartupRampsBack(GammaDevice::Restore which) {
    StopPreview();
    gamma_.restoreStartupRamps(which);
    // The backlight only where ours still shows, whichever way: a person's value is theirs.
    if (backlights_) backlights_->restore();
    if (monitors_) monitors_->restore();
    CurrentLevel = 128;
    c_.BrightVol.setProgress(128);
}

void BrightnessEngine::MinBrightClick() {
    c_.BrightVol.setProgress(c_.Min_B.progress() + 1);
    CurrentLevel = c_.BrightVol.progress();
    ApplyLevel(Low16(c_.Min_B.progress()));
}

// Warmth and calibration

bool BrightnessEngine::setNightWarmth(int kelvin) {
    if (!ValidNightKelvin(kelvin)) return false;
    nightKelvin_ = kelvin;
    // During a preview the held level comes back with the new temperature at its end.
    if (!previewing() && gamma_.holdingLevel() && heldLevel_ &&
        WarmthAtLevel(*heldLevel_, c_.Min_B.progress(), nightKelvin_) != heldKelvin_)
        ApplyLevel(*heldLevel_);
    return true;
}

void BrightnessEngine::setKeepCalibration(bool keep) {
    if (keepCalibration_ == keep) return;
    keepCalibration_ = keep;
    if (!previewing() && gamma_.holdingLevel() && heldLevel_) ApplyLevel(*heldLevel_);
}

int BrightnessEngine::warmthNow() const {
    if (previewKelvin_) return *previewKelvin_;
    return gamma_.holdingLevel() ? heldKelvin_ : kNeutralKelvin;
}

void BrightnessEngine::setPreviewTimer(Timer* timer) {
    if (previewTimer_) {
        // Nothing could end a preview once its countdown is gone.
        if (previewing()) PreviewTimerTimer();
        previewTimer_->setOnTimer({});
    }
    previewTimer_ = timer;
    if (previewTimer_) previewTimer_->setOnTimer([this] { Dispatch([this] { PreviewTimerTimer(); }); });
}

bool BrightnessEngine::previewWarmth(int kelvin) { return Preview(kelvin, std::nullopt); }

bool BrightnessEngine::previewNightWarmth(int kelvin) { return Preview(kelvin, Low16(c_.Min_B.progress())); }

bool BrightnessEngine::Preview(int kelvin, std::optional<std::uint16_t> level) {
    if (!previewTimer_ || !ValidNightKelvin(kelvin)) return false;
    if (!previewing()) previewOverDay_ = !gamma_.holdingLevel() || !heldLevel_;
    // Another preview while one runs starts the few seconds over. The countdown comes
    // first: a preview that could not end by itself is not started.
    try {
        previewTimer_->setEnabled(false);
        previewTimer_->setInterval(kPreviewMs);
        previewTimer_->setEnabled(true);
    } catch (const EOutOfResources&) {
        previewTimer_->setEnabled(false);
        if (previewing()) PreviewTimerTimer();
        return false;
    }
    previewKelvin_ = kelvin;
    // Over "Day" every backlight shows its own light, as the colours do.
    if (previewOverDay_ && !level)
        gamma_.setRecipe(RecipeFor(128, kelvin));
    else
        SetRecipes(level ? *level : *heldLevel_, kelvin);
    return true;
}

void BrightnessEngine::EndPreview() { PreviewTimerTimer(); }

void BrightnessEngine::StopPreview() {
    if (!previewKelvin_) return;
    previewKelvin_.reset();
    if (previewTimer_) previewTimer_->setEnabled(false);
}

void BrightnessEngine::PreviewTimerTimer() {
    if (!previewing()) return;
    StopPreview();
    if (previewOverDay_ || !heldLevel_)
        gamma_.restoreStartupRamps();
    else
        ApplyLevel(*heldLevel_);
}

NightChoices BrightnessEngine::nightChoices() const {
    return NightChoices{nightKelvin_, sun_.settings(), keepCalibration_, backlightFirst_, floorPercent_, offsets_};
}

void BrightnessEngine::TakeNightChoices(const NightChoices& choices) {
    setNightWarmth(choices.nightKelvin);
    setKeepCalibration(choices.keepCalibration);
    if (choices.sun != sun_.settings()) sun_.apply(choices.sun);
    // Unchanged choices leave a key the file could not give as the file has it.
    if (choices.backlightFloorPercent != floorPercent_) setBacklightFloorPercent(choices.backlightFloorPercent);
    if (choices.backlightFirst != backlightFirst_) setBacklightFirst(choices.backlightFirst);
    if (!(choices.monitorOffsets == offsets_)) {
        offsets_ = choices.monitorOffsets;
        if (!previewing() && gamma_.holdingLevel() && heldLevel_) ApplyLevel(*heldLevel_);
    }
}

std::optional<std::string> BrightnessEngine::ApplyNightChoices(const NightChoices& choices) {
    if (!ValidNightKelvin(choices.nightKelvin))
        return "the night temperature must be from " + std::to_string(kWarmestKelvin) + " to " +
               std::to_string(kNeutralKelvin) + " K";
    const auto offsetValid = [](int minutes) { return std::abs(minutes) <= kMaxSunOffsetMinutes; };
    if (!offsetValid(choices.sun.downOffset) || !offsetValid(choices.sun.upOffset))
        return "the offsets from sunset and sunrise must be from -" + std::to_string(kMaxSunOffsetMinutes) + " to " +
               std::to_string(kMaxSunOffsetMinutes) + " minutes";
    if (const auto& at = choices.sun.location;
        at && !(std::abs(at->latitude) <= 90 && std::abs(at->longitude) <= 180))
        return "the latitude must be from -90 to 90 and the longitude from -180 to 180";
    if (choices.backlightFloorPercent < 1 || choices.backlightFloorPercent > 100)
        return "the backlight's floor must be from 1 to 100 per cent of its range";
    const NightChoices before = nightChoices();
    TakeNightChoices(choices);
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        // The file still says what was chosen before; so does the program again.
        TakeNightChoices(before);
        return std::string(e.what());
    }
    return std::nullopt;
}

// Backlight first

void BrightnessEngine::setBacklightServices(BacklightServices services) { backlightServices_ = std::move(services); }

void BrightnessEngine::StartBacklights() {
    if (!backlightServices_ || backlights_) return;
    backlights_ = std::make_unique<Backlights>(*backlightServices_, floorPercent_);
    backlights_->setOnChanged([this](bool coloursChanged) {
        if (coloursChanged) ReapplyHeldLevel();
        if (onBacklightChange_) onBacklightChange_();
    });
    if (monitorServices_ && !monitors_) {
        monitors_ = std::make_unique<MonitorBacklights>(*monitorServices_, floorPercent_, backlights_->record(),
                                                        backlights_->leftBehind());
        monitors_->setOnChanged([this] { MonitorsChanged(); });
    } else if (monitors_) {
        monitors_->keepRecord(backlights_->record());
    }
    monitorsFollow_ = monitors_ != nullptr;
}

void BrightnessEngine::StopBacklights() {
    if (monitors_) monitors_->restore();
    monitorsFollow_ = false;
    if (!backlights_) return;
    backlights_->restore();
    backlights_.reset();
}

void BrightnessEngine::setBacklightFirst(bool on) {
    backlightFirstUnread_ = false;
    if (backlightFirst_ == on) return;
    backlightFirst_ = on;
    // Before window creation the settings file decides.
    if (!windowCreated_) return;
    if (on)
        StartBacklights();
    else
        StopBacklights();
    if (!previewing() && gamma_.holdingLevel() && heldLevel_) ApplyLevel(*heldLevel_);
}

bool BrightnessEngine::setBacklightFloorPercent(int percent) {
    if (percent < 1 || percent > 100) return false;
    floorPercentUnread_ = false;
    if (floorPercent_ == percent) return true;
    floorPercent_ = percent;
    if (!backlights_) return true;
    backlights_->setFloorPercent(percent);
    if (!previewing() && gamma_.holdingLevel() && heldLevel_) ApplyLevel(*heldLevel_);
    return true;
}

BacklightShare BrightnessEngine::backlightShare() const {
    if (!backlightFirst_) return {};
    if (backlights_) return backlights_->share();
    return {std::nullopt, std::nullopt, std::string(kBacklightNotUsed) + "this copy of Duskvane has no way to set one"};
}

void BrightnessEngine::BacklightsResumed() {
    if (backlights_) backlights_->resumed();
    if (monitors_ && monitorsFollow_) monitors_->resumed();
}

void BrightnessEngine::RestoreBacklights() {
    // The display is gone: a failure can only be logged.
    if (monitors_) {
        monitors_->sayNothingMore();
        monitors_->restore();
        monitors_->finish(kMonitorsExitWait);
    }
    if (!backlights_) return;
    backlights_->sayNothingMore();
    backlights_->restore();
}

// Settings file

void BrightnessEngine::FormCreate() {
    SaveStartupRamp();
    LoadSettings();
    windowCreated_ = true;
    // Before the first level: the backlights' start-up values are read before we write.
    if (backlightFirst_) {
        StartBacklights();
    } else if (backlightServices_) {
        // A monitor an ended run left dim is given back on the monitors' own threads.
        auto left = Backlights::PutBackWhatAnEndedRunLeft(*backlightServices_);
        if (left && monitorServices_) {
            monitorPutBack_ = std::make_unique<MonitorBacklights>(*monitorServices_, floorPercent_,
                                                                  std::move(left->record), std::move(left->left), true);
        }
    }
    // Loading automatic mode ran the click handler, which starts watching from now; at
    // start, though, every minute since the last run's last look went by without us (the
    // whole past day when that is not known).
    lastLook_ = lastLookFile_ ? lastLookFile_->read() : std::nullopt;
    firstLookSinceStart_ = true;
    if (c_.CheckBox1.checked()) {
        c_.CheckBox1.setCaption("A");
        c_.DB.setEnabled(false);
        c_.UB.setEnabled(false);
        c_.MinMaxB.setEnabled(false);
        c_.BrightnessIn.setEnabled(false);
    }
    c_.BrightVol.setProgress(CurrentLevel);
    ComputeStepInterval();
    c_.TimerDB.setInterval(TimerIntervalFrom(StepInterval));
    c_.TimerUB.setInterval(TimerIntervalFrom(StepInterval));
    ApplyLevel(Low16(c_.BrightVol.progress()));
    c_.shell.minimize();
}

void BrightnessEngine::LoadSettings() {
    // Until the user's own file exists, a file shipped beside the executable gives the
    // starting values.
    std::error_code ec;
    const bool useStartingValues = !settings_.startingValues.empty() && !std::filesystem::exists(settings_.file, ec);
    IniFile ini(useStartingValues ? settings_.startingValues : settings_.file);
    CurrentLevel = ini.readInteger(keys::kLevelSection, "Brightness", 128);
    c_.Min_B.setProgress(ini.readInteger(keys::kLevelSection, "BrightMin", 0));
    c_.DBHour.setProgress(ini.readInteger(keys::kDownSection, "DownHour", 21));
    c_.DBMinute.setProgress(ini.readInteger(keys::kDownSection, "DownMinute", 30));
    c_.UBHour.setProgress(ini.readInteger(keys::kUpSection, "UpHour", 6));
    c_.UBMinute.setProgress(ini.readInteger(keys::kUpSection, "UpMinute", 30));
    c_.DBHour.setText(ini.readString(keys::kDownSection, "DownTimeH", "21"));
    c_.DBMinute.setText(ini.readString(keys::kDownSection, "DownTimeM", "30"));
    c_.UBHour.setText(ini.readString(keys::kUpSection, "UpTimeH", "06"));
    c_.UBMinute.setText(ini.readString(keys::kUpSection, "UpTimeM", "30"));
    SetModeChecked(ini.readBool(keys::kAutoSection, "HandAuto", false));
    // Following the sun, the times just loaded are kept aside and the day's are shown.
    sun_.load(ini);
    nightKelvin_ = ReadCheckedInteger(
        ini, keys::kWarmthSection, "Kelvin", kNeutralKelvin, [](std::int32_t v) { return ValidNightKelvin(v); },
        "a colour temperature from 1000 to 6500");
    keepCalibration_ = ReadCheckedInteger(
                           ini, keys::kCalibrationSection, "Keep", 0, [](std::int32_t v) { return v == 0 || v == 1; },
                           "0 or 1") == 1;
    backlightFirst_ = ReadCheckedInteger(
                          ini, keys::kHardwareSection, "BacklightFirst", 0,
                          [](std::int32_t v) { return v == 0 || v == 1; }, "0 or 1", &backlightFirstUnread_) == 1;
    floorPercent_ = ReadCheckedInteger(
        ini, keys::kHardwareSection, "FloorPercent", kDefaultFloorPercent,
        [](std::int32_t v) { return v >= 1 && v <= 100; }, "a whole number from 1 to 100", &floorPercentUnread_);
    offsets_.load(ini);
}

void BrightnessEngine::FormDestroy() {
    // The screen gets its start-up ramp back even when the file cannot be written,
    // and before the error box waits for the user: a dimmer must never leave the
    // screen dim after it has gone.
    std::optional<std::string> failure;
    try {
        SaveSettings();
        KeepLastLook();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Only where the screen still shows our ramp: another program's is not ours to undo.
    PutStartupRampsBack(GammaDevice::Restore::WhereOursShows);
    // The monitors answer on their own threads: their start-up values are waited for.
    for (MonitorBacklights* monitors : {monitors_.get(), monitorPutBack_.get()})
        if (monitors && !monitors->finish(kMonitorsExitWait))
            qCWarning(lcEngineMonitors, "a monitor did not answer in time; duskvane --reset gives its brightness back");
    if (failure) ReportError(*failure);
}

std::optional<std::string> BrightnessEngine::SaveSettingsWithoutDisplay() {
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    KeepLastLook();
    return std::nullopt;
}

void BrightnessEngine::KeepLastLook() {
    // Only a saved level has a last look worth keeping: a refused save keeps the old pair.
    if (!lastLookFile_ || !lastLook_) return;
    std::int64_t minute = *lastLook_;
    // A fade the exit cut short left the level short of where its minute takes it: kept
    // as not looked at, that minute has the next start take the fade up again from the
    // level just saved, unless a later down or up minute has passed by then.
    if (c_.CheckBox1.checked()) {
        std::optional<int> running;
        if (c_.TimerDB.enabled()) running = MinuteOfDayFromText(DownText());
        else if (c_.TimerUB.enabled()) running = MinuteOfDayFromText(UpText());
        if (running) minute = LatestMinuteUpTo(minute, *running) - 1;
    }
    lastLookFile_->write(minute);
}

void BrightnessEngine::SaveSettings() {
    if (settings_.createFolder) CreatePrivateFolder(settings_.file.parent_path());
    IniFile ini(settings_.file);
    ini.writeInteger(keys::kLevelSection, "Brightness", CurrentLevel);
    ini.writeInteger(keys::kLevelSection, "BrightMin", c_.Min_B.progress());
    // The user's own times, also while the gauges show the sun's.
    const GaugeTimes times = sun_.fixedTimes();
    ini.writeInteger(keys::kDownSection, "DownHour", times.downHour);
    ini.writeInteger(keys::kDownSection, "DownMinute", times.downMinute);
    ini.writeString(keys::kDownSection, "DownTimeH", times.downHourText);
    ini.writeString(keys::kDownSection, "DownTimeM", times.downMinuteText);
    ini.writeInteger(keys::kUpSection, "UpHour", times.upHour);
    ini.writeInteger(keys::kUpSection, "UpMinute", times.upMinute);
    ini.writeString(keys::kUpSection, "UpTimeH", times.upHourText);
    ini.writeString(keys::kUpSection, "UpTimeM", times.upMinuteText);
    ini.writeBool(keys::kAutoSection, "HandAuto", c_.CheckBox1.checked());
    if (nightKelvin_ != kNeutralKelvin || ini.sectionExists(keys::kWarmthSection))
        ini.writeInteger(keys::kWarmthSection, "Kelvin", nightKelvin_);
    sun_.save(ini);
    if (keepCalibration_ || ini.sectionExists(keys::kCalibrationSection))
        ini.writeBool(keys::kCalibrationSection, "Keep", keepCalibration_);
    // A value that could not be read, and was not changed since, stays as it was written.
    if (backlightFirst_ || floorPercent_ != kDefaultFloorPercent || ini.sectionExists(keys::kHardwareSection)) {
        if (!backlightFirstUnread_) ini.writeBool(keys::kHardwareSection, "BacklightFirst", backlightFirst_);
        if (!floorPercentUnread_) ini.writeInteger(keys::kHardwareSection, "FloorPercent", floorPercent_);
    }
    offsets_.save(ini);
    ini.updateFile();
}

// Schedule

void BrightnessEngine::ComputeStepInterval() {
    if (const auto interval = StepIntervalFor(c_.BrightVol.progress() - c_.Min_B.progress())) StepInterval = *interval;
}

void BrightnessEngine::UseWholeFadeInterval() {
    if (const auto interval = StepIntervalFor(128 - c_.Min_B.progress())) StepInterval = *interval;
    c_.TimerDB.setInterval(TimerIntervalFrom(StepInterval));
    c_.TimerUB.setInterval(TimerIntervalFrom(StepInterval));
}

void BrightnessEngine::SetModeChecked(bool checked) {
    if (c_.CheckBox1.checked() == checked) return;
    c_.CheckBox1.setChecked(checked);
    CheckBox1Click();
}

void BrightnessEngine::CheckBox1Click() {
    if (c_.CheckBox1.checked()) {
        c_.CheckBox1.setCaption("A");
        c_.BrightnessIn.setEnabled(false);
        c_.DB.setEnabled(false);
        c_.UB.setEnabled(false);
        c_.MinMaxB.setEnabled(false);
        ComputeStepInterval();
        c_.TimerDB.setInterval(TimerIntervalFrom(StepInterval));
        c_.TimerUB.setInterval(TimerIntervalFrom(StepInterval));
        // Minutes that passed in hand mode were left alone on purpose.
        lastLook_ = clock_.localMinute();
    } else {
        c_.CheckBox1.setCaption("H");
        c_.BrightnessIn.setEnabled(true);
        c_.DB.setEnabled(true);
        c_.UB.setEnabled(true);
        c_.MinMaxB.setEnabled(true);
    }
}

std::string BrightnessEngine::DownText() const { return c_.DBHour.text() + ":" + c_.DBMinute.text(); }
std::string BrightnessEngine::UpText() const { return c_.UBHour.text() + ":" + c_.UBMinute.text(); }

void BrightnessEngine::Timer1Timer() {
    sun_.refresh(false);
    const std::string downText = DownText();
    const std::string upText = UpText();
    c_.DB.setCaption("Start down brightness " + downText);
    c_.UB.setCaption("Start up brightness " + upText);
    c_.MinMaxB.setCaption("Min bright  (0-127) - " + std::to_string(c_.Min_B.progress()));
    const std::string level = "Brightness volume - " + std::to_string(c_.BrightVol.progress());
    c_.BrightnessIn.setCaption(level);
    c_.shell.setTitle(level);

    // A day of the sun without either fade shows no time in both: not the equal times
    // someone set, which switch to hand mode.
    if (downText == upText && !sun_.noFadeToday()) SetModeChecked(false);

    CatchUpMissedMinute();
    if (c_.CheckBox1.checked()) {
        // The clock text is only compared, never shown: joined with ":" like the two
        // times, so the schedule keeps working where the locale writes 21時30 or 21.30.
        // A fade that starts stops the other one: two fades at once undo each other's
        // steps and leave the level where it was all night.
        if (FormatClockText(clock_.now(), ":") == downText) {
            c_.TimerUB.setEnabled(false);
            c_.TimerDB.setEnabled(true);
        }
        if (FormatClockText(clock_.now(), ":") == upText) {
            c_.TimerDB.setEnabled(false);
            c_.TimerUB.setEnabled(true);
        }
    }
}

void BrightnessEngine::CatchUpMissedMinute() {
    const std::int64_t now = clock_.localMinute();
    const std::optional<std::int64_t> since = lastLook_;
    const bool atStart = std::exchange(firstLookSinceStart_, false);
    lastLook_ = now;
    if (!c_.CheckBox1.checked()) return;
    const std::string downText = DownText();
    const std::string upText = UpText();
    if (downText == upText) return;
    switch (LatestMissedMinute(since, now, MinuteOfDayFromText(downText), MinuteOfDayFromText(upText))) {
        case MissedMinute::Down:
            c_.TimerUB.setEnabled(false);
            c_.TimerDB.setEnabled(true);
            break;
        case MissedMinute::Up:
            // At start the interval came from the dim level the last run saved (one step
            // an hour at one above the minimum); a copy that ran through the day would
            // have had the interval of a whole fade from 128, so the morning fade takes
            // about an hour as it would have then.
            if (atStart) UseWholeFadeInterval();
            c_.TimerDB.setEnabled(false);
            c_.TimerUB.setEnabled(true);
            break;
        case MissedMinute::None: break;
    }
}

void BrightnessEngine::TimerDBTimer() {
    if (!c_.CheckBox1.checked()) {
        c_.TimerDB.setEnabled(false);
        return;
    }
    if (c_.BrightVol.progress() == c_.Min_B.progress() + 1) {
        c_.TimerDB.setEnabled(false);
        return;
    }
    c_.BrightVol.setProgress(c_.BrightVol.progress() - 1);
    CurrentLevel = c_.BrightVol.progress();
    ApplyLevel(Low16(c_.BrightVol.progress()));
}

void BrightnessEngine::TimerUBTimer() {
    if (!c_.CheckBox1.checked()) {
        c_.TimerUB.setEnabled(false);
        return;
    }
    if (c_.BrightVol.progress() == 128) {
        c_.TimerUB.setEnabled(false);
        return;
    }
    c_.BrightVol.setProgress(c_.BrightVol.progress() + 1);
    CurrentLevel = c_.BrightVol.progress();
    ApplyLevel(Low16(c_.BrightVol.progress()));
}

// Press-and-hold editors

void BrightnessEngine::Press(std::int32_t code, std::optional<std::uint32_t> interval) {
    // Editing a down or up time chooses fixed times, from what the gauges show.
    if (code >= 1 && code <= 8) sun_.takeFixedTimesFromGauges();
    EditAction = code;
    if (interval) c_.TimerMinBright.setInterval(*interval);
    c_.TimerMinBright.setEnabled(true);
}

void BrightnessEngine::Button2MouseDown() { Press(1, 100); }
void BrightnessEngine::Button1MouseDown() { Press(2, 100); }
void BrightnessEngine::Button3MouseDown() { Press(3, std::nullopt); }
void BrightnessEngine::Button4MouseDown() { Press(4, std::nullopt); }
void BrightnessEngine::Button7MouseDown() { Press(5, 100); }
void BrightnessEngine::Button5MouseDown() { Press(6, 100); }
void BrightnessEngine::Button8MouseDown() { Press(7, std::nullopt); }
void BrightnessEngine::Button6MouseDown() { Press(8, std::nullopt); }
void BrightnessEngine::Button10MouseDown() { Press(9, 20); }
void BrightnessEngine::Button9MouseDown() { Press(10, 30); }
void BrightnessEngine::Button12MouseDown() { Press(11, 30); }
void BrightnessEngine::Button11MouseDown() { Press(12, 30); }

void BrightnessEngine::Button1MouseUp() {
    c_.TimerMinBright.setEnabled(false);
    c_.TimerMinBright.setInterval(kReleaseInterval);
}

ValueGauge& BrightnessEngine::EditorGauge(std::int32_t code) {
    switch ((code + 1) / 2) {
        case 1: return c_.DBHour;
        case 2: return c_.DBMinute;
        case 3: return c_.UBHour;
        case 4: return c_.UBMinute;
        case 5: return c_.Min_B;
        default: return c_.BrightVol;
    }
}

void BrightnessEngine::TimerMinBrightTimer() {
    for (std::int32_t code = 1; code <= 12; ++code) {
        ValueGauge& gauge = EditorGauge(code);
        if (EditAction == code) {
            gauge.setProgress(gauge.progress() + (code % 2 == 1 ? 1 : -1));
            gauge.setText(std::to_string(gauge.progress()));
            if (code == 11 || code == 12) {
                CurrentLevel = c_.BrightVol.progress();
                ApplyLevel(Low16(c_.BrightVol.progress()));
            }
        }
        const std::string text = gauge.text();
        if (CharacterCount(text) == 1) gauge.setText("0" + text);
    }
    if (c_.Min_B.progress() == c_.BrightVol.progress()) c_.Min_B.setProgress(c_.Min_B.progress() - 1);
    if (c_.BrightVol.progress() == 1) c_.Min_B.setProgress(0);
}

void BrightnessEngine::HoldBrightVolTo(std::int32_t level) {
    const HeldLevel held = HoldLevelTo(c_.BrightVol.progress(), c_.Min_B.progress(), level);
    c_.BrightVol.setProgress(held.level);
    const std::string text = std::to_string(held.level);
    c_.BrightVol.setText(text.size() == 1 ? "0" + text : text);
    c_.Min_B.setProgress(held.minimum);
    CurrentLevel = c_.BrightVol.progress();
    ApplyLevel(Low16(c_.BrightVol.progress()));
}

}  // namespace duskvane
