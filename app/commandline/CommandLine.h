#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>

#include "app/instance/Requests.h"
#include "engine/settings/SettingsLocation.h"

namespace duskvane {

// What the command line asks for.
enum class CommandAction {
    RunDimmer,    // no option of ours: the splash, then the main window
    ShowHelp,     // --help
    ShowVersion,  // --version
    Reset,        // --reset: put back the start-up ramp of a run that did not end
    Autostart,    // --autostart: start at login
    NoAutostart,  // --no-autostart
    Remote,       // --day, --night, --level, --auto, --hand, --status, --watch: ask the running copy
    Refuse,       // an unknown option, a stray argument, options that exclude each other
};

struct CommandLine {
    CommandAction action = CommandAction::RunDimmer;
    QString error;  // for Refuse: what was wrong, naming the option
    Request remote{};  // for Remote
    bool json = false;  // --json with --status or --watch
    QString method = QStringLiteral("auto");  // --method: the display system to dim through
};

// The program's arguments as Qt strings, the program's name first.
QStringList ArgumentsOf(int argc, char* argv[]);

// The id of the desktop entry, its icon and its AppStream component.
inline constexpr const char* kDesktopId = DUSKVANE_APP_ID;

// Parses the arguments (the program's name first) with QCommandLineParser. Needs no
// application object. Qt's own options (-platform, -display, -session, -style, ...)
// are accepted and left for QApplication.
CommandLine ParseCommandLine(const QStringList& arguments);

// "duskvane X.Y.Z".
QString VersionText();

// The options, what Duskvane does and which settings file this user's copy uses.
QString HelpText(const SettingsFiles& settings);

// The running executable's absolute path, known before any application object exists.
std::filesystem::path ExecutablePath(const char* argv0);

// Runs an action that needs no display (help, version, the autostart entry, a refused
// command line) and gives the exit status. Prints to standard output and error.
int RunCommandWithoutDisplay(const CommandLine& command, const std::filesystem::path& executable);

}  // namespace duskvane
