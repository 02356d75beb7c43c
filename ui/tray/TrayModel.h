#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/DimmerStatus.h"

namespace duskvane {

// What the tray icon shows and offers, worked out from the dimmer's state without any
// widget, so that it can be checked without a panel.

// "Brightness volume - 128" (the window's caption), then the mode and, in automatic
// mode, what comes next: "Automatic mode: fades down at 21:30".
std::string TrayToolTip(const DimmerStatus& status);

enum class TrayCommand { Day, Night, AutomaticMode, ShowWindow, Settings, Quit };

struct TrayMenuEntry {
    TrayCommand command;
    std::string text;
    bool checkable = false;
    bool checked = false;
    bool operator==(const TrayMenuEntry&) const = default;
};

// The menu, in order: Day, Night, Automatic mode (checked in automatic mode), Show
// window, Settings…, Quit (after a separator).
std::vector<TrayMenuEntry> TrayMenu(const DimmerStatus& status);

// Scrolling on the icon: in hand mode the wheel moves the level as holding the
// Brightness volume "+" (up) or "-" (down) would, four levels per notch; automatic mode
// ignores it, as its buttons are disabled. Positive deltas are up, in Qt's angle units
// (120 a notch). Fine-grained wheels and touchpads send parts of a notch, whose levels
// add up; a turn worth less than one level still moves one, because some panels send
// one small step per notch (a delta of 1) rather than angle units.
class TrayScroll {
public:
    static constexpr int kNotch = 120;        // Qt's angle delta of one wheel notch
    static constexpr int kLevelsPerNotch = 4;  // about 1.6 % of brightness

    // The level to hold the gauge to after a wheel turn of `angleDelta`, or nothing.
    std::optional<std::int32_t> turned(const DimmerStatus& status, int angleDelta);

private:
    int pending_ = 0;  // what is left of a level, in angle units times kLevelsPerNotch
};

}  // namespace duskvane
