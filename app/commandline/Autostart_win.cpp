#include "app/commandline/Autostart.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <system_error>

namespace duskvane {

// On Windows the entry is the per-user Run key's value "Duskvane": the executable's
// quoted path, which Windows starts at this user's login. The "path" these functions
// take and give names that value, for the messages that mention it.
namespace fs = std::filesystem;

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Duskvane";

std::string Message(LONG code) { return std::system_category().message(static_cast<int>(code)); }

}  // namespace

fs::path AutostartEntryPath(const fs::path&) {
    return fs::path(L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Duskvane");
}

std::wstring RunKeyCommand(const fs::path& executable) { return L"\"" + executable.wstring() + L"\""; }

bool WriteAutostartEntry(const fs::path&, const fs::path& executable, std::string& why) {
    HKEY key = nullptr;
    LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        why = Message(status);
        return false;
    }
    const std::wstring command = RunKeyCommand(executable);
    status = ::RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) why = Message(status);
    return status == ERROR_SUCCESS;
}

bool RemoveAutostartEntry(const fs::path&, bool& existed, std::string& why) {
    existed = false;
    HKEY key = nullptr;
    LONG status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) {
        why = Message(status);
        return false;
    }
    status = ::RegDeleteValueW(key, kValueName);
    ::RegCloseKey(key);
    existed = status == ERROR_SUCCESS;
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
    why = Message(status);
    return false;
}

}  // namespace duskvane
