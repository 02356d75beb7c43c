#include <QtCore/QLoggingCategory>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <filesystem>

#ifndef QT_NO_SESSIONMANAGER
#include <QtGui/QSessionManager>
#endif

#include "app/commandline/CommandLine.h"
#include "app/session/DisplayCheck.h"
#include "app/session/DisplayLoss.h"
#include "app/session/ExitSignals.h"
#include "app/session/GammaWatch.h"
#include "app/commandline/RemoteCommand.h"
#include "app/commandline/ResetCommand.h"
#include "app/instance/DisplayOwner.h"
#include "app/instance/RemoteControl.h"
#include "app/instance/SingleInstance.h"
#include "app/splash/SplashRun.h"
#include "app/session/WaylandPlatform.h"
#include "engine/schedule/Clock.h"
#include "engine/settings/LastLookFile.h"
#include "engine/settings/SettingsLocation.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/PlatformGammaBackend.h"
#include "engine/gamma/RampRecord.h"
#include "engine/backlight/Backlights.h"
#include "engine/ddc/MonitorBacklights.h"
#include "engine/ddc/MonitorChoice.h"
#include "ui/DisplayWatch.h"
#include "ui/QtTimer.h"
#include "ui/Unit1.h"
#include "ui/WidgetSeams.h"
#include "ui/WindowActions.h"
#include "ui/tray/TrayIcon.h"
#ifdef _WIN32
#include "app/session/WindowsSession_win.h"
#else
#include "app/session/ResumeWatch.h"
#endif

using namespace duskvane;

namespace {

int StepAside(const DisplayHolder& holder, const std::string& display) {
    std::fprintf(stderr, "duskvane: %s holds display %s; this copy leaves it alone\n", holder.description.c_str(),
                 display.c_str());
    return 1;
}

// After the last restore: a screen that would not take its start-up ramp back is the one
// failure a person must hear of at exit, with the way out.
int ExitStatus(const GammaDevice& gamma, int status) {
    const auto leftDim = gamma.outputsHoldingOurRamp();
    if (leftDim.empty()) return status;
    std::fprintf(stderr, "duskvane: %s\n", LeftDimLine(leftDim, gamma.whyRefused()).c_str());
    return 1;
}

// The backlight as this platform reaches it, for backlight first: the desktop's service,
// logind or the sysfs file (Windows: WMI), a crash record per display, Qt's timers, and
// lines said on standard error and in the window.
std::optional<BacklightServices> PlatformBacklightServices(const std::string& display, BacklightLines& lines) {
#if defined(_WIN32) || defined(DUSKVANE_HAVE_GNOME)
    BacklightServices services;
    services.choose = [] { return ChooseBacklightWriters(); };
    services.open = [](const std::string& key, std::string* why) { return OpenBacklightWriter(key, why); };
    services.record = [display] { return BacklightRecordFile::ForDisplay(display); };
    services.timers = [](std::uint32_t interval) -> std::unique_ptr<Timer> {
        return std::make_unique<QtTimer>(interval, false);
    };
    services.say = [&lines](const std::string& line) { lines.say(line); };
    // What a run left on a monitor is given back on the monitors' threads, not here.
    services.othersKey = [](const std::string& key) { return IsMonitorBacklightKey(key); };
    return services;
#else
    (void)display;
    (void)lines;
    return std::nullopt;
#endif
}

// External monitors' own brightness as this platform reaches it: libddcutil (Windows: the
// monitor configuration API), looked for on a thread, answers through the event loop.
std::optional<MonitorServices> PlatformMonitorServices(BacklightLines& lines) {
#if defined(_WIN32) || defined(DUSKVANE_HAVE_GNOME)
    MonitorServices services;
    services.choose = [] { return ChooseMonitorBacklights(); };
    services.timers = [](std::uint32_t interval) -> std::unique_ptr<Timer> {
        return std::make_unique<QtTimer>(interval, false);
    };
    services.say = [&lines](const std::string& line) { lines.say(line); };
    return services;
#else
    (void)lines;
    return std::nullopt;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    AttachParentConsole();
#endif
    // Help, version and the autostart entry answer before anything touches a display.
    const std::filesystem::path executable = ExecutablePath(argc > 0 ? argv[0] : nullptr);
    const CommandLine command = ParseCommandLine(ArgumentsOf(argc, argv));
    const GammaMethod method = GammaMethodNamed(command.method.toStdString()).value_or(GammaMethod::Auto);
    if (command.action == CommandAction::Reset) return RunResetCommand(method);
    if (command.action == CommandAction::Remote) return RunRemoteCommand(command.remote, command.json);
    if (command.action != CommandAction::RunDimmer) return RunCommandWithoutDisplay(command, executable);

    PreferNativeWaylandWindow();
    // Qt would abort with a core dump; one line says what is missing instead.
    if (const auto missing = MissingDisplay(argc, argv)) {
        std::fprintf(stderr, "duskvane: %s\n", missing->c_str());
        return 1;
    }
    // Without HOME or a passwd entry the settings would land in whatever folder we
    // were started from.
    SettingsFiles settingsFile = LocateSettings(executable.parent_path(), SettingsEnvironmentOfThisProcess());
    if (settingsFile.file.is_relative()) {
        std::fprintf(stderr, "duskvane: no folder for the settings: HOME is not set to an absolute path and the "
                             "user database has no home folder for this user\n");
        return 1;
    }
    settingsFile.lastLook = LastLookFile::PathFor(ProgramStateFolderOfThisProcess(), settingsFile.file);
    // Window managers match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication app(argc, argv);
    DisplayLossGuard displayLoss;

    // One owner per X display, whoever the user: a copy of another user (or one started
    // with sudo) steps aside before it touches anything.
    const std::string displayId = InstanceDisplayId();
    std::unique_ptr<DisplayOwner> displayOwner;
    if (displayId.rfind("wayland-", 0) != 0) {
        displayOwner = std::make_unique<DisplayOwner>();
        if (const auto holder = displayOwner->holder(); holder && !holder->sameUser)
            return StepAside(*holder, displayId);
    }
    // A second start on this display shows the running copy's window and leaves,
    // touching neither the screen nor the settings.
    SingleInstance instance(displayId);
    if (instance.claim() == SingleInstance::Role::Second) {
        if (instance.ask("show")) return 0;
        std::fprintf(stderr, "duskvane: another copy runs on this display but does not answer\n");
        return 1;
    }
    if (displayOwner)
        if (const auto holder = displayOwner->claim()) return StepAside(*holder, displayId);
    ExitSignals exitSignals;
    // The display system is chosen once; the splash leaves the screen's ramp alone.
    std::string whyNotDimming;
    auto backend = OpenGammaBackend(method, &whyNotDimming);
    if (!backend) {
        std::fprintf(stderr, "duskvane: cannot dim through --method %s: %s\n", qPrintable(command.method),
                     whyNotDimming.c_str());
        return 1;
    }
    GammaDevice gamma(std::move(backend));
    if (const auto display = gamma.backend().displayId(); !display.empty())
        gamma.keepRecord(RampRecordFile::ForDisplay(display));
    DisplayWatch displayWatch(gamma, [&displayLoss] { displayLoss.displayLost(); });
    LevelRefusalWatch refusals(gamma);
    BacklightLines backlightLines;
    // A second start during the splash has its window shown once the window exists.
    std::unique_ptr<TForm1> form;
#ifdef _WIN32
    // The session may end while the window exists: settings and ramp are settled there and then.
    WindowsSessionWatch windowsSession(
        gamma,
        [&form] {
            if (!form) return;
            // Nobody is at the screen: a refused save is one line, as on a signal, never a box
            // that would hold up the end of the session. The ramp comes back either way.
            form->shell().errorSink = [](const std::string& text) {
                std::fprintf(stderr, "duskvane: %s\n", text.c_str());
            };
            form->FormDestroy();
        },
        [&form] {
            if (form) form->engine().BacklightsResumed();
        });
#endif
    bool showWhenCreated = false;
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&] {
        if (form) BringToFront(*form);
        showWhenCreated = !form;
    });
    QObject::connect(&instance, &SingleInstance::dayRequested, &app, [&form] {
        if (form) form->RestoreClick();
    });
    RemoteControl remote(instance.commands());
    QObject::connect(&instance, &SingleInstance::requestReceived, &remote, &RemoteControl::serve);

    std::unique_ptr<TForm2> splash = ShowSplashAndWait([&exitSignals] { return exitSignals.received(); },
                                                       &TForm2::MakeQtTimer, {}, &TForm2::MonotonicMs);
    if (exitSignals.received()) {
        // Nothing of ours is on the screen yet, but a crashed run's ramp may be: quitting
        // now must undim it as a whole run would.
        gamma.putBackWhatAnEndedRunLeft();
        return ExitStatus(gamma, 0);
    }

    SystemClock clock;
    // The backlight's record goes by the display this copy owns, whichever way it dims.
    form = std::make_unique<TForm1>(Form1Services{gamma, clock, settingsFile, QtTimerFactory(),
                                                  PlatformBacklightServices(displayId, backlightLines),
                                                  PlatformMonitorServices(backlightLines)});
    displayLoss.watch(form.get(), &gamma);
    splash->hide();
    splash.reset();
    // Qt keeps every face it has loaded for good (up to megabytes of them): the splash's
    // two large faces would stay in memory all day. Dropping the cache lets them go; the
    // window's own faces are loaded again when it is first painted.
    QFont::cleanup();
    TellWhenNothingCanBeDimmed(gamma, *form, whyNotDimming, &form->engine());
    StatusWatch status(*form, clock);
    remote.attach(*form, status);
    TrayIcon tray(*form, status, &BringToFront);
    TellWhenAnotherProgramKeepsTheScreen(gamma, *form);
#ifndef _WIN32
    // Waking may have reset the hardware's tables behind the display server's back.
    // (Windows tells its windows itself: WindowsSessionWatch and the wall-clock watch.)
    ResumeWatch resumeWatch;
    QObject::connect(&resumeWatch, &ResumeWatch::resumed, &app, [&gamma, &form] {
        gamma.rewriteHeldLevel();
        form->engine().BacklightsResumed();
        // A down or up minute may have gone by while the computer slept.
        form->ResumedOrClockSet();
    });
#endif
    refusals.showIn(*form);
    backlightLines.showIn(*form);

    // Nobody is at the screen when a signal or the session's end closes the window.
    bool unattended = false;
    // Also reached while the window is being destroyed (a second signal while the
    // error box of a refused save waits): exit() ends every running loop, the box's too.
    auto endLoop = [&form, &unattended] {
        unattended = true;
        if (form) form->close();
        QCoreApplication::exit(0);
    };
    QObject::connect(&exitSignals, &ExitSignals::exitRequested, &app, endLoop);
    // A signal that came while the window was being created is acted on once the loop runs.
    if (exitSignals.received()) QMetaObject::invokeMethod(&app, endLoop, Qt::QueuedConnection);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&form, &unattended](QSessionManager&) {
                         unattended = true;
                         form->QueryEndSession();
                     });
#endif
    form->show();
    if (showWhenCreated) BringToFront(*form);
    app.exec();
    // Unattended, a refused save is one line and status 1: a box would hold the process
    // until a session manager kills it. The ramp comes back either way.
    bool saveRefused = false;
    if (unattended) {
        form->shell().errorSink = [&saveRefused](const std::string& text) {
            std::fprintf(stderr, "duskvane: %s\n", text.c_str());
            saveRefused = true;
        };
        // That line is the whole report; the settings file's own warning would repeat it.
        QLoggingCategory::setFilterRules(QStringLiteral("duskvane.settings.warning=false"));
    }
    // Destroying the window writes the settings and puts the start-up ramp back.
    displayLoss.release();
    form.reset();
    return ExitStatus(gamma, saveRefused ? 1 : 0);
}
