#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GammaBackend.h"

namespace duskvane {

// The screen's gamma ramps as the brightness engine sees them: one ramp for the
// whole screen, spread over every output the backend has.
class GammaDevice {
public:
    explicit GammaDevice(std::unique_ptr<GammaBackend> backend);

    // Reads every output's current ramp and keeps it as that output's start-up ramp.
    // An output whose ramp cannot be read, or reads back all zero, keeps the neutral
    // ramp instead: a black screen is never a display's real state.
    // Returns the first output's start-up ramp in the 256-entry layout (all zero
    // when there is no output at all).
    GammaRamp saveStartupRamps();

    // Sets `ramp` on every output, resampled to each output's size. One refusing
    // output does not stop the others; true only when every output took it.
    bool setRamp(const GammaRamp& ramp);

    // Puts each output's own start-up ramp back. True when every output took it.
    // Where ramps cannot be read (Wayland) the output is handed back to the display
    // system instead, which restores its own ramp.
    bool restoreStartupRamps();

    // Acts on the backend's news: an output that appeared (or changed its ramp size)
    // gets its start-up ramp saved where it can be read, then the level the device
    // holds, if any. True when the outputs changed.
    bool processNotifications();

    // Whether any output can take a ramp now.
    bool canDim() const;

    bool hasStartupRamps() const { return saved_; }
    GammaBackend& backend() { return *backend_; }
    const GammaBackend& backend() const { return *backend_; }

private:
    void noteRefusal(int output, bool accepted);

    std::unique_ptr<GammaBackend> backend_;
    std::map<std::uint64_t, bool> refused_;  // by output key
    void rememberOutputs();

    std::map<std::uint64_t, ChannelRamps> startup_;  // by output key
    std::map<std::uint64_t, std::size_t> known_;     // output key -> ramp size the device has dealt with
    std::optional<GammaRamp> held_;                  // the ramp last set; none while start-up ramps show
    bool saved_ = false;
};

// The backend for the running display system: GDI on Windows; the compositor's gamma
// control on Wayland; RandR under X11 outside a Wayland session; otherwise an in-memory
// one without outputs (after one line on standard error, and `whyNotDimming` says why).
std::unique_ptr<GammaBackend> OpenPlatformGammaBackend(std::string* whyNotDimming = nullptr);

}  // namespace duskvane
