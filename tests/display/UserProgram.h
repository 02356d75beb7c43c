#pragma once

// The real program run as a user of its own (through setpriv): its own copy of the
// executable with its settings file beside it, a home and a private runtime folder, all
// belonging to that user. The uid needs no passwd entry.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>

#include "ProgramRun.h"

namespace duskvane::xtest {

class UserProgram {
public:
    UserProgram(uid_t uid, const std::string& settings) : uid_(uid) {
        std::filesystem::copy_file(ProgramUnderTest(), exe());
        std::ofstream(ini(), std::ios::binary) << settings;
        for (const auto& folder : {runtime(), home()}) {
            std::filesystem::create_directory(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        }
        for (const auto& path : {dir_.path(), ini(), runtime(), home()})
            if (::chown(path.c_str(), uid, uid) != 0) throw std::runtime_error("cannot chown " + path.string());
    }

    std::unique_ptr<ChildProcess> launch(const std::string& display, std::vector<std::string> args,
                                         const std::filesystem::path& output, const ProgramRun::Env& env = {}) const {
        const std::string id = std::to_string(uid_);
        std::vector<std::string> all{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", exe().string()};
        all.insert(all.end(), args.begin(), args.end());
        ProgramRun::Env full{{"DISPLAY", display},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"XDG_SESSION_TYPE", "x11"},
                             {"XDG_RUNTIME_DIR", runtime().string()},
                             {"HOME", home().string()},
                             {"XDG_CONFIG_HOME", std::nullopt},
                             {"XDG_STATE_HOME", std::nullopt},
                             {"XDG_CACHE_HOME", std::nullopt}};
        for (const auto& [key, value] : env) full[key] = value;
        return std::make_unique<ChildProcess>(ChildProcess::Launch{"setpriv", std::move(all), full, output});
    }
    void start(const std::string& display) { process_ = launch(display, {}, log()); }

    ChildProcess& process() { return *process_; }
    uid_t uid() const { return uid_; }
    std::filesystem::path exe() const { return dir_.path() / "duskvane"; }
    std::filesystem::path ini() const { return dir_.path() / "Brightness.ini"; }
    std::filesystem::path runtime() const { return dir_.path() / "runtime"; }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path log() const { return dir_.path() / "duskvane.log"; }
    std::string output() const { return ReadFile(log()); }
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    uid_t uid_;
    ScratchDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

// The program's lines of output, without Qt's own chatter about the user's folders.
inline std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("QStandardPaths:", 0) != 0) lines.push_back(line);
    return lines;
}

}  // namespace duskvane::xtest
