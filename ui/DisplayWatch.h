#pragma once

#include <QtCore/QObject>
#include <functional>
#include <memory>

#include "engine/gamma/GammaDevice.h"
#include "ui/QtTimer.h"

class QSocketNotifier;

namespace duskvane {

// The event loop's side of the gamma device: wakes when the display system has news on
// the device's own connection (a monitor switched on or off, the server gone), and runs
// the device's repair check every few seconds while it holds a level. Nothing polls in
// between.
class DisplayWatch final : public QObject {
    Q_OBJECT
public:
    // `onLost` runs once when the device's connection to the display breaks.
    DisplayWatch(GammaDevice& gamma, std::function<void()> onLost);
    ~DisplayWatch() override;

private:
    void news();

    GammaDevice& gamma_;
    std::function<void()> onLost_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QtTimer repairTimer_;
};

}  // namespace duskvane
