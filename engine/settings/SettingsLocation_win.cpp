#include "SettingsLocation_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

namespace duskvane {

namespace {

bool Opens(const std::filesystem::path& path, DWORD disposition, DWORD flags) {
    const HANDLE h = ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace

bool FolderTakesNewFiles(const std::filesystem::path& folder) {
    const std::filesystem::path probe =
        folder / (L".duskvane-write-test-" + std::to_wstring(::GetCurrentProcessId()));
    return Opens(probe, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

bool FileWritable(const std::filesystem::path& file) {
    return Opens(file, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id, const wchar_t* variable) {
    std::wstring folder;
    PWSTR known = nullptr;
    if (::SHGetKnownFolderPath(id, 0, nullptr, &known) == S_OK && known) folder = known;
    ::CoTaskMemFree(known);
    if (folder.empty())
        if (const wchar_t* env = _wgetenv(variable)) folder = env;
    const std::u8string utf8 = std::filesystem::path(folder).u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::string WindowsAppDataFolder() { return KnownFolder(FOLDERID_RoamingAppData, L"APPDATA"); }

std::string WindowsLocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData, L"LOCALAPPDATA"); }

}  // namespace duskvane
