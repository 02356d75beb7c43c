#include "RampRecord_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <system_error>

namespace duskvane {

namespace {

// A handle closed on every way out.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace

std::optional<std::filesystem::path> WindowsRuntimeFolder(std::string* why) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local) {
        if (why) *why = "LOCALAPPDATA is not set";
        return std::nullopt;
    }
    const std::filesystem::path folder = std::filesystem::path(local) / L"Duskvane";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        if (why) *why = "cannot create " + folder.string();
        return std::nullopt;
    }
    return folder;
}

std::optional<std::uint64_t> WindowsProcessStartTime(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process.valid()) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    return (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::int64_t WindowsProcessId() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

bool WindowsReplaceFile(const std::filesystem::path& file, std::string_view bytes) {
    const std::wstring temp = file.wstring() + L".tmp";
    bool ok = false;
    {
        const Handle out(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
        if (!out.valid()) return false;
        DWORD written = 0;
        ok = ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size() && ::FlushFileBuffers(out.get());
    }
    ok = ok && ::MoveFileExW(temp.c_str(), file.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace duskvane
