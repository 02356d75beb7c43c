#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace duskvane {

// What a display system's name for an output says about the cable behind it.
enum class Connector {
    BuiltIn,   // the computer's own panel: eDP, LVDS, DSI
    External,  // a monitor on a port: DP, HDMI, DVI, VGA, ...
    Unknown,   // the name says nothing (Xvfb's "screen", Windows' \\.\DISPLAY1, "crtc 0x41")
};

// The kind of the connectors the name lists, as the display systems spell them: RandR's
// "crtc 0x41 (eDP-1)" (with clones "eDP-1,HDMI-1"), Mutter's "eDP-1" or "DP-1 (Dell Inc. 24\")",
// a compositor's "eDP-1", the kernel's "card0-eDP-1". A name listing the panel among
// others counts as the panel.
Connector ConnectorOf(std::string_view outputName);

// The outputs, among the lit ones, that show the light of the computer's own panel and
// so its backlight: those whose names say built-in; where none does, a single lit output
// whose name says nothing about its connector (a laptop's only screen under a driver
// that names it "default"). None where an external monitor is all that is lit: a closed
// lid's backlight is not the monitor's light.
std::vector<std::string> PanelOutputs(const std::vector<std::string>& litOutputs);

}  // namespace duskvane
