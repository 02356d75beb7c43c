#pragma once

#include <filesystem>
#include <string>

namespace duskvane {

inline constexpr const char* kSettingsFileName = "Brightness.ini";
// The Windows installer's uninstaller, in the program's folder of an installed copy.
inline constexpr const char* kUninstallerName = "uninstall.exe";

// Where the settings are read from and written to.
struct SettingsFiles {
    // Implicit: a plain path is a settings file with nothing else to it.
    SettingsFiles(std::filesystem::path file = {}, std::filesystem::path startingValues = {},
                  bool createFolder = false, std::filesystem::path lastLook = {})
        : file(std::move(file)),
          startingValues(std::move(startingValues)),
          createFolder(createFolder),
          lastLook(std::move(lastLook)) {}
    SettingsFiles(const char* file) : SettingsFiles(std::filesystem::path(file)) {}

    std::filesystem::path file;            // read, and written at exit
    std::filesystem::path startingValues;  // read instead while `file` does not exist; never written
    bool createFolder;                     // `file`'s folder is made (private) at the first save
    // The schedule's last look at the clock that goes with `file` (see LastLookFile);
    // empty: none is kept, and every start looks back over the whole past day.
    std::filesystem::path lastLook;
};

// What the location of the user's own settings depends on, from the environment.
struct SettingsEnvironment {
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME (Windows: %APPDATA%); ignored unless an absolute path
    std::string home;           // $HOME, or the password database's home folder
};
SettingsEnvironment SettingsEnvironmentOfThisProcess();

// $XDG_CONFIG_HOME, or ~/.config.
std::filesystem::path UserConfigFolder(const SettingsEnvironment& env);

// The file beside the executable stays the rule wherever this user can write it: when
// its folder takes new files, or when Brightness.ini is there and writable. Otherwise
// (an installed copy) the settings are the user's own, <config>/duskvane/Brightness.ini,
// with a Brightness.ini shipped beside the executable as their starting values.
SettingsFiles LocateSettings(const std::filesystem::path& executableFolder, const SettingsEnvironment& env);

// This user's own folder for what the program keeps between runs that is not a setting
// (it survives a reboot, unlike the runtime folder): $XDG_STATE_HOME/duskvane when that is
// an absolute path, else ~/.local/state/duskvane; on Windows %LOCALAPPDATA%\Duskvane.
// Empty when there is no such place (no home folder). Nothing is created here.
std::filesystem::path ProgramStateFolder(const std::string& xdgStateHome, const std::string& home);
std::filesystem::path ProgramStateFolderOfThisProcess();

// Makes the missing folders up to and including `folder`, private to this user.
// Errors are left to the write that follows, which reports the file it tried.
void CreatePrivateFolder(const std::filesystem::path& folder);

}  // namespace duskvane
