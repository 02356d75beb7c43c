#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <string>
#include <vector>

namespace duskvane {

class BrightnessEngine;
class GammaDevice;

// When no output can be dimmed, says so in the main window (see DimmingNotice) and once
// on standard error. `whyNot` is the reason the platform gave, if any. With `engine`:
// where a backlight dims by itself, says that the colours cannot go below its floor
// instead; where backlight first is off, the notice suggests it.
void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot,
                                const BrightnessEngine* engine = nullptr);

// What the notice suggests where the colours cannot dim and backlight first is off.
std::string BacklightFirstSuggestion();

// Says what goes wrong with the backlight (a way that refused at start, a writer that
// failed): one line on standard error at once, and in the main window once there is one,
// the lines of a start together.
class BacklightLines {
public:
    void say(const std::string& line);
    // The window that shows the lines from now on, and those said before it.
    void showIn(QWidget& window);

private:
    void tell();

    QPointer<QWidget> window_;
    QPointer<QWidget> notice_;
    std::vector<std::string> pending_;
};

// When the gamma device leaves an output to another program that keeps setting its gamma,
// says so once per such fight in the window's notice and on standard error.
void TellWhenAnotherProgramKeepsTheScreen(GammaDevice& gamma, QWidget& window);
// Says when an output refuses a level (Windows may refuse a ramp while its call reports
// success; the backend sees it in the read-back): one line on standard error at once,
// and a line in the main window once there is one, naming the output.
class LevelRefusalWatch {
public:
    explicit LevelRefusalWatch(GammaDevice& gamma);
    ~LevelRefusalWatch();
    LevelRefusalWatch(const LevelRefusalWatch&) = delete;
    LevelRefusalWatch& operator=(const LevelRefusalWatch&) = delete;

    // The window that shows the line from now on, and for a refusal that came before it.
    void showIn(QWidget& window);

private:
    void tell(const std::string& output);

    GammaDevice& gamma_;
    QPointer<QWidget> window_;
    QPointer<QWidget> notice_;
    std::string pending_;
};

}  // namespace duskvane
