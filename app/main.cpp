#include <QtWidgets/QApplication>
#include <cstdio>
#include <filesystem>

#ifndef QT_NO_SESSIONMANAGER
#include <QtGui/QSessionManager>
#endif

#include "app/CommandLine.h"
#include "app/ExitSignals.h"
#include "app/SplashRun.h"
#include "engine/Clock.h"
#include "engine/SettingsLocation.h"
#include "engine/gamma/GammaDevice.h"
#include "ui/Unit1.h"

using namespace duskvane;

int main(int argc, char* argv[]) {
    // Help, version and the autostart entry answer before anything touches a display.
    const std::filesystem::path executable = ExecutablePath(argc > 0 ? argv[0] : nullptr);
    const CommandLine command = ParseCommandLine(ArgumentsOf(argc, argv));
    if (command.action == CommandAction::Reset) {
        std::fputs("duskvane: --reset is not available in this build\n", stderr);
        return 1;
    }
    if (command.action != CommandAction::RunDimmer) return RunCommandWithoutDisplay(command, executable);

    // Window managers match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication app(argc, argv);
    ExitSignals exitSignals;
    // The display system is chosen once; the splash leaves the screen's ramp alone.
    GammaDevice gamma(OpenPlatformGammaBackend());

    std::unique_ptr<TForm2> splash = ShowSplashAndWait([&exitSignals] { return exitSignals.received(); });
    if (exitSignals.received()) return 0;

    const SettingsFiles settingsFile = LocateSettings(executable.parent_path(), SettingsEnvironmentOfThisProcess());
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
