#pragma once

namespace duskvane {

// Called before the application object exists: makes Qt open a native Wayland window
// wherever a compositor socket is named, falling back to X11. Qt itself picks Wayland
// only when XDG_SESSION_TYPE says so, which a compositor started by hand (sway from a
// console) often leaves unset; Qt then tries X11, through Xwayland at best. An explicit
// QT_QPA_PLATFORM wins. GNOME too gets a Wayland window: its session may have no
// Xwayland at all, and the window then shares the compositor the screen is dimmed by.
void PreferNativeWaylandWindow();

}  // namespace duskvane
