#include "MemoryGammaBackend.h"

namespace duskvane {

MemoryGammaBackend::MemoryGammaBackend()
    : MemoryGammaBackend({Output{"memory-0", ResampleToSize(NeutralRamp(), GammaRamp::kSize)}}) {}

MemoryGammaBackend::MemoryGammaBackend(std::vector<Output> outputs) : outputs_(std::move(outputs)) {}

bool MemoryGammaBackend::readRamp(int output, ChannelRamps& out) {
    const auto& o = outputs_.at(output);
    if (!o.readable) return false;
    out = o.ramp;
    return true;
}

bool MemoryGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    ++writes_;
    auto& o = outputs_.at(output);
    if (!o.acceptsWrites || ramp.size() != o.ramp.size()) return false;
    o.ramp = ramp;
    return true;
}

}  // namespace duskvane
