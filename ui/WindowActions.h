#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/DimmerStatus.h"

namespace duskvane {

class Clock;
class TForm1;

// What the window's controls do, for the tray menu and the command line: each one runs
// the same handler as the control, so nothing can differ from a press in the window.
void PressDay(TForm1& form);    // "Day"
void PressNight(TForm1& form);  // "Night"
// A click on the hand/automatic box when it shows the other mode; nothing otherwise.
void ChooseAutomaticMode(TForm1& form, bool automatic);
// Hand mode, then the Brightness volume held until it shows `level` (1-150).
void HoldLevel(TForm1& form, std::int32_t level);
// HoldLevel to the level shown plus `step` (negative: down), within the gauge's bounds.
void StepLevel(TForm1& form, std::int32_t step);
// The night temperature (1000-6500 K), taken and saved as the settings window's OK does;
// the reason when it could not be (the file refused the write), and then nothing changed.
std::optional<std::string> SetNightWarmth(TForm1& form, int kelvin);
// "Settings…": the settings window, or the one already open brought to the front.
void OpenSettings(TForm1& form);
// The taskbar button's click: a window on screen is minimised, otherwise it is restored.
void ToggleWindow(TForm1& form, void (*bringToFront)(QWidget&));

// The dimmer's state read from the window's controls.
DimmerStatus StatusOf(const TForm1& form, const Clock& clock);

// Tells when the window's state has changed, at most once per pass of the event loop and
// only when something a person sees differs (a fade step, a press, a mode switch, a fade
// starting or ending). It never polls: it follows the window's own change signal.
class StatusWatch final : public QObject {
    Q_OBJECT
public:
    StatusWatch(TForm1& form, const Clock& clock);

    DimmerStatus current() const { return StatusOf(form_, clock_); }

signals:
    void changed(const duskvane::DimmerStatus& status);

private:
    void publish();

    TForm1& form_;
    const Clock& clock_;
    DimmerStatus last_;
    bool pending_ = false;
};

}  // namespace duskvane
