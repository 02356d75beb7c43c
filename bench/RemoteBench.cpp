// A command's round trip to the running copy: the real program on an Xvfb of the
// benchmark's own, asked over its single-copy socket, beside a bare local-socket echo in
// the same run.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/display/XServerHarness.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;

int Connect(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection, as a client does: connect, send the line, read the
// reply line to its end.
std::string Ask(const std::filesystem::path& path, const std::string& line) {
    const int fd = Connect(path);
    if (fd < 0) return {};
    if (::write(fd, line.data(), line.size()) < 0) {
        ::close(fd);
        return {};
    }
    std::string reply;
    char buffer[1024];
    while (reply.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The program, started once for the whole run, its window up.
struct RunningCopy {
    std::unique_ptr<xtest::XServer> server;
    xtest::ScratchDir dir;
    std::unique_ptr<xtest::ChildProcess> process;
    std::filesystem::path exe, socket;

    RunningCopy() {
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        if (!server) throw std::runtime_error("cannot start Xvfb: " + error);
        exe = dir.path() / "duskvane";
        std::filesystem::copy_file(DUSKVANE_EXECUTABLE, exe);
        std::ofstream(dir.path() / "Brightness.ini", std::ios::binary) << "[BrightnessLevel]\r\nBrightness=100\r\n";
        std::filesystem::create_directory(dir.path() / "runtime");
        std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
        process = std::make_unique<xtest::ChildProcess>(xtest::ChildProcess::Launch{exe.string(), {}, env(), {}});
        socket = dir.path() / "runtime" / "duskvane" / ("instance-_" + server->display().substr(1) + ".0.sock");
        if (!xtest::PollUntil([&] { return Ask(socket, "duskvane/1 status\n").rfind("status ", 0) == 0; }, 30s, 200ms))
            throw std::runtime_error("the program did not answer within 30 s");
    }
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", server->display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()}};
    }
};

RunningCopy& Copy() {
    static RunningCopy copy;
    return copy;
}

// The least a request costs: a new connection to a server that answers one short line
// at once, on a thread of this process.
void BM_BareLocalSocketRoundTrip(benchmark::State& state) {
    xtest::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "echo.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    std::thread server([listener] {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0 && ::write(fd, "ok\n", 3) < 0) {
            }
            ::close(fd);
            if (n == 4 && std::string(buffer, 4) == "end\n") return;
        }
    });
    for (auto _ : state) benchmark::DoNotOptimize(Ask(path, "duskvane/1 night\n"));
    Ask(path, "end\n");
    server.join();
    ::close(listener);
}
BENCHMARK(BM_BareLocalSocketRoundTrip)->UseRealTime();

// --status: the copy reads its window and answers.
void BM_StatusRoundTrip(benchmark::State& state) {
    RunningCopy& copy = Copy();
    for (auto _ : state) {
        const std::string reply = Ask(copy.socket, "duskvane/1 status\n");
        if (reply.rfind("status ", 0) != 0) state.SkipWithError("no status");
    }
}
BENCHMARK(BM_StatusRoundTrip)->UseRealTime();

// --level: hand mode, the level held to N, the ramp written to the X server, then "ok".
void BM_LevelRoundTrip(benchmark::State& state) {
    RunningCopy& copy = Copy();
    int level = 90;
    for (auto _ : state) {
        level = level == 90 ? 91 : 90;
        const std::string reply = Ask(copy.socket, "duskvane/1 level " + std::to_string(level) + "\n");
        if (reply != "ok\n") state.SkipWithError("not done");
    }
}
BENCHMARK(BM_LevelRoundTrip)->UseRealTime();

// The whole `duskvane --night` a keyboard shortcut runs: a new process, its command
// line, the check for a running copy, the request and the answer.
void BM_NightCommandProcess(benchmark::State& state) {
    RunningCopy& copy = Copy();
    for (auto _ : state) {
        xtest::ChildProcess night({copy.exe.string(), {"--night"}, copy.env(), {}});
        const auto status = night.waitExit(10s);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) state.SkipWithError("--night failed");
    }
}
BENCHMARK(BM_NightCommandProcess)->UseRealTime()->Iterations(50);

}  // namespace
}  // namespace duskvane

BENCHMARK_MAIN();
