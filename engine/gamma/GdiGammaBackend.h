#pragma once

#include <memory>
#include <string>

#include "GammaBackend.h"

namespace duskvane {

// Windows GDI: the whole screen's device context, one output of 256 entries per channel.
class GdiGammaBackend final : public GammaBackend {
public:
    // nullptr when the screen cannot take gamma ramps; `whyNot` then says why.
    static std::unique_ptr<GdiGammaBackend> open(std::string* whyNot);

    std::string name() const override { return "gdi"; }
    int outputCount() const override { return 1; }
    std::string outputName(int output) const override;
    std::size_t rampSize(int output) const override;
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    // The whole screen's device context is the only output.
    std::uint64_t outputKey(int) const override { return 0; }

private:
    GdiGammaBackend() = default;
};

}  // namespace duskvane
