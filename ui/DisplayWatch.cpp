#include "DisplayWatch.h"

#include <QtCore/QSocketNotifier>

namespace duskvane {

DisplayWatch::DisplayWatch(GammaDevice& gamma, std::function<void()> onLost)
    : gamma_(gamma), onLost_(std::move(onLost)), repairTimer_(GammaDevice::kRepairIntervalMs, false) {
    gamma_.setRepairTimer(&repairTimer_);
    if (const int fd = gamma_.notificationFd(); fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { news(); });
    }
}

DisplayWatch::~DisplayWatch() { gamma_.setRepairTimer(nullptr); }

void DisplayWatch::news() {
    gamma_.processNotifications();
    if (!gamma_.connectionLost()) return;
    // A broken connection stays readable: stop listening before saying so.
    notifier_->setEnabled(false);
    if (onLost_) onLost_();
}

}  // namespace duskvane
