#pragma once

// A small Wayland compositor for the test suite and the benchmarks: no windows, only
// outputs and the wlroots gamma-control manager. It behaves as wlroots does where the
// program can tell (one control per output, `failed` for a refused or taken output, the
// output's own ramp back when its control goes or its client disconnects) and records
// every ramp it is sent, read from the descriptor as a compositor reads it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/gamma/GammaRamp.h"

namespace duskvane::wltest {

struct OutputSetup {
    std::string name;
    std::uint32_t gammaSize = 256;  // 0: the output has no gamma, every control fails
    bool refuse = false;            // every request for a control fails
    // The monitor, as wl_output's geometry tells it; with a serial, the description
    // carries it as wlroots writes it ("<make> <model> <serial> (<name>)").
    std::string make = "Duskvane", model = "Test output", serial = "";
};

// What one output shows and what was done to it, copied out of the compositor.
struct OutputState {
    std::string name;
    std::uint32_t gammaSize = 0;
    bool present = false;  // announced and not removed
    bool controlled = false;
    std::optional<ChannelRamps> shown;   // the ramp a client set; nullopt: the output's own
    std::vector<ChannelRamps> received;  // every ramp set on it, in order
    int controlsGranted = 0;
    int controlsFailed = 0;
    int restores = 0;  // times a control went and the output got its own ramp back
    // Each received descriptor could not change under the compositor: sealed against
    // writes and resizing, or a file without a name.
    bool everyFdSafe = true;
};

class TestCompositor {
public:
    // Listens on a socket in a private folder; nullptr and `error` when it cannot.
    static std::unique_ptr<TestCompositor> Start(std::vector<OutputSetup> outputs, bool offerGammaControl,
                                                 std::string* error);
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // The socket: an absolute path for WAYLAND_DISPLAY, or its folder (XDG_RUNTIME_DIR)
    // and its name there.
    std::string socketPath() const;
    std::filesystem::path runtimeDir() const;
    std::string socketName() const;

    OutputState output(const std::string& name) const;
    int clients() const;

    // Run on the compositor's thread; they return once clients have been told.
    void addOutput(const OutputSetup& setup);
    void removeOutput(const std::string& name);
    void setRefusing(const std::string& name, bool refuse);

    struct Impl;

private:
    explicit TestCompositor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs `probe` every few milliseconds until it is true or `timeout` passes.
bool WaitUntil(const std::function<bool()>& probe, std::chrono::milliseconds timeout);

}  // namespace duskvane::wltest
