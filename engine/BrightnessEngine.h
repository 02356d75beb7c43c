#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backlight/Backlights.h"
#include "engine/backlight/LightSplit.h"
#include "engine/ddc/MonitorBacklights.h"
#include "engine/schedule/Clock.h"
#include "engine/schedule/SunSchedule.h"
#include "DimmerStatus.h"
#include "engine/gamma/GammaRamp.h"
#include "engine/gamma/RampRecipe.h"
#include "engine/gamma/WhitePoint.h"
#include "engine/monitors/MonitorOffsets.h"
#include "engine/settings/LastLookFile.h"
#include "engine/settings/SettingsLocation.h"
#include "engine/schedule/Timer.h"
#include "WindowSeams.h"
#include "engine/gamma/GammaDevice.h"

namespace duskvane {

// The main window's controls as the engine reaches them, by their window names.
struct EngineControls {
    ValueGauge& DBHour;
    ValueGauge& DBMinute;
    ValueGauge& UBHour;
    ValueGauge& UBMinute;
    ValueGauge& Min_B;
    ValueGauge& BrightVol;
    GroupPanel& DB;
    GroupPanel& UB;
    GroupPanel& MinMaxB;
    GroupPanel& BrightnessIn;
    ModeSwitch& CheckBox1;
    Timer& Timer1;
    Timer& TimerDB;
    Timer& TimerUB;
    Timer& TimerMinBright;
    AppShell& shell;
};

// Settings file names, in the order they are written.
namespace settings_keys {
inline constexpr const char* kLevelSection = "BrightnessLevel";
inline constexpr const char* kDownSection = "TimeDownBrightness";
inline constexpr const char* kUpSection = "TimeUpBrightness";
inline constexpr const char* kAutoSection = "BrightnessAuto";
// Written only once they differ from their defaults or are in the file already, so a
// file at the defaults reads as it always has.
inline constexpr const char* kWarmthSection = "NightWarmth";
inline constexpr const char* kCalibrationSection = "Calibration";
inline constexpr const char* kHardwareSection = "HardwareBrightness";
}  // namespace settings_keys

// What the settings window shows and takes, all at once: the night's warmth, the schedule's
// choice and keeping the screen's calibration.
struct NightChoices {
    int nightKelvin = kNeutralKelvin;
    SunScheduleSettings sun;
    bool keepCalibration = false;
    bool backlightFirst = false;
    int backlightFloorPercent = kDefaultFloorPercent;
    MonitorOffsets monitorOffsets;
    bool operator==(const NightChoices&) const = default;
};

// The brightness engine: the level and its ramp, Day and Night, the settings file's
// load and save sequences, the day/night schedule and the press-and-hold editors.
// Its handlers carry the names of the window events that run them.
class BrightnessEngine {
public:
    BrightnessEngine(EngineControls controls, GammaDevice& gamma, const Clock& clock, SettingsFiles settings);
    BrightnessEngine(const BrightnessEngine&) = delete;
    BrightnessEngine& operator=(const BrightnessEngine&) = delete;

    // Window creation and destruction.
    void FormCreate();
    void FormDestroy();
    // The display went away under the program: the settings are written as window
    // destruction writes them, the screen (gone) is left alone and no box is shown.
    // The message of a refused write, nullopt when the file was written.
    std::optional<std::string> SaveSettingsWithoutDisplay();

    // Level and ramp.
    bool ApplyLevel(std::uint16_t level);
    void SaveStartupRamp();
    void RestoreClick();    // "Day"
    void MinBrightClick();  // "Night"

    // Warmth and calibration. The night temperature (1000-6500 K, 6500 neutral) is
    // reached where a night fade ends and faded into with the level (WarmthAtLevel);
    // keeping calibration makes the level and the warmth multiply each output's start-up
    // ramp. Both setters act at once on a level being held (not after "Day", where the
    // screen shows its own ramp); an out-of-range temperature is refused (false).
    int nightWarmth() const { return nightKelvin_; }
    bool setNightWarmth(int kelvin);
    bool keepCalibration() const { return keepCalibration_; }
    void setKeepCalibration(bool keep);
    // The warmth the screen shows now: the held level's, a preview's, or 6500 K when the
    // screen shows its own ramp.
    int warmthNow() const;
    // Shows `kelvin` as the full night temperature at the held level (the start-up
    // brightness after "Day") for kPreviewMs, then puts back what was there. A level
    // change, "Day" or the window's end ends it early. False when `kelvin` is out of
    // range or no preview timer is wired.
    static constexpr std::uint32_t kPreviewMs = 5000;
    bool previewWarmth(int kelvin);
    // The same at the night level: the minimum's ramp, as "Night" shows it.
    bool previewNightWarmth(int kelvin);
    bool previewing() const { return previewKelvin_.has_value(); }
    // Ends a running preview now, putting back what was there.
    void EndPreview();
    // The one-shot countdown a preview runs on; nullptr detaches it.
    void setPreviewTimer(Timer* timer);

    // The settings window's choices. Applying takes them all and writes the settings file at
    // once with the save sequence of the window's end (the screen keeps its level). Choices
    // out of range, or a refused write, leave everything as it was and give the reason.
    NightChoices nightChoices() const;
    std::optional<std::string> ApplyNightChoices(const NightChoices& choices);
    // Backlight first (off by default): the backlight gives the light a level takes
    // away, down to its floor (FloorPercent, 1-100, of its range), and the colour table
    // the rest (see Backlights). The platform's ways to the backlight are given before
    // window creation; without them the choice is kept but nothing is driven.
    void setBacklightServices(BacklightServices services);
    bool backlightFirst() const { return backlightFirst_; }
    // Both act at once on a level being held; a floor out of range is refused (false).
    void setBacklightFirst(bool on);
    int backlightFloorPercent() const { return floorPercent_; }
    bool setBacklightFloorPercent(int percent);
    // External monitors' own brightness (DDC/CI) beside the backlight, with backlight
    // first on: looked for on a thread at window creation, each matched to the output that
    // shows it by its EDID (MonitorBacklights). Given before window creation; without
    // them monitors are left to their colours.
    void setMonitorServices(MonitorServices services) { monitorServices_ = std::move(services); }
    // The backlights taking part this run; nullptr with backlight first off.
    const Backlights* backlights() const { return backlights_.get(); }
    // The monitors looked for this run; nullptr before backlight first was on.
    MonitorBacklights* monitorBacklights() const { return monitors_.get(); }
    // How long the end of a run waits for the monitors to take their start-up values back.
    static constexpr std::chrono::milliseconds kMonitorsExitWait{3000};
    // The backlight's part in what the screen shows, for the status; empty with
    // backlight first off.
    BacklightShare backlightShare() const;
    // Each monitor some levels darker or brighter than the dial ([MonitorOffsets]): its
    // output shows OffsetLevel(level, offset), through "Night", fades and previews alike;
    // the minimum, the schedule and the warmth stay the dial's, so every screen shows
    // the same white. An output that lights up later gets its monitor's offset. Acts at
    // once on a level being held; out of range is refused (false).
    const MonitorOffsets& monitorOffsets() const { return offsets_; }
    bool setMonitorOffset(const std::string& name, int offset);
    // Each lit output as the status and the settings window show it.
    std::vector<MonitorStatus> monitors() const;
    // Told when the backlight's part changed by itself (a person's value, a failure).
    void setOnBacklightChange(std::function<void()> onChange) { onBacklightChange_ = std::move(onChange); }
    // The computer woke from sleep: the backlight gets our value once more.
    void BacklightsResumed();
    // The display went away: the backlight, which did not, gets its start-up value back
    // (a failure is only logged: no window can show it).
    void RestoreBacklights();

    // Schedule.
    void Timer1Timer();
    void TimerDBTimer();
    void TimerUBTimer();
    void CheckBox1Click();
    // In automatic mode, acts on the latest down or up minute that passed since the
    // schedule last looked at the clock (the program was not running, the computer
    // slept, the clock was set forward) as its clock match would have acted then. The
    // tick looks first thing; a resume notice can call it at once.
    void CatchUpMissedMinute();
    // The computer resumed or the clock was set: following the sun, the day's times are
    // computed again before anything compares them. (The tick itself notices a new local
    // day, a changed zone or offset.)
    void SunDayMayHaveChanged() { sun_.refresh(true); }
    void ComputeStepInterval();
    // The interval of a whole fade between 128 and one above the minimum, given to both
    // fade timers.
    void UseWholeFadeInterval();
    // Assigning the mode box a different state runs its click handler, as a user's click does.
    void SetModeChecked(bool checked);

    // Press-and-hold editors: action codes 1-12, see EditorGauge().
    void Button1MouseDown();
    void Button2MouseDown();
    void Button3MouseDown();
    void Button4MouseDown();
    void Button5MouseDown();
    void Button6MouseDown();
    void Button7MouseDown();
    void Button8MouseDown();
    void Button9MouseDown();
    void Button10MouseDown();
    void Button11MouseDown();
    void Button12MouseDown();
    void Button1MouseUp();
    void TimerMinBrightTimer();
    // The state a person reaches by holding the Brightness volume "+" or "-" until the
    // gauge shows `level` (see HoldLevelTo), with the ramp written once. Hand mode only,
    // as the buttons are; the caller switches the mode first.
    void HoldBrightVolTo(std::int32_t level);

    // Runs a handler as the message loop does: an error ends the handler and is
    // shown in the application's error box.
    template <typename F>
    void Dispatch(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    }
    void ReportError(const std::string& message);

    std::int32_t CurrentLevel = 0;
    std::int32_t StepInterval = 0;
    GammaRamp SavedRamp{};
    std::int32_t EditAction = 0;

    // Fixed times or sunset and sunrise: the choice, the offsets, the location and today's
    // times; apply() takes a new choice, as a settings window does.
    SunSchedule& sunSchedule() { return sun_; }
    const SunSchedule& sunSchedule() const { return sun_; }

    const std::filesystem::path& settingsFile() const { return settings_.file; }
    GammaDevice& gamma() { return gamma_; }

private:
    void LoadSettings();
    void SaveSettings();
    // After a save: the last look goes with the level just saved (see LastLookFile).
    void KeepLastLook();
    void PutStartupRampsBack(GammaDevice::Restore which);
    RampRecipe RecipeFor(std::uint16_t level, int kelvin) const;
    bool Preview(int kelvin, std::optional<std::uint16_t> level);
    void TakeNightChoices(const NightChoices& choices);
    // The level each lit output shows for the dial's `level`, by output name, where its
    // offset sets it apart; empty without offsets.
    std::map<std::string, int> OutputLevels(std::uint16_t level) const;
    // Holds `level` at `kelvin` on every output: where a backlight lights the output, its
    // colours' share is the recipe's light factor on a neutral level.
    bool SetRecipes(std::uint16_t level, int kelvin);
    void StartBacklights();
    void StopBacklights();
    // The monitors' part changed by itself (found, answered, failed): they follow the held
    // level again and the recipes are made anew.
    void MonitorsChanged();
    void FollowMonitors(std::uint16_t level, const std::map<std::string, int>& outputLevels);
    // The held level again, made anew (a backlight's part changed).
    void ReapplyHeldLevel();
    // Ends a running preview without writing anything.
    void StopPreview();
    void PreviewTimerTimer();
    void Press(std::int32_t code, std::optional<std::uint32_t> interval);
    ValueGauge& EditorGauge(std::int32_t code);
    // The down-time and up-time texts the schedule compares.
    std::string DownText() const;
    std::string UpText() const;

    EngineControls c_;
    GammaDevice& gamma_;
    const Clock& clock_;
    SettingsFiles settings_;
    // The local minute (Clock::localMinute) of the schedule's last look at the clock. At
    // start, the last look of the run that saved the settings; none when that is not
    // known, so the start looks back over the whole past day.
    std::optional<std::int64_t> lastLook_;
    // Following the sun, the down and up gauges show the day's sunset and sunrise.
    SunSchedule sun_;

    int nightKelvin_ = kNeutralKelvin;
    bool keepCalibration_ = false;
    // The level ApplyLevel last set and its warmth; none before the first.
    std::optional<std::uint16_t> heldLevel_;
    int heldKelvin_ = kNeutralKelvin;
    Timer* previewTimer_ = nullptr;
    std::optional<int> previewKelvin_;
    bool previewOverDay_ = false;  // the preview began on the screen's own ramp
    std::optional<LastLookFile> lastLookFile_;
    // Until the first look after window creation: an up minute that look catches up gets
    // the interval of a whole fade (see CatchUpMissedMinute).
    bool firstLookSinceStart_ = false;

    bool windowCreated_ = false;
    bool backlightFirst_ = false;
    int floorPercent_ = kDefaultFloorPercent;
    // Keys of [HardwareBrightness] that could not be read: kept as written unless changed.
    bool backlightFirstUnread_ = false;
    bool floorPercentUnread_ = false;
    MonitorOffsets offsets_;
    std::optional<BacklightServices> backlightServices_;
    std::unique_ptr<Backlights> backlights_;
    std::optional<MonitorServices> monitorServices_;
    // With backlight first off: the monitors a run that ended left dim, given back (kept
    // to the end of the run).
    std::unique_ptr<MonitorBacklights> monitorPutBack_;
    // Once made, kept for the run (a monitor's answers may still be on their way when
    // backlight first is turned off); after the backlights, whose record it writes.
    std::unique_ptr<MonitorBacklights> monitors_;
    bool monitorsFollow_ = false;
    std::function<void()> onBacklightChange_;
};

// The fade step interval for a level span d: 1000 * trunc(3600 / d); nullopt for d = 0.
std::optional<std::int32_t> StepIntervalFor(std::int32_t d);

// A timer interval as the platform takes a signed value: its unsigned 32-bit pattern.
inline std::uint32_t TimerIntervalFrom(std::int32_t ms) { return static_cast<std::uint32_t>(ms); }

}  // namespace duskvane
