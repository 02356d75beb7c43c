#include "app/splash/Unit2.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <chrono>

#include "app/splash/ProgressStrip.h"
#include "app/splash/ShadowLabel.h"
#include "app/splash/SplashWindowType.h"
#include "ui/BandGradient.h"
#include "ui/Fonts.h"
#include "ui/QtTimer.h"

namespace duskvane {

std::int32_t SplashTicks = 0;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kNavy(0, 0, 128);
const QColor kBlack(0, 0, 0);

}  // namespace

QFont SplashFont(int pixelSize) { return DesignFont(QStringLiteral("MS Sans Serif"), pixelSize, true, true); }

std::unique_ptr<Timer> TForm2::MakeQtTimer(std::uint32_t interval, bool enabled, Qt::TimerType type) {
    return std::make_unique<QtTimer>(interval, enabled, type);
}

std::int64_t TForm2::MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TForm2::TForm2(QWidget* parent, const TimerFactory& makeTimer, ElapsedClock elapsed)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), elapsed_(std::move(elapsed)) {
    setWindowTitle(QStringLiteral("Form2"));
    // The splash must never end the application by being closed: the main window
    // decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The gradient covers every pixel, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kClientWidth, kClientHeight);
    // Whole-window opacity; a desktop without a compositor shows the splash opaque.
    setWindowOpacity(200.0 / 255.0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - rect().center());
    }
    KeepOutOfTaskbar(*this);

    // Created in the order they are painted: the strip goes over the title's shadow.
    // Precise: a coarse timer may run out up to 5 % early and cut the ten seconds short.
    Timer1 = makeTimer(10000, true, Qt::PreciseTimer);
    sLabelFX1 = new ShadowLabel(QStringLiteral("Duskvane"),
                                ShadowLabelStyle{SplashFont(24), kBlue, kBlack, 3, 4}, this);
    sLabelFX1->move(24, 104);
    sLabelFX2 = new ShadowLabel(QStringLiteral("made with Qt"),
                                ShadowLabelStyle{SplashFont(13), kBlue, kNavy, 3, 4}, this);
    sLabelFX2->move(320, 8);
    Gauge1 = new ProgressStrip(this);
    Gauge1->setGeometry(0, 138, 423, 9);
    Gauge1->setRange(0, 600);
    Gauge1->setBackColor(kBlue);
    Gauge1->setForeColor(kNavy);
    // 64 events a second: 600 counts fill the strip in 9.4 s, just inside the ten seconds.
    // A 1 ms timer filled it in under a second and woke the program about 900 times a second.
    if (elapsed_) start_ = elapsed_();
    Timer2 = makeTimer(SplashPace::kFirstInterval, true, Qt::PreciseTimer);

    Timer1->setOnTimer([this] { Timer1Timer(); });
    Timer2->setOnTimer([this] { Timer2Timer(); });
}

TForm2::~TForm2() = default;

void TForm2::Timer1Timer() {
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
}

void TForm2::Timer2Timer() {
    // Counted with wrap-around rather than undefined overflow; it cannot get there in
    // ten seconds anyway.
    SplashTicks = static_cast<std::int32_t>(static_cast<std::uint32_t>(SplashTicks) + 1u);
    Gauge1->setProgress(SplashTicks);
    // The next countdown, to the next deadline; restarted from now even when its length
    // is unchanged. A call after Timer1 ended the splash leaves Timer2 off.
    if (!Timer2->enabled()) return;
    const std::uint32_t interval = pace_.next(elapsed_ ? elapsed_() - start_ : 0);
    Timer2->setEnabled(false);
    Timer2->setInterval(interval);
    Timer2->setEnabled(true);
}

void TForm2::paintEvent(QPaintEvent*) { FormPaint(); }

void TForm2::FormPaint() {
    QPainter painter(this);
    PaintBandGradient(painter, width(), height());
}

}  // namespace duskvane
