#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace duskvane {

// The whole of a file's bytes; nullopt when it cannot be opened or read, with the
// system's error number in `error` when one is given.
//
// Plain reads rather than a file stream: a stream's first use sets up the C++ locale
// with every facet (numbers, money, time and messages, for char and wchar_t), some
// 400 KB of the standard library's code that nothing else in the running program needs.
std::optional<std::string> ReadFileText(const std::filesystem::path& file, int* error = nullptr);

}  // namespace duskvane
