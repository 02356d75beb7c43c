#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "GammaRamp.h"
#include "WhitePoint.h"

namespace duskvane {

// What an output's ramp is made of, before it meets the output: the gamma device turns
// it into each output's own ramp, at that output's size and from that output's start-up
// ramp (BuildOutputRamp).
struct RampRecipe {
    // The brightness level: entry i of a straight ramp is i x (level + 128), 128 neutral.
    std::uint16_t level = 128;
    // A further factor on every entry, below 1 when the backlight takes part of the dimming.
    double lightFactor = 1.0;
    // The night's warmth, one factor per channel.
    WhitePoint white{};
    // Multiply the output's start-up ramp (a calibration loaded by colord, xcalib or the
    // monitor's profile) instead of replacing it with a straight line.
    bool keepCalibration = false;

    friend bool operator==(const RampRecipe&, const RampRecipe&) = default;
};

enum class Channel { Red, Green, Blue };

// One channel of an output's ramp, `size` entries. Each entry is the level's entry times
// the light factor times the channel's white-point factor, capped at 65535 and rounded:
// - straight (keepCalibration off, or no start-up ramp known): built on 256 entries as
//   i x (level + 128) x factors, then resampled to `size`, so the plain recipe (no
//   warmth, factor 1) gives exactly the ramps of BuildLevelRamp at every size;
// - calibration kept: the start-up channel (resampled to `size` if it has another
//   length) times (level + 128) / 256 x factors, so level 128 without warmth gives the
//   start-up ramp back unchanged.
std::vector<std::uint16_t> BuildChannelRamp(const RampRecipe& recipe, Channel channel,
                                            std::span<const std::uint16_t> startup, std::size_t size);

// All three channels (an empty `startup` counts as unknown).
ChannelRamps BuildOutputRamp(const RampRecipe& recipe, const ChannelRamps& startup, std::size_t size);

}  // namespace duskvane
