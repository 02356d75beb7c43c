#include "SettingsLocation.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include "SettingsLocation_win.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duskvane {

namespace fs = std::filesystem;

namespace {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#ifndef _WIN32
// Asked with the effective ids, the ones the kernel checks when the file is opened.
bool MayWrite(const fs::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}
#endif

}  // namespace

SettingsEnvironment SettingsEnvironmentOfThisProcess() {
    SettingsEnvironment env{EnvironmentValue("XDG_CONFIG_HOME"), EnvironmentValue("HOME")};
#ifndef _WIN32
    if (env.home.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) env.home = user->pw_dir;
#else
    // %APPDATA% (the roaming profile) is where a Windows user's settings live.
    env.xdgConfigHome = WindowsAppDataFolder();
    if (env.home.empty()) env.home = EnvironmentValue("USERPROFILE");
#endif
    return env;
}

fs::path UserConfigFolder(const SettingsEnvironment& env) {
    const fs::path configHome(env.xdgConfigHome);
    if (!env.xdgConfigHome.empty() && configHome.is_absolute()) return configHome;
    return fs::path(env.home) / ".config";
}

fs::path ProgramStateFolder(const std::string& xdgStateHome, const std::string& home) {
#ifdef _WIN32
    // Here the caller passes %LOCALAPPDATA%: state stays on this machine, with this user.
    (void)home;
    const fs::path local(std::u8string(xdgStateHome.begin(), xdgStateHome.end()));
    return local.is_absolute() ? local / "Duskvane" : fs::path();
#else
    const fs::path stateHome(xdgStateHome);
    if (!xdgStateHome.empty() && stateHome.is_absolute()) return stateHome / "duskvane";
    const fs::path homeFolder(home);
    if (home.empty() || !homeFolder.is_absolute()) return {};
    return homeFolder / ".local" / "state" / "duskvane";
#endif
}

fs::path ProgramStateFolderOfThisProcess() {
#ifdef _WIN32
    return ProgramStateFolder(WindowsLocalAppDataFolder(), {});
#else
    return ProgramStateFolder(EnvironmentValue("XDG_STATE_HOME"), SettingsEnvironmentOfThisProcess().home);
#endif
}

SettingsFiles LocateSettings(const fs::path& executableFolder, const SettingsEnvironment& env) {
    const fs::path beside = executableFolder / kSettingsFileName;
#ifdef _WIN32
    // The portable copy keeps its settings beside the executable; an installed one (its
    // folder holds the installer's uninstall.exe) is shared by every user of the
    // machine, so each keeps their own under %APPDATA%, even where the folder is writable.
    std::error_code ec;
    const bool installed = fs::exists(executableFolder / kUninstallerName, ec);
    if (!installed && (FolderTakesNewFiles(executableFolder) || FileWritable(beside))) return SettingsFiles(beside);
    const fs::path appData(std::u8string(env.xdgConfigHome.begin(), env.xdgConfigHome.end()));
    return SettingsFiles((appData.is_absolute() ? appData : UserConfigFolder(env)) / "Duskvane" / kSettingsFileName,
                         beside, true);
#else
    std::error_code ec;
    if (MayWrite(executableFolder, W_OK | X_OK)) return SettingsFiles(beside);
    if (fs::exists(beside, ec) && MayWrite(beside, W_OK)) return SettingsFiles(beside);
    return SettingsFiles(UserConfigFolder(env) / "duskvane" / kSettingsFileName, beside, true);
#endif
}

void CreatePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::exists(folder, ec)) return;
    CreatePrivateFolder(folder.parent_path());
#ifdef _WIN32
    fs::create_directory(folder, ec);
#else
    ::mkdir(folder.c_str(), 0700);
#endif
}

}  // namespace duskvane
