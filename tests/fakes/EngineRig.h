#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeControls.h"
#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/BrightnessEngine.h"
#include "engine/schedule/TickScheduler.h"
#include "engine/gamma/MemoryGammaBackend.h"

namespace duskvane::testing {

// The engine wired to fake controls with the main window's bounds and timers,
// a memory display, virtual time starting at a chosen time of day, and a
// settings file in a fresh temporary folder.
struct EngineRig {
    // What runs Timer1Timer: the program's tick scheduler, or a plain 100 ms Timer1 as
    // the reference the scheduler is compared with.
    enum class Tick { Scheduled, Every100ms };

    // `settings`: where the settings are; unset, Brightness.ini in `dir`, with the
    // schedule's last look kept in `dir` too. A second rig given the first's `files`
    // is the program started again.
    explicit EngineRig(int hour = 12, int minute = 0, int second = 0,
                       std::vector<MemoryGammaBackend::Output> outputs = {}, Tick tickMode = Tick::Scheduled,
                       std::optional<SettingsFiles> settings = std::nullopt);
    explicit EngineRig(Tick tickMode, int hour = 12, int minute = 0, int second = 0)
        : EngineRig(hour, minute, second, {}, tickMode) {}

    // Writes the settings file, then runs window creation as the window does.
    void writeSettings(const std::string& text);
    std::string readSettings() const;
    void create() { engine.Dispatch([this] { engine.FormCreate(); }); }

    // The ramp the (first) memory output shows now.
    const ChannelRamps& screen(int output = 0) const { return backend->outputs().at(output).ramp; }
    std::string downText() const { return DBHour.text() + ":" + DBMinute.text(); }

    TempDir dir;
    SettingsFiles files;
    VirtualTimerScheduler time;
    VirtualClock clock;
    std::vector<std::string> enableLog;

    FakeGauge DBHour{0, 23, 0}, DBMinute{0, 59, 0}, UBHour{0, 23, 0}, UBMinute{0, 59, 0};
    FakeGauge Min_B{0, 127, 0}, BrightVol{1, 150, 1};
    FakeGroupPanel DB{"DB", &enableLog}, UB{"UB", &enableLog}, MinMaxB{"MinMaxB", &enableLog},
        BrightnessIn{"BrightnessIn", &enableLog};
    FakeModeSwitch CheckBox1;
    FakeShell shell;
    std::unique_ptr<VirtualTimer> Timer1, TimerDB, TimerUB, TimerMinBright;

    MemoryGammaBackend* backend;  // owned by gamma
    GammaDevice gamma;
    BrightnessEngine engine;
    std::unique_ptr<VirtualTimer> TickSoon;
    std::unique_ptr<TickScheduler> tick;  // null for Tick::Every100ms
};

}  // namespace duskvane::testing
