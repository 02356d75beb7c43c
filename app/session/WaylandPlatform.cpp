#include "app/session/WaylandPlatform.h"

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

namespace duskvane {

void PreferNativeWaylandWindow() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

}  // namespace duskvane
