#pragma once

#include <optional>
#include <string>

namespace duskvane {

// Finds out, before the application object exists, whether the window system Qt will
// pick (QT_QPA_PLATFORM, -platform, the session type, DISPLAY, WAYLAND_DISPLAY) can be
// reached. Qt itself aborts with a core dump when none can; this names what is missing
// in one line instead ("DISPLAY is not set", "cannot connect to X display :5",
// "Wayland socket /run/user/1000/wayland-9 does not exist"). nullopt: go ahead.
// Platforms that need no server (offscreen, minimal, vnc, ...) always pass.
std::optional<std::string> MissingDisplay(int argc, char** argv);

}  // namespace duskvane
