#pragma once

class QWidget;

namespace duskvane {

// Keeps the splash out of taskbars and pagers. Qt marks a Qt::SplashScreen window
// with the splash window type but leaves its state alone, and not every taskbar
// skips splash windows by type. Only X11 has anything to set; elsewhere it does nothing.
// Call it before the window is first shown.
void KeepOutOfTaskbar(QWidget& window);

}  // namespace duskvane
