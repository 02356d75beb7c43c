#include "GammaRamp.h"

#include <algorithm>

namespace duskvane {

bool GammaRamp::allZero() const {
    return std::all_of(entries.begin(), entries.end(), [](std::uint16_t v) { return v == 0; });
}

bool ChannelRamps::allZero() const {
    auto zero = [](std::uint16_t v) { return v == 0; };
    return std::all_of(red.begin(), red.end(), zero) && std::all_of(green.begin(), green.end(), zero) &&
           std::all_of(blue.begin(), blue.end(), zero);
}

GammaRamp BuildLevelRamp(std::uint16_t level) {
    GammaRamp ramp;
    const std::int32_t factor = std::int32_t(level) + 128;
    for (std::int32_t i = 0; i < GammaRamp::kSize; ++i) {
        const std::int32_t v = std::min<std::int32_t>(i * factor, 65535);
        const auto entry = static_cast<std::uint16_t>(v);
        ramp.entries[i] = entry;
        ramp.entries[i + GammaRamp::kSize] = entry;
        ramp.entries[i + 2 * GammaRamp::kSize] = entry;
    }
    return ramp;
}

GammaRamp NeutralRamp() { return BuildLevelRamp(128); }

std::vector<std::uint16_t> ResampleChannel(std::span<const std::uint16_t> from, std::size_t size) {
    std::vector<std::uint16_t> out(size);
    if (size == 0 || from.empty()) return out;
    if (size == from.size()) {
        std::copy(from.begin(), from.end(), out.begin());
        return out;
    }
    if (size == 1 || from.size() == 1) {
        std::fill(out.begin(), out.end(), from.back());
        return out;
    }
    // Map the first and last entries onto each other and interpolate between them,
    // in integers so the result is the same on every compiler.
    const std::uint64_t srcLast = from.size() - 1;
    const std::uint64_t dstLast = size - 1;
    for (std::size_t j = 0; j < size; ++j) {
        const std::uint64_t pos = j * srcLast;  // source position times dstLast
        const std::uint64_t k = pos / dstLast;
        const std::uint64_t frac = pos % dstLast;
        if (frac == 0 || k >= srcLast) {
            out[j] = from[std::min<std::uint64_t>(k, srcLast)];
            continue;
        }
        const std::uint64_t a = from[k], b = from[k + 1];
        const std::uint64_t v = (a * (dstLast - frac) + b * frac + dstLast / 2) / dstLast;
        out[j] = static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
    }
    return out;
}

ChannelRamps ResampleToSize(const GammaRamp& ramp, std::size_t size) {
    return ChannelRamps{ResampleChannel(ramp.red(), size), ResampleChannel(ramp.green(), size),
                        ResampleChannel(ramp.blue(), size)};
}

GammaRamp ResampleTo256(const ChannelRamps& ramps) {
    GammaRamp out;
    auto put = [](const std::vector<std::uint16_t>& channel, std::span<std::uint16_t, GammaRamp::kSize> dst) {
        const auto v = ResampleChannel(channel, GammaRamp::kSize);
        std::copy(v.begin(), v.end(), dst.begin());
    };
    put(ramps.red, out.red());
    put(ramps.green, out.green());
    put(ramps.blue, out.blue());
    return out;
}

}  // namespace duskvane
