#include "ui/tray/TrayModel.h"

#include <algorithm>

namespace duskvane {

std::string TrayToolTip(const DimmerStatus& status) {
    std::string tip = "Brightness volume - " + std::to_string(status.level) + "\n";
    if (!status.automatic) return tip + "Hand mode";
    return tip + "Automatic mode: " + NextChangeText(status);
}

std::vector<TrayMenuEntry> TrayMenu(const DimmerStatus& status) {
    return {
        {TrayCommand::Day, "Day"},
        {TrayCommand::Night, "Night"},
        {TrayCommand::AutomaticMode, "Automatic mode", true, status.automatic},
        {TrayCommand::ShowWindow, "Show window"},
        {TrayCommand::Settings, "Settings\u2026"},
        {TrayCommand::Quit, "Quit"},
    };
}

std::optional<std::int32_t> TrayScroll::turned(const DimmerStatus& status, int angleDelta) {
    if (status.automatic || angleDelta == 0) {
        pending_ = 0;
        return std::nullopt;
    }
    // A turn the other way drops what was left of a level in the first direction.
    if ((pending_ > 0 && angleDelta < 0) || (pending_ < 0 && angleDelta > 0)) pending_ = 0;
    // Clamped first: a host may send any int, and the product must not overflow.
    pending_ += std::clamp(angleDelta, -100 * kNotch, 100 * kNotch) * kLevelsPerNotch;
    int levels = pending_ / kNotch;
    pending_ -= levels * kNotch;
    if (levels == 0) {
        levels = angleDelta > 0 ? 1 : -1;
        pending_ = 0;
    }
    const std::int32_t target = std::clamp(status.level + levels, kLowestLevel, kHighestLevel);
    if (target == status.level) return std::nullopt;
    return target;
}

}  // namespace duskvane
