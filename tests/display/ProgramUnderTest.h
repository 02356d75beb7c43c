#pragma once

// The executable the real-program tests run, and reading back what it wrote.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace duskvane::xtest {

// DUSKVANE_EXECUTABLE in the environment overrides the built one, e.g. to try an
// installed copy.
inline std::filesystem::path ProgramUnderTest() {
    if (const char* env = std::getenv("DUSKVANE_EXECUTABLE"); env && *env) return env;
    return DUSKVANE_EXECUTABLE;
}

// libfaketime moves the program's clocks; Debian installs it here (package faketime).
inline std::filesystem::path FakeTimeLibrary() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace duskvane::xtest
