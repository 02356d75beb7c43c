#include "app/session/WaylandPlatform.h"

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

namespace duskvane {

void PreferNativeWaylandWindow() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    const QByteArray desktop =
        (qgetenv("XDG_CURRENT_DESKTOP") + ':' + qgetenv("XDG_SESSION_DESKTOP")).toLower();
    if (desktop.contains("gnome")) return;
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

}  // namespace duskvane
