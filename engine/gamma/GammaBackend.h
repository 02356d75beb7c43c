#pragma once

#include <memory>
#include <string>

#include "../GammaRamp.h"

namespace duskvane {

// One display system's way to reach the colour lookup tables of its outputs
// (CRTCs under X11 RandR, the screen device context under Windows GDI).
// Backends only move ramps; saving and restoring start-up ramps lives in GammaDevice.
class GammaBackend {
public:
    virtual ~GammaBackend() = default;

    virtual std::string name() const = 0;
    // Outputs are numbered 0..outputCount()-1 for the life of the backend.
    virtual int outputCount() const = 0;
    virtual std::string outputName(int output) const = 0;
    // Entries per channel; 0 means the output has no usable ramp.
    virtual std::size_t rampSize(int output) const = 0;
    // False when the ramp cannot be read; `out` is then unspecified.
    virtual bool readRamp(int output, ChannelRamps& out) = 0;
    // `ramp` has exactly rampSize(output) entries per channel. False when refused.
    virtual bool writeRamp(int output, const ChannelRamps& ramp) = 0;
};

}  // namespace duskvane
