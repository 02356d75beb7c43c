#pragma once

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <vector>

#include "VirtualTime.h"
#include "app/splash/Unit2.h"

namespace duskvane::testing {

// Hands the splash virtual timers and remembers what it asked for.
struct RecordingTimerFactory {
    struct Request {
        std::uint32_t interval;
        bool enabled;
        Qt::TimerType type;
    };
    VirtualTimerScheduler scheduler;
    std::vector<Request> requests;

    TForm2::TimerFactory factory() {
        return [this](std::uint32_t interval, bool enabled, Qt::TimerType type) -> std::unique_ptr<Timer> {
            requests.push_back({interval, enabled, type});
            return scheduler.makeTimer(interval, enabled);
        };
    }
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

inline QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// The gradient's colour in row y of a window 147 pixels high: one band per row.
inline QColor SplashGradientRow(int y) { return QColor(0, 0, y); }

}  // namespace duskvane::testing
