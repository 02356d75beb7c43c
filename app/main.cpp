#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <filesystem>

#ifndef QT_NO_SESSIONMANAGER
#include <QtGui/QSessionManager>
#endif

#include "app/ExitSignals.h"
#include "app/SplashRun.h"
#include "engine/Clock.h"
#include "engine/gamma/GammaDevice.h"
#include "ui/Unit1.h"

using namespace duskvane;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ExitSignals exitSignals;
    // The display system is chosen once; the splash leaves the screen's ramp alone.
    GammaDevice gamma(OpenPlatformGammaBackend());

    std::unique_ptr<TForm2> splash = ShowSplashAndWait([&exitSignals] { return exitSignals.received(); },
                                                       &TForm2::MakeQtTimer, {}, &TForm2::MonotonicMs);
    if (exitSignals.received()) return 0;

    const std::filesystem::path settingsFile =
        std::filesystem::path(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdWString()) /
        "Brightness.ini";
    SystemClock clock;
    auto form = std::make_unique<TForm1>(Form1Services{gamma, clock, settingsFile});
    splash->hide();
    splash.reset();

    // Also reached while the window is being destroyed (a second signal while the
    // error box of a refused save waits): exit() ends every running loop, the box's too.
    auto endLoop = [&form] {
        if (form) form->close();
        QCoreApplication::exit(0);
    };
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &app, endLoop);
    // A signal that came while the window was being created is acted on once the loop runs.
    if (exitSignals.received()) QMetaObject::invokeMethod(&app, endLoop, Qt::QueuedConnection);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&form](QSessionManager&) { form->QueryEndSession(); });
#endif
    form->show();
    app.exec();
    // Destroying the window writes the settings and puts the start-up ramp back.
    form.reset();
    return 0;
}
