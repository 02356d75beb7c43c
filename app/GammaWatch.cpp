#include "GammaWatch.h"

#include <QtCore/QSocketNotifier>
#include <cstdio>

#include "engine/gamma/GammaDevice.h"
#include "ui/DimmingNotice.h"
#include "ui/QtTimer.h"

namespace duskvane {

std::unique_ptr<QObject> WatchGammaNews(GammaDevice& gamma) {
    const int fd = gamma.backend().notificationFd();
    if (fd < 0) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [&gamma] { gamma.processNotifications(); });
    return notifier;
}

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

}  // namespace duskvane
