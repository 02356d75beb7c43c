#pragma once

#include <QtCore/QObject>
#include <memory>
#include <string>

class QWidget;

namespace duskvane {

class GammaDevice;

// Watches the display system's news (outputs that come, go or change) from the event
// loop and lets the device act on it. nullptr when the backend has nothing to watch.
std::unique_ptr<QObject> WatchGammaNews(GammaDevice& gamma);

// When no output can be dimmed, says so in the main window (see DimmingNotice) and once
// on standard error. `whyNot` is the reason the platform gave, if any.
void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot);

}  // namespace duskvane
