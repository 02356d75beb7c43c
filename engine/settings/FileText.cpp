#include "engine/settings/FileText.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace duskvane {

std::optional<std::string> ReadFileText(const std::filesystem::path& file, int* error) {
    errno = 0;
#ifdef _WIN32
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(_wfopen(file.c_str(), L"rb"), &std::fclose);
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rbe"), &std::fclose);
#endif
    if (!in) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
        text.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(in.get())) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return text;
}

}  // namespace duskvane
