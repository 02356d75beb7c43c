#include "app/session/GammaWatch.h"

#include <QtCore/QPointer>
#include <cstdio>
#include <utility>

#include "engine/BrightnessEngine.h"
#include "engine/gamma/GammaDevice.h"
#include "ui/DimmingNotice.h"
#include "ui/QtTimer.h"

namespace duskvane {

std::string BacklightFirstSuggestion() {
    return "If this screen has a backlight (a laptop's own panel), Duskvane can dim through it: set "
           "BacklightFirst=1 under [HardwareBrightness] in Brightness.ini and start Duskvane again.";
}

void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot,
                                const BrightnessEngine* engine) {
    if (gamma.canDim()) return;
    std::string why = whyNot;
    const bool alreadySaid = !why.empty();
    if (why.empty()) why = "the display refused gamma control of every output (another program may hold it)";
    if (engine && engine->backlights() && engine->backlights()->driving()) {
        // KDE Plasma on Wayland: the backlight is all there is.
        const std::string floor = std::to_string(engine->backlightFloorPercent()) + " % of its range";
        std::fprintf(stderr, "duskvane: the colours cannot go lower here (%s); the backlight does the dimming, "
                             "down to its floor (%s)\n",
                     why.c_str(), floor.c_str());
        new DimmingNotice(window, QString::fromStdString(why), std::make_unique<QtTimer>(DimmingNotice::kShownMs, false),
                          DimmingNotice::Kind::BacklightOnly, QString::fromStdString(floor));
        return;
    }
    // The backend opened, but every output refused (each has had its own warning).
    if (!alreadySaid)
        std::fprintf(stderr, "duskvane: cannot change the screen's brightness: %s; running without it\n",
                     why.c_str());
    std::string advice;
    if (engine && !engine->backlightFirst()) {
        advice = BacklightFirstSuggestion();
        std::fprintf(stderr, "duskvane: %s\n", advice.c_str());
    } else if (engine) {
        std::string note = engine->backlightShare().note;
        if (note.rfind(kBacklightNotUsed, 0) == 0) note.erase(0, std::string(kBacklightNotUsed).size());
        advice = "The backlight cannot take over either: " + note + ".";
    }
    new DimmingNotice(window, QString::fromStdString(why), std::make_unique<QtTimer>(DimmingNotice::kShownMs, false),
                      DimmingNotice::Kind::CannotDim, QString::fromStdString(advice));
}

void BacklightLines::say(const std::string& line) {
    std::fprintf(stderr, "duskvane: %s\n", line.c_str());
    pending_.push_back(line);
    if (window_) tell();
}

void BacklightLines::showIn(QWidget& window) {
    window_ = &window;
    if (!pending_.empty()) tell();
}

void BacklightLines::tell() {
    std::string text;
    for (const auto& line : pending_) text += (text.empty() ? "" : "; ") + line;
    pending_.clear();
    // The newest line replaces an older one; the lines of a start come together.
    if (notice_) notice_->deleteLater();
    notice_ = new DimmingNotice(*window_, QString::fromStdString(text),
                                std::make_unique<QtTimer>(DimmingNotice::kShownMs, false),
                                DimmingNotice::Kind::Backlight);
}

void TellWhenAnotherProgramKeepsTheScreen(GammaDevice& gamma, QWidget& window) {
    gamma.repairPolicy().setOnYield([target = QPointer<QWidget>(&window),
                                     shown = QPointer<DimmingNotice>()](const std::string& output) mutable {
        std::fprintf(stderr,
                     "duskvane: another program keeps setting the gamma of output %s; leaving it alone until the "
                     "next level change or a press of Day, Night or a level editor\n",
                     output.c_str());
        if (!target) return;
        // One line at a time: a later fight replaces an earlier one's line.
        if (shown) shown->deleteLater();
        shown = new DimmingNotice(*target, QString::fromStdString(output),
                                  std::make_unique<QtTimer>(DimmingNotice::kShownMs, false),
                                  DimmingNotice::Kind::AnotherProgram);
    });
}

LevelRefusalWatch::LevelRefusalWatch(GammaDevice& gamma) : gamma_(gamma) {
    gamma_.setOnRefusal([this](const std::string& output) {
        const std::string advice = gamma_.backend().refusalAdvice();
        std::fprintf(stderr, "duskvane: the display %s refused the brightness level; its colours stay as they were%s%s\n",
                     output.c_str(), advice.empty() ? "" : ". ", advice.c_str());
        if (window_)
            tell(output);
        else
            pending_ = output;
    });
}

LevelRefusalWatch::~LevelRefusalWatch() { gamma_.setOnRefusal({}); }

void LevelRefusalWatch::showIn(QWidget& window) {
    window_ = &window;
    if (!pending_.empty()) tell(std::exchange(pending_, {}));
}

void LevelRefusalWatch::tell(const std::string& output) {
    // The newest refusal replaces an older line.
    if (notice_) notice_->deleteLater();
    notice_ = new DimmingNotice(*window_, QString::fromStdString(output),
                                std::make_unique<QtTimer>(DimmingNotice::kShownMs, false),
                                DimmingNotice::Kind::LevelRefused,
                                QString::fromStdString(gamma_.backend().refusalAdvice()));
}

}  // namespace duskvane
