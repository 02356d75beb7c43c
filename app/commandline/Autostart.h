#pragma once

#include <filesystem>
#include <string>

namespace duskvane {

// The user's XDG autostart entry: <config>/autostart/duskvane.desktop.
std::filesystem::path AutostartEntryPath(const std::filesystem::path& userConfigFolder);

// One argument of a desktop entry's Exec key, quoted when it holds a reserved character
// and escaped as the key's string value ("%" doubled, backslashes escaped).
std::string DesktopExecArgument(const std::string& argument);

// The entry that starts `executable` at login.
std::string AutostartEntryText(const std::filesystem::path& executable);

// On Windows the entry is the per-user Run key's value "Duskvane" (Autostart_win.cpp),
// and the paths name it.
#ifdef _WIN32
// The Run value's text: the executable's quoted path.
std::wstring RunKeyCommand(const std::filesystem::path& executable);
#endif

// Writes the entry (replacing an older one whole, never half-written), making missing
// folders private to the user. False with a reason when it cannot.
bool WriteAutostartEntry(const std::filesystem::path& entry, const std::filesystem::path& executable,
                         std::string& why);

// Removes the entry; `existed` says whether there was one. False with a reason when it stays.
bool RemoveAutostartEntry(const std::filesystem::path& entry, bool& existed, std::string& why);

}  // namespace duskvane
