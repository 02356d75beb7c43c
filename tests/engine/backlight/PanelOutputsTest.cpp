// Which output shows the panel's light: the connector names of each display system, and
// the choice among the lit outputs.
#include <gtest/gtest.h>

#include "engine/backlight/PanelOutputs.h"

namespace duskvane {
namespace {

TEST(PanelOutputs, ConnectorsAsEachDisplaySystemNamesThem) {
    const struct {
        const char* name;
        Connector kind;
    } cases[] = {
        {"crtc 0x41 (eDP-1)", Connector::BuiltIn},        // RandR, modesetting
        {"crtc 0x41 (eDP1)", Connector::BuiltIn},         // RandR, intel
        {"crtc 0x41 (LVDS-1)", Connector::BuiltIn},
        {"crtc 0x42 (HDMI-1,eDP-1)", Connector::BuiltIn}, // a clone of the panel
        {"crtc 0x42 (HDMI-A-1)", Connector::External},
        {"crtc 0x42 (DP-2)", Connector::External},
        {"crtc 0x42 (DVI-I-1)", Connector::External},
        {"crtc 0x42", Connector::Unknown},                 // a CRTC without a named output
        {"crtc 0x42 (screen)", Connector::Unknown},        // Xvfb
        {"eDP-1", Connector::BuiltIn},                     // Mutter, a compositor
        {"DSI-1", Connector::BuiltIn},
        {"DP-1 (Dell Inc. 24\")", Connector::External},    // Mutter with the monitor's name
        {"eDP-1 (Built-in display)", Connector::BuiltIn},
        {"card0-eDP-1", Connector::BuiltIn},               // the kernel's own spelling
        {"card1-DP-3", Connector::External},
        {"DUMMY0", Connector::External},                   // Xorg's dummy driver
        {"\\\\.\\DISPLAY1", Connector::Unknown},           // Windows
        {"Meta-0", Connector::Unknown},
        {"DPMS", Connector::Unknown},                      // neither DP nor a number after it
        {"Dell", Connector::Unknown},
        {"", Connector::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectorOf(c.name), c.kind) << c.name;
}

TEST(PanelOutputs, ThePanelAmongTheLitOutputs) {
    using Names = std::vector<std::string>;
    const struct {
        Names lit;
        Names panels;
        const char* why;
    } cases[] = {
        {{"crtc 0x41 (eDP-1)", "crtc 0x42 (HDMI-1)"}, {"crtc 0x41 (eDP-1)"}, "the panel beside a monitor"},
        {{"crtc 0x42 (HDMI-1)"}, {}, "a closed lid: only the monitor is lit"},
        {{"crtc 0x42 (screen)"}, {"crtc 0x42 (screen)"}, "one screen whose name says nothing"},
        {{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}, {}, "two screens whose names say nothing"},
        {{"crtc 0x42 (screen)", "crtc 0x43 (HDMI-1)"}, {}, "a nameless screen beside a monitor"},
        {{}, {}, "nothing lit"},
    };
    for (const auto& c : cases) EXPECT_EQ(PanelOutputs(c.lit), c.panels) << c.why;
}

}  // namespace
}  // namespace duskvane
