#include "app/splash/SplashRun.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

namespace duskvane {

void ShowSplash(TForm2& splash) {
    splash.show();
    splash.raise();
    // Let the window system map the window, then paint it now rather than on the
    // first pass of the wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    splash.repaint();
}

bool WaitForSplash(TForm2& splash, const StopRequested& stopRequested, const EventPump& pump) {
    while (splash.Timer1->enabled()) {
        if (pump) {
            pump();
        } else {
            // Blocks in the event dispatcher until something arrives: the splash used to
            // poll here and kept a core busy for its whole ten seconds.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (stopRequested && stopRequested()) return !splash.Timer1->enabled();
    }
    return true;
}

std::unique_ptr<TForm2> ShowSplashAndWait(const StopRequested& stopRequested,
                                          const TForm2::TimerFactory& makeTimer, const EventPump& pump,
                                          const TForm2::ElapsedClock& elapsed) {
    auto splash = std::make_unique<TForm2>(nullptr, makeTimer, elapsed);
    ShowSplash(*splash);
    WaitForSplash(*splash, stopRequested, pump);
    return splash;
}

}  // namespace duskvane
