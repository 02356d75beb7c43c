#pragma once

#include <cstdint>
#include <vector>

#include "engine/gamma/GammaRamp.h"

namespace duskvane::testing {

// A start-up ramp that is neither neutral nor a level ramp, with three different
// channels, so an output that got another output's ramp, or a level ramp, shows.
inline ChannelRamps OwnRamp(std::size_t size, std::uint32_t seed) {
    ChannelRamps r{std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size)};
    for (std::size_t i = 0; i < size; ++i) {
        r.red[i] = static_cast<std::uint16_t>(i * (40000 + seed) / size);
        r.green[i] = static_cast<std::uint16_t>(i * (30000 + seed) / size);
        r.blue[i] = static_cast<std::uint16_t>(i * (20000 + seed) / size);
    }
    return r;
}

}  // namespace duskvane::testing
