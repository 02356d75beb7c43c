#include "MemoryGammaBackend.h"

namespace duskvane {

MemoryGammaBackend::MemoryGammaBackend()
    : MemoryGammaBackend({Output{"memory-0", ResampleToSize(NeutralRamp(), GammaRamp::kSize)}}) {}

MemoryGammaBackend::MemoryGammaBackend(std::vector<Output> outputs) : outputs_(std::move(outputs)) {
    for (std::size_t i = 0; i < outputs_.size(); ++i)
        if (outputs_[i].key == 0) outputs_[i].key = i + 1;
}

bool MemoryGammaBackend::processNotifications() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

bool MemoryGammaBackend::readRamp(int output, ChannelRamps& out) {
    ++reads_;
    const auto& o = outputs_.at(output);
    if (!o.readable || lost_) return false;
    out = o.ramp;
    return true;
}

bool MemoryGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    ++writes_;
    auto& o = outputs_.at(output);
    if (!o.acceptsWrites || lost_ || ramp.size() != o.ramp.size()) return false;
    o.ramp = ramp;
    return true;
}

}  // namespace duskvane
