#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace duskvane {

// 256 red, then 256 green, then 256 blue entries; 65535 is full intensity.
// This is the buffer layout the program's settings and level maths are written for.
struct GammaRamp {
    static constexpr int kSize = 256;
    std::array<std::uint16_t, 3 * kSize> entries{};

    std::span<std::uint16_t, kSize> red() { return std::span<std::uint16_t, kSize>(entries.data(), kSize); }
    std::span<std::uint16_t, kSize> green() { return std::span<std::uint16_t, kSize>(entries.data() + kSize, kSize); }
    std::span<std::uint16_t, kSize> blue() { return std::span<std::uint16_t, kSize>(entries.data() + 2 * kSize, kSize); }
    std::span<const std::uint16_t, kSize> red() const { return std::span<const std::uint16_t, kSize>(entries.data(), kSize); }
    std::span<const std::uint16_t, kSize> green() const { return std::span<const std::uint16_t, kSize>(entries.data() + kSize, kSize); }
    std::span<const std::uint16_t, kSize> blue() const { return std::span<const std::uint16_t, kSize>(entries.data() + 2 * kSize, kSize); }

    bool allZero() const;
    friend bool operator==(const GammaRamp&, const GammaRamp&) = default;
};

// Entry i of every channel is i * (level + 128), capped at 65535: 128 is neutral.
GammaRamp BuildLevelRamp(std::uint16_t level);

// The identity ramp, entry i = i * 256.
GammaRamp NeutralRamp();

// A ramp of any size per channel, as a display output holds it.
struct ChannelRamps {
    std::vector<std::uint16_t> red, green, blue;
    std::size_t size() const { return red.size(); }
    bool allZero() const;
    friend bool operator==(const ChannelRamps&, const ChannelRamps&) = default;
};

// Linear resampling between a 256-entry ramp and an output's own ramp size,
// so outputs with 1024 or 4096 entries get the same curve.
ChannelRamps ResampleToSize(const GammaRamp& ramp, std::size_t size);
GammaRamp ResampleTo256(const ChannelRamps& ramps);
std::vector<std::uint16_t> ResampleChannel(std::span<const std::uint16_t> from, std::size_t size);

}  // namespace duskvane
