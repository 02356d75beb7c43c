#pragma once

#include <QtCore/QObject>
#include <memory>
#include <string>

class QWidget;

namespace duskvane {

class GammaDevice;

// When no output can be dimmed, says so in the main window (see DimmingNotice) and once
// on standard error. `whyNot` is the reason the platform gave, if any.
void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot);

// When the gamma device leaves an output to another program that keeps setting its gamma,
// says so once per such fight in the window's notice and on standard error.
void TellWhenAnotherProgramKeepsTheScreen(GammaDevice& gamma, QWidget& window);

}  // namespace duskvane
