#include "Locales.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

extern char** environ;

namespace duskvane::testing {

namespace {

bool CanLoad(const std::string& name) {
    locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!l) return false;
    freelocale(l);
    return true;
}

// Runs while LOCPATH names `path` (or is unset for an empty path), then restores it.
template <class F>
auto WithLocPath(const std::string& path, F f) {
    const char* old = std::getenv("LOCPATH");
    const bool had = old != nullptr;
    const std::string previous = had ? old : "";
    if (path.empty()) unsetenv("LOCPATH");
    else setenv("LOCPATH", path.c_str(), 1);
    auto result = f();
    if (had) setenv("LOCPATH", previous.c_str(), 1);
    else unsetenv("LOCPATH");
    return result;
}

}  // namespace

LocaleStore::LocaleStore(const std::vector<std::string>& names) {
    std::vector<pid_t> children;
    for (const std::string& name : names) {
        if (CanLoad(name)) continue;
        if (!dir_) dir_ = std::make_unique<TempDir>();
        // "ja_JP.UTF-8" is made from the source ja_JP and the character map UTF-8.
        const auto dot = name.find('.');
        const std::string source = name.substr(0, dot);
        const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
        const std::string out = (dir_->path() / name).string();
        // -c: a locale source with harmless warnings still gives a usable locale.
        const char* argv[] = {"localedef", "-c", "-i", source.c_str(), "-f", charmap.c_str(), out.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
            children.push_back(pid);
        posix_spawn_file_actions_destroy(&actions);
        generated_[name] = false;
    }
    for (const pid_t pid : children) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (auto& [name, loadable] : generated_) loadable = WithLocPath(locPath(), [&] { return CanLoad(name); });
}

bool LocaleStore::available(const std::string& name) const {
    const auto it = generated_.find(name);
    return it == generated_.end() ? CanLoad(name) : it->second;
}

ScopedLocale::ScopedLocale(const LocaleStore& store, const std::string& name) {
    previousLocale_ = std::setlocale(LC_ALL, nullptr);
    if (const char* old = std::getenv("LOCPATH")) {
        hadLocPath_ = true;
        previousLocPath_ = old;
    }
    if (store.generated(name)) setenv("LOCPATH", store.locPath().c_str(), 1);
    active_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    if (hadLocPath_) setenv("LOCPATH", previousLocPath_.c_str(), 1);
    else unsetenv("LOCPATH");
    std::setlocale(LC_ALL, previousLocale_.c_str());
}

}  // namespace duskvane::testing
