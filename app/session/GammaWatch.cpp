#include "app/session/GammaWatch.h"

#include <QtCore/QPointer>
#include <cstdio>
#include <utility>

#include "engine/gamma/GammaDevice.h"
#include "ui/DimmingNotice.h"
#include "ui/QtTimer.h"

namespace duskvane {

void TellWhenNothingCanBeDimmed(GammaDevice& gamma, QWidget& window, const std::string& whyNot) {
    if (gamma.canDim()) return;
    std::string why = whyNot;
    if (why.empty()) {
        // The backend opened, but every output refused (each has had its own warning).
        why = "the display refused gamma control of every output (another program may hold it)";
        std::fprintf(stderr, "duskvane: cannot change the screen's brightness: %s; running without it\n",
                     why.c_str());
    }
    new DimmingNotice(window, QString::fromStdString(why), std::make_unique<QtTimer>(DimmingNotice::kShownMs, false));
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
