#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

namespace duskvane::testing {

// C library locales for tests ("ja_JP.UTF-8"). Those the machine lacks are compiled
// with localedef from the system's locale sources into a private folder, all at once,
// so a test needs no root and leaves the system as it was.
class LocaleStore {
public:
    explicit LocaleStore(const std::vector<std::string>& names);

    // Whether setlocale can load the locale (with LOCPATH set to locPath() when it had
    // to be made here).
    bool available(const std::string& name) const;
    bool generated(const std::string& name) const { return generated_.count(name) != 0; }
    std::string locPath() const { return dir_ ? dir_->path().string() : std::string(); }

private:
    std::unique_ptr<TempDir> dir_;
    std::map<std::string, bool> generated_;  // name -> loadable after generation
};

// Switches the whole process's C library locale (LC_ALL) for its lifetime, and puts
// the previous locale and LOCPATH back afterwards.
class ScopedLocale {
public:
    ScopedLocale(const LocaleStore& store, const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string previousLocale_;
    bool hadLocPath_ = false;
    std::string previousLocPath_;
    bool active_ = false;
};

}  // namespace duskvane::testing
