#pragma once

// Real X servers for the display suite and the benchmarks: a server of our own on a
// free display number, a child process that never outlives the test, and a small xcb
// client that reads and writes CRTC ramps independently of the program's backend.

#include <sys/types.h>

#include "TempDir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/gamma/GammaRamp.h"

struct xcb_connection_t;

namespace duskvane {
// GoogleTest shows a ramp as its size and first entries instead of raw bytes.
inline void PrintTo(const ChannelRamps& ramp, std::ostream* os) {
    *os << ramp.size() << " entries, red";
    for (std::size_t i = 0; i < ramp.size() && i < 4; ++i) *os << " " << ramp.red[i];
    *os << " ... " << (ramp.size() ? ramp.red.back() : 0);
}
}  // namespace duskvane

namespace duskvane::xtest {

// A folder of our own under the system's temporary directory, removed with its contents.
using ScratchDir = duskvane::testing::TempDir;

// A program started by a test. Going out of scope stops it (SIGTERM, then SIGKILL) and
// reaps it; if the test process itself dies, the kernel kills the child too.
class ChildProcess {
public:
    struct Launch {
        std::string program;  // a path, or a name looked up in PATH
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;  // nullopt removes the variable
        std::filesystem::path output;                            // stdout and stderr; empty: /dev/null
        int keepFd = -1;                                         // a descriptor the child inherits
    };

    explicit ChildProcess(const Launch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // The wait status once the process has ended, nullopt if it is still running at the deadline.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Stops the process if it still runs: SIGTERM, then SIGKILL after `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// `command` as the unprivileged test user (nobody) when the tests run as root, as this
// user otherwise; it dies with the test.
ChildProcess::Launch AsUnprivilegedUser(std::vector<std::string> command,
                                        std::map<std::string, std::optional<std::string>> env,
                                        std::filesystem::path output);

// "exited with 0", "killed by signal 15": for failure messages.
std::string DescribeWaitStatus(int status);

// The absolute path of `name` in PATH (or `name` itself if it holds a slash); empty when absent.
std::string FindProgram(const std::string& name);

// An X server of our own. The display number is the server's own choice of a free one
// (-displayfd), so parallel runs and a desktop session on :0 never collide.
class XServer {
public:
    // Xvfb with one 800x600 screen. -noreset keeps the ramps when the last client leaves.
    static std::unique_ptr<XServer> StartXvfb(std::string* error);
    // Xorg with the dummy video driver: several CRTCs, one output on at start.
    static std::unique_ptr<XServer> StartXorgDummy(std::string* error);
    ~XServer();

    const std::string& display() const { return display_; }
    std::string logTail() const;
    ChildProcess& process() { return *process_; }

private:
    XServer() = default;
    static std::unique_ptr<XServer> Start(std::unique_ptr<XServer> server, ChildProcess::Launch launch, int readFd,
                                          std::string* error);

    std::unique_ptr<ScratchDir> dir_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

struct CrtcInfo {
    std::uint32_t id = 0;
    std::size_t gammaSize = 0;
    bool active = false;  // shows a mode
};

// The test's own view of the server's CRTC ramps, with plain xcb requests.
// Errors throw std::runtime_error, which GoogleTest reports as a failure.
class XGammaClient {
public:
    explicit XGammaClient(const std::string& display);
    ~XGammaClient();
    XGammaClient(const XGammaClient&) = delete;
    XGammaClient& operator=(const XGammaClient&) = delete;

    // Every CRTC of the default screen with a gamma ramp, by id.
    std::vector<CrtcInfo> gammaCrtcs();
    ChannelRamps read(std::uint32_t crtc);
    void write(std::uint32_t crtc, const ChannelRamps& ramp);
    // Publishes `edid` as the output's "EDID" property, as a driver does for the monitor
    // it found (Xvfb and the dummy driver publish none).
    void publishEdid(const std::string& output, const std::vector<std::uint8_t>& edid);
    xcb_connection_t* connection() const { return connection_; }

private:
    xcb_connection_t* connection_ = nullptr;  // owned; xcb_disconnect in the destructor
    int screen_ = 0;
};

// Runs `probe` until it returns true or `timeout` passes; true when it did.
template <typename Probe>
bool PollUntil(Probe&& probe, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(20));
void SleepFor(std::chrono::milliseconds d);

template <typename Probe>
bool PollUntil(Probe&& probe, std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (probe()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepFor(every);
    }
}

// A ramp of `size` entries whose 256-entry equivalent is entry i = i * factor per channel.
ChannelRamps ScaledRamp(std::size_t size, std::uint32_t redFactor, std::uint32_t greenFactor,
                        std::uint32_t blueFactor);

// Entries that differ, for failure messages: "red[12] 2304 != 2400, ..." (first few only).
std::string DescribeDifference(const ChannelRamps& actual, const ChannelRamps& expected);

}  // namespace duskvane::xtest
