#include "EngineRig.h"

#include <fstream>
#include <sstream>

namespace duskvane::testing {

namespace {

std::unique_ptr<MemoryGammaBackend> MakeBackend(std::vector<MemoryGammaBackend::Output> outputs,
                                                MemoryGammaBackend*& raw) {
    auto backend = outputs.empty() ? std::make_unique<MemoryGammaBackend>()
                                   : std::make_unique<MemoryGammaBackend>(std::move(outputs));
    raw = backend.get();
    return backend;
}

}  // namespace

EngineRig::EngineRig(int hour, int minute, int second, std::vector<MemoryGammaBackend::Output> outputs,
                     Tick tickMode, std::optional<SettingsFiles> settings)
    : files(settings ? *settings
                     : SettingsFiles(dir.path() / "Brightness.ini", {}, false, dir.path() / "state" / "last-look")),
      clock(time, hour, minute, second),
      Timer1(time.makeTimer(100, tickMode == Tick::Every100ms)),
      TimerDB(time.makeTimer(100, false)),
      TimerUB(time.makeTimer(100, false)),
      TimerMinBright(time.makeTimer(50, false)),
      backend(nullptr),
      gamma(MakeBackend(std::move(outputs), backend)),
      engine(EngineControls{DBHour, DBMinute, UBHour, UBMinute, Min_B, BrightVol, DB, UB, MinMaxB, BrightnessIn,
                            CheckBox1, *Timer1, *TimerDB, *TimerUB, *TimerMinBright, shell},
             gamma, clock, files) {
    if (tickMode == Tick::Every100ms) return;
    // Wired as the main window wires it.
    TickSoon = time.makeTimer(TickScheduler::kSoonInterval, false);
    tick = std::make_unique<TickScheduler>(
        *Timer1, *TickSoon, clock, [this] { engine.Dispatch([this] { engine.Timer1Timer(); }); },
        [this](const std::string& message) { engine.ReportError(message); });
    auto changed = [this] { tick->inputChanged(); };
    for (FakeGauge* gauge : {&DBHour, &DBMinute, &UBHour, &UBMinute, &Min_B, &BrightVol}) gauge->onChange = changed;
    CheckBox1.onChange = changed;
    TimerDB->setOnEnabledChange(changed);
    TimerUB->setOnEnabledChange(changed);
    clock.onJump = [this] { tick->wallClockChanged(); };
}

void EngineRig::writeSettings(const std::string& text) {
    std::ofstream out(engine.settingsFile(), std::ios::binary);
    out << text;
}

std::string EngineRig::readSettings() const {
    std::ifstream in(engine.settingsFile(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace duskvane::testing
