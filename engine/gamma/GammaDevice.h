#pragma once

#include <memory>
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
    bool restoreStartupRamps();

    bool hasStartupRamps() const { return saved_; }
    GammaBackend& backend() { return *backend_; }
    const GammaBackend& backend() const { return *backend_; }

private:
    void noteRefusal(int output, bool accepted);

    std::unique_ptr<GammaBackend> backend_;
    std::vector<bool> refused_;
    std::vector<ChannelRamps> startup_;  // index = output
    bool saved_ = false;
};

// The backend for the running display system: GDI on Windows, RandR under X11,
// otherwise the in-memory one (after one line on standard error).
std::unique_ptr<GammaBackend> OpenPlatformGammaBackend();

}  // namespace duskvane
