#include "RampRecipe.h"

#include <algorithm>
#include <cmath>

namespace duskvane {

namespace {

double ChannelFactor(const WhitePoint& white, Channel channel) {
    switch (channel) {
        case Channel::Red: return white.red;
        case Channel::Green: return white.green;
        case Channel::Blue: return white.blue;
    }
    return 1.0;
}

std::uint16_t Entry(double value) {
    // Capped before rounding, as the level's own i x (level + 128) is capped.
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 65535.0)));
}

}  // namespace

std::vector<std::uint16_t> BuildChannelRamp(const RampRecipe& recipe, Channel channel,
                                            std::span<const std::uint16_t> startup, std::size_t size) {
    // Integers and factors of exactly 1 multiply without rounding, so the plain recipe
    // gives the level's integer ramp bit for bit.
    const double scale = (double(recipe.level) + 128.0) * std::max(recipe.lightFactor, 0.0) *
                         std::max(ChannelFactor(recipe.white, channel), 0.0);
    if (recipe.keepCalibration && !startup.empty()) {
        std::vector<std::uint16_t> out = ResampleChannel(startup, size);
        for (auto& entry : out) entry = Entry(entry * scale / 256.0);
        return out;
    }
    std::vector<std::uint16_t> straight(GammaRamp::kSize);
    for (std::size_t i = 0; i < straight.size(); ++i) straight[i] = Entry(double(i) * scale);
    return ResampleChannel(straight, size);
}

ChannelRamps BuildOutputRamp(const RampRecipe& recipe, const ChannelRamps& startup, std::size_t size) {
    return ChannelRamps{BuildChannelRamp(recipe, Channel::Red, startup.red, size),
                        BuildChannelRamp(recipe, Channel::Green, startup.green, size),
                        BuildChannelRamp(recipe, Channel::Blue, startup.blue, size)};
}

}  // namespace duskvane
