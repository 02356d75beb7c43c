#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/splash/SplashPace.h"
#include "engine/schedule/Timer.h"

namespace duskvane {

class ProgressStrip;
class ShadowLabel;

// Progress events seen by the splash since the program started. Never reset; it keeps
// counting past the strip's end for as long as Timer2 runs.
extern std::int32_t SplashTicks;

// The splash window: borderless, translucent where the desktop composites, the band
// gradient behind two shadowed captions and a thin progress strip. Timer1 ends the
// splash after ten seconds; Timer2 drives the strip at 64 events a second, so the strip
// fills over the splash (in about 9.4 s) on every platform.
class TForm2 final : public QWidget {
public:
    // Makes the window's timers; tests hand in virtual ones.
    using TimerFactory =
        std::function<std::unique_ptr<Timer>(std::uint32_t interval, bool enabled, Qt::TimerType type)>;
    static std::unique_ptr<Timer> MakeQtTimer(std::uint32_t interval, bool enabled, Qt::TimerType type);
    // Milliseconds from some fixed moment; Timer2 keeps to deadlines counted on it.
    using ElapsedClock = std::function<std::int64_t()>;
    static std::int64_t MonotonicMs();

    static constexpr int kClientWidth = 423;
    static constexpr int kClientHeight = 147;

    // Both timers run from here on, so the ten seconds count from construction. Without
    // a clock each Timer2 countdown runs from the event before (exact where the timers
    // are exact, as in virtual time); the program passes MonotonicMs.
    explicit TForm2(QWidget* parent = nullptr, const TimerFactory& makeTimer = &TForm2::MakeQtTimer,
                    ElapsedClock elapsed = {});
    ~TForm2() override;

    std::unique_ptr<Timer> Timer1;  // end of the splash, 10000 ms
    ShadowLabel* sLabelFX1;         // "Duskvane"
    ShadowLabel* sLabelFX2;         // credit line
    ProgressStrip* Gauge1;          // 0..600, the bottom nine rows
    std::unique_ptr<Timer> Timer2;  // progress, 64 events a second

    void Timer1Timer();
    void Timer2Timer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FormPaint();

    ElapsedClock elapsed_;
    std::int64_t start_ = 0;
    SplashPace pace_;
};

// The splash's caption font: "MS Sans Serif" does not exist off Windows; Liberation
// Sans is the closest sans we ship, at an explicit pixel size, bold italic.
QFont SplashFont(int pixelSize);

}  // namespace duskvane
