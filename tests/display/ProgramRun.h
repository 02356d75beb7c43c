#pragma once

// The real program under test: a copy of the executable in a scratch folder with its
// settings file beside it and a private runtime folder, started on a test's X server.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "XServerHarness.h"
#include "ProgramUnderTest.h"

namespace duskvane::xtest {

using namespace std::chrono_literals;

// Time the program may take to bring the dimmed ramp up: its splash comes first.
constexpr auto kStartTimeout = 30s;
constexpr auto kExitTimeout = 15s;


// A settings file as a person might have left it: a comment, a section of something
// else, a key of ours among foreign ones, and the level we want to see on screen.


// What the program wrote at exit: the values it held, every line it did not own

// A copy of the program in a folder of its own, its settings file beside it.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& settings) {
        exe_ = dir_.path() / "duskvane";
        std::filesystem::copy_file(ProgramUnderTest(), exe_);
        std::ofstream(ini(), std::ios::binary) << settings;
        std::filesystem::create_directory(dir_.path() / "runtime");
        std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all);
    }

    using Env = std::map<std::string, std::optional<std::string>>;

    // Starts the program as a person's session would, on `display`; `env` adds to or
    // overrides that environment.
    void start(const std::string& display, std::vector<std::string> args = {}, const Env& env = {}) {
        process_ = launch(display, std::move(args), env, log());
    }
    // Another process of the same copy, with the same settings file and runtime folder
    // (a second start, or `--reset`), its output in `output`.
    std::unique_ptr<ChildProcess> launch(const std::string& display, std::vector<std::string> args, const Env& env,
                                         const std::filesystem::path& output) const {
        Env all{{"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_SESSION_TYPE", "x11"},
                {"XDG_RUNTIME_DIR", runtime().string()},
                {"XDG_STATE_HOME", state().string()}};
        for (const auto& [key, value] : env) all[key] = value;
        return std::make_unique<ChildProcess>(ChildProcess::Launch{exe_.string(), std::move(args), all, output});
    }

    std::filesystem::path runtime() const { return dir_.path() / "runtime"; }
    // Where the copy keeps what it remembers between runs (the schedule's last look).
    std::filesystem::path state() const { return dir_.path() / "state"; }
    std::filesystem::path folder() const { return dir_.path(); }
    ChildProcess& process() { return *process_; }
    std::filesystem::path ini() const { return dir_.path() / "Brightness.ini"; }
    std::filesystem::path log() const { return dir_.path() / "duskvane.log"; }
    std::string output() const { return ReadFile(log()); }

private:
    xtest::ScratchDir dir_;
    std::filesystem::path exe_;
    std::unique_ptr<ChildProcess> process_;
};

inline bool ProgramAvailable() {
    const auto program = ProgramUnderTest();
    return !program.empty() && std::filesystem::exists(program);
}

// Waits until every CRTC in `targets` shows its expected ramp, or the program has ended.
// True when the screen reached the state; a message otherwise.
inline ::testing::AssertionResult WaitForRamps(xtest::XGammaClient& client, ProgramRun& run,
                                        const std::map<std::uint32_t, ChannelRamps>& targets) {
    std::string last;
    const bool reached = xtest::PollUntil(
        [&] {
            for (const auto& [crtc, ramp] : targets) {
                const ChannelRamps now = client.read(crtc);
                if (now != ramp) {
                    last = "crtc " + std::to_string(crtc) + ": " + DescribeDifference(now, ramp);
                    return false;
                }
            }
            return true;
        },
        kStartTimeout, 50ms);
    if (reached) return ::testing::AssertionSuccess();
    const auto status = run.process().waitExit(0ms);
    return ::testing::AssertionFailure()
           << "the dimmed ramp did not appear within 30 s (" << last << "); the program "
           << (status ? DescribeWaitStatus(*status) : std::string("still runs")) << "\nits output:\n"
           << run.output();
}

// Sends `sig` and checks that the program ended with exit code 0.
inline ::testing::AssertionResult StopPolitely(ProgramRun& run, int sig) {
    run.process().signal(sig);
    const auto status = run.process().waitExit(kExitTimeout);
    if (!status)
        return ::testing::AssertionFailure() << "still running 15 s after signal " << sig << "\nits output:\n"
                                             << run.output();
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return ::testing::AssertionFailure() << "after signal " << sig << " the program " << DescribeWaitStatus(*status)
                                             << "\nits output:\n"
                                             << run.output();
    return ::testing::AssertionSuccess();
}

// Runs xrandr against `display` the way a person would; a failure names the request.
inline void RunXrandr(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), {"-display", display});
    ChildProcess run({"xrandr", args, {}, {}});
    const auto status = run.waitExit(15s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "xrandr " << args[2] << " " << (status ? DescribeWaitStatus(*status) : "hangs");
}

}  // namespace duskvane::xtest
