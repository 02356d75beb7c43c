#include "app/commandline/CommandLine.h"

#include <QtCore/QCommandLineOption>
#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "app/commandline/Autostart.h"
#include "engine/gamma/PlatformGammaBackend.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace duskvane {

namespace fs = std::filesystem;

namespace {

QString MethodNames() {
    QStringList names;
    for (const auto& name : GammaMethodNames()) names << QString::fromStdString(name);
    return names.join(QStringLiteral(", "));
}

QString MethodHelp() {
    return QStringLiteral("Dim through this display system: %1. \"auto\" (the default) picks the session's "
                          "own; any other is used as asked, or Duskvane says why it cannot and exits.")
        .arg(MethodNames());
}

// The options, added to a parser for parsing and again for the help text.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption reset{QStringLiteral("reset"),
                             QStringLiteral("Put back the ramp and backlight of a run that did not end, or the neutral ramp, "
                                            "on every screen, and exit.")};
    QCommandLineOption autostart{QStringLiteral("autostart"),
                                 QStringLiteral("Start Duskvane at login: write this user's autostart entry "
                                                "for this executable, and exit.")};
    QCommandLineOption noAutostart{QStringLiteral("no-autostart"),
                                   QStringLiteral("Remove this user's autostart entry, and exit.")};
    // Commands for the copy that runs on this display.
    QCommandLineOption day{QStringLiteral("day"), QStringLiteral("Tell the running copy to press \"Day\".")};
    QCommandLineOption night{QStringLiteral("night"), QStringLiteral("Tell the running copy to press \"Night\".")};
    QCommandLineOption level{QStringLiteral("level"),
                             QStringLiteral("Switch the running copy to hand mode and set its Brightness volume "
                                            "to N (1-150; 128 is the screen as it was), or step it by +N or -N "
                                            "from where it is, as holding its \"+\" or \"-\" would."),
                             QStringLiteral("N|+N|-N")};
    QCommandLineOption warmth{QStringLiteral("warmth"),
                              QStringLiteral("Set the running copy's night temperature to K kelvin (1000-6500; "
                                             "6500 is no warmth) and save it, as the settings window does."),
                              QStringLiteral("K")};
    QCommandLineOption automatic{QStringLiteral("auto"), QStringLiteral("Switch the running copy to automatic mode.")};
    QCommandLineOption hand{QStringLiteral("hand"), QStringLiteral("Switch the running copy to hand mode.")};
    QCommandLineOption status{QStringLiteral("status"),
                              QStringLiteral("Print the running copy's level, mode, down and up times, minimum, "
                                             "what it does next and its warmth now (and at night), and when it "
                                             "follows the sun the day's sunset, sunrise and place, and with the "
                                             "backlight first how the light is split, and the monitors set apart "
                                             "from the dial, on one line.")};
    QCommandLineOption watch{QStringLiteral("watch"),
                             QStringLiteral("Print that line again at every change until interrupted "
                                            "(for status bars).")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("With --status or --watch: print JSON lines with level, minimum, mode, "
                                           "down, up, next, next_at, fade_to, warmth, night_warmth, follow_sun, "
                                           "sunset, sunrise, location, backlight, colours, backlight_note, "
                                           "monitors (each monitor's name, label, offset, level, backlight, "
                                           "colours and why) and, "
                                           "for waybar, text, tooltip, class and "
                                           "percentage (duskvane(1) says what each means).")};
    QCommandLineOption method{QStringLiteral("method"), MethodHelp(), QStringLiteral("method"),
                              QStringLiteral("auto")};
    // Qt's own options, handled by QApplication; accepted here so that a session
    // manager's restart command (-session) or a -platform choice keeps working.
    std::vector<QCommandLineOption> qt;

    Options() {
        for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "session",
                                 "geometry", "qwindowgeometry", "qwindowicon", "qwindowtitle", "name", "title",
                                 "style", "stylesheet"})
            qt.emplace_back(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount"})
            qt.emplace_back(QString::fromLatin1(name), QString());
        for (auto& option : qt) option.setFlags(QCommandLineOption::HiddenFromHelp);
    }

    void addTo(QCommandLineParser& parser) const {
        // Qt's options come with one dash; so may ours.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QString());
        for (const auto* option : {&help, &version, &reset, &autostart, &noAutostart, &method, &day, &night, &level,
                                   &warmth, &automatic, &hand, &status, &watch, &json})
            parser.addOption(*option);
        for (const auto& option : qt) parser.addOption(option);
    }
};

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString PathText(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    if (!parser.parse(arguments)) return {CommandAction::Refuse, parser.errorText()};
    // Asking for help or the version never fails, whatever else is on the line.
    if (parser.isSet(options.help)) return {CommandAction::ShowHelp, {}};
    if (parser.isSet(options.version)) return {CommandAction::ShowVersion, {}};
    if (!parser.positionalArguments().isEmpty())
        return {CommandAction::Refuse,
                QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst())};

    const QString method = parser.value(options.method);
    if (!GammaMethodNamed(method.toStdString()))
        return {CommandAction::Refuse,
                QStringLiteral("Unknown method '%1' for --method; choose one of %2.").arg(method, MethodNames())};

    std::vector<std::pair<const QCommandLineOption*, CommandAction>> chosen;
    for (const auto& [option, action] : {std::pair{&options.reset, CommandAction::Reset},
                                         std::pair{&options.autostart, CommandAction::Autostart},
                                         std::pair{&options.noAutostart, CommandAction::NoAutostart}})
        if (parser.isSet(*option)) chosen.emplace_back(option, action);
    Request remote;
    for (const auto& [option, verb] : {std::pair{&options.day, Verb::Day}, std::pair{&options.night, Verb::Night},
                                       std::pair{&options.level, Verb::Level},
                                       std::pair{&options.warmth, Verb::Warmth},
                                       std::pair{&options.automatic, Verb::Automatic},
                                       std::pair{&options.hand, Verb::Hand}, std::pair{&options.status, Verb::Status},
                                       std::pair{&options.watch, Verb::Watch}})
        if (parser.isSet(*option)) {
            chosen.emplace_back(option, CommandAction::Remote);
            remote.verb = verb;
        }
    if (chosen.size() > 1)
        return {CommandAction::Refuse, QStringLiteral("--%1 and --%2 cannot be used together.")
                                           .arg(chosen[0].first->names().constFirst(),
                                                chosen[1].first->names().constFirst())};
    const bool json = parser.isSet(options.json);
    if (json && !(chosen.size() == 1 && (remote.verb == Verb::Status || remote.verb == Verb::Watch)))
        return {CommandAction::Refuse, QStringLiteral("--json goes with --status or --watch.")};
    if (chosen.size() == 1 && chosen[0].second == CommandAction::Remote) {
        if (remote.verb == Verb::Level) {
            // A sign makes it a step from the level the copy shows; a plain number is the level.
            const QString value = parser.value(options.level);
            const QString trimmed = value.trimmed();
            const bool signedStep = trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-'));
            const auto level = signedStep ? std::nullopt : ParseLevel(value);
            const auto step = signedStep ? ParseLevelStep(value) : std::nullopt;
            if (!level && !step)
                return {CommandAction::Refuse,
                        QStringLiteral("--level takes %1, as the Brightness volume does, or a step %2, not '%3'.")
                            .arg(LevelRangeText(), LevelStepRangeText(), value)};
            if (step) {
                remote.verb = Verb::Step;
                remote.step = *step;
            } else {
                remote.level = *level;
            }
        }
        if (remote.verb == Verb::Warmth) {
            const QString value = parser.value(options.warmth);
            const auto kelvin = ParseKelvin(value);
            if (!kelvin)
                return {CommandAction::Refuse, QStringLiteral("--warmth takes %1, not '%2'.").arg(KelvinRangeText(), value)};
            remote.kelvin = *kelvin;
        }
        return {CommandAction::Remote, {}, remote, json, method};
    }
    if (chosen.size() == 1) return {chosen[0].second, {}, {}, false, method};
    return {CommandAction::RunDimmer, {}, {}, false, method};
}

QString VersionText() { return QStringLiteral("duskvane " DUSKVANE_VERSION); }

QString HelpText(const SettingsFiles& settings) {
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    QString description = QStringLiteral(
        "Duskvane dims the whole screen on a daily schedule by loading the display's gamma ramp:\n"
        "from the down time it fades the screen down over about an hour to one step above the\n"
        "minimum level, from the up time back to neutral. \"Day\" and \"Night\" act at once.\n"
        "Without options it shows its splash for ten seconds, then starts minimised; when it\n"
        "exits it writes its settings and puts back the ramp the screen had at start.\n"
        "Its settings window (\"Settings\u2026\" in the tray menu or the window's right-button menu,\n"
        "or Ctrl+, in the window) sets the night's warmth, fading at sunset and sunrise instead\n"
        "of fixed times, keeping the screen's calibration, and dimming the backlight first.\n"
        "--day, --night, --level, --warmth, --auto, --hand, --status and --watch talk to the copy\n"
        "running on this display and exit: 0 when done, 1 when refused, 3 when no copy runs.\n\n"
        "Settings file for this user: %1\n"
        "(the main window's values, and the sections [NightWarmth], [SunSchedule],\n"
        "[Calibration] and [HardwareBrightness] once they differ from the defaults)")
                              .arg(PathText(settings.file));
    if (!settings.startingValues.empty())
        description += QStringLiteral("\nUntil it exists, starting values are read from: %1")
                           .arg(PathText(settings.startingValues));
    parser.setApplicationDescription(description);
    return parser.helpText();
}

fs::path ExecutablePath(const char* argv0) {
#ifdef _WIN32
    (void)argv0;
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return fs::path(buffer);
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return fs::absolute(argv0 ? argv0 : "duskvane", ec);
#endif
}

int RunCommandWithoutDisplay(const CommandLine& command, const fs::path& executable) {
    switch (command.action) {
        case CommandAction::Refuse:
            Print(stderr, QStringLiteral("duskvane: %1\nTry 'duskvane --help' for more information.\n")
                              .arg(command.error));
            return 2;
        case CommandAction::ShowVersion:
            Print(stdout, VersionText() + QLatin1Char('\n'));
            return 0;
        case CommandAction::ShowHelp: {
            // The parser's help text names the program from the application object;
            // a core one needs no display.
            int argc = 1;
            char name[] = "duskvane";
            char* argv[] = {name, nullptr};
            QCoreApplication core(argc, argv);
            Print(stdout, HelpText(LocateSettings(executable.parent_path(), SettingsEnvironmentOfThisProcess())));
            return 0;
        }
        case CommandAction::Autostart:
        case CommandAction::NoAutostart: {
            const fs::path entry = AutostartEntryPath(UserConfigFolder(SettingsEnvironmentOfThisProcess()));
            std::string why;
            if (command.action == CommandAction::Autostart) {
                if (!WriteAutostartEntry(entry, executable, why)) {
                    Print(stderr, QStringLiteral("duskvane: cannot write %1: %2\n")
                                      .arg(PathText(entry), QString::fromStdString(why)));
                    return 1;
                }
                Print(stdout, QStringLiteral("Duskvane will start at login (%1).\n").arg(PathText(entry)));
                return 0;
            }
            bool existed = false;
            if (!RemoveAutostartEntry(entry, existed, why)) {
                Print(stderr, QStringLiteral("duskvane: cannot remove %1: %2\n")
                                  .arg(PathText(entry), QString::fromStdString(why)));
                return 1;
            }
            Print(stdout, existed ? QStringLiteral("Duskvane will no longer start at login (%1 removed).\n")
                                        .arg(PathText(entry))
                                  : QStringLiteral("Duskvane was not set to start at login (no %1).\n")
                                        .arg(PathText(entry)));
            return 0;
        }
        case CommandAction::Reset:
        case CommandAction::Remote:
        case CommandAction::RunDimmer:
            break;
    }
    return 1;
}

}  // namespace duskvane
