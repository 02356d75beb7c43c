#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include "engine/schedule/Timer.h"

namespace duskvane {

// A Timer on QTimer: ticks arrive through the event loop on the user-interface thread,
// and a late timer delivers one tick rather than a backlog.
class QtTimer final : public Timer {
public:
    QtTimer(std::uint32_t interval, bool enabled, Qt::TimerType type = Qt::CoarseTimer);

protected:
    bool arm(std::uint32_t ms) override;
    void disarm() override;
    // QTimer counts in a signed int of milliseconds.
    std::uint32_t maxInterval() const override { return 0x7FFFFFFFu; }

private:
    QTimer timer_;
};

}  // namespace duskvane
