#pragma once

#include <memory>
#include <string>

#include "GammaBackend.h"

namespace duskvane {

// X11 through RandR: every CRTC that has a gamma ramp is one output.
class RandrGammaBackend final : public GammaBackend {
public:
    // Connects to `display` (nullptr: $DISPLAY). nullptr when there is no X server,
    // no RandR 1.2 or no CRTC with a gamma ramp; `whyNot` then says which.
    static std::unique_ptr<RandrGammaBackend> open(const char* display, std::string* whyNot);
    ~RandrGammaBackend() override;

    std::string name() const override { return "randr"; }
    int outputCount() const override;
    std::string outputName(int output) const override;
    std::size_t rampSize(int output) const override;
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    std::uint64_t outputKey(int output) const override;

    struct Impl;

private:
    explicit RandrGammaBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace duskvane
