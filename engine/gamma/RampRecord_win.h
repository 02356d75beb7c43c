#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duskvane {

// The Windows side of the ramp record: the folder, the writer's identity and the write.

// %LOCALAPPDATA%\Duskvane, made when missing: files of a running copy stay on this
// machine and with this user.
std::optional<std::filesystem::path> WindowsRuntimeFolder(std::string* why);
// The process's creation time (100 ns since 1601); nullopt when it has ended.
std::optional<std::uint64_t> WindowsProcessStartTime(std::int64_t pid);
std::int64_t WindowsProcessId();
// Writes a temporary file beside `file` and moves it over `file` in one step.
bool WindowsReplaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace duskvane
