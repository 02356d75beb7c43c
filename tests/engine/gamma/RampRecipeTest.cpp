// An output's ramp from a recipe: the plain recipe is the level's ramp of old at every
// size; warmth and the light factor scale each channel; kept calibration scales the
// output's own start-up ramp instead of a straight line.
#include <gtest/gtest.h>

#include <cmath>

#include "OwnRamp.h"
#include "engine/gamma/RampRecipe.h"

namespace duskvane {
namespace {

using testing::OwnRamp;

RampRecipe Recipe(std::uint16_t level, int kelvin = kNeutralKelvin, double light = 1.0, bool keep = false) {
    RampRecipe r;
    r.level = level;
    r.lightFactor = light;
    r.white = WhitePointFor(kelvin);
    r.keepCalibration = keep;
    return r;
}

std::uint16_t Expected(double value) { return static_cast<std::uint16_t>(std::lround(std::min(value, 65535.0))); }

// Without warmth, calibration or a light factor the ramps are the level's ramps of old,
// bit for bit, at every ramp size a display system may have; so is any start-up ramp
// the output has, since a straight ramp does not look at it.
TEST(RampRecipe, ThePlainRecipeIsTheLevelsRampAtEverySize) {
    for (const std::size_t size : {0u, 1u, 2u, 256u, 257u, 1024u, 4096u}) {
        for (int level = 0; level <= 150; ++level) {
            const auto l = static_cast<std::uint16_t>(level);
            const ChannelRamps expected = ResampleToSize(BuildLevelRamp(l), size);
            ASSERT_EQ(BuildOutputRamp(Recipe(l), {}, size), expected) << "level " << level << ", size " << size;
            ASSERT_EQ(BuildOutputRamp(Recipe(l), OwnRamp(size, 3), size), expected) << "level " << level;
        }
    }
}

TEST(RampRecipe, WarmthAndTheLightFactorScaleEachChannelOfTheLevel) {
    struct Case {
        std::uint16_t level;
        int kelvin;
        double light;
    };
    const Case cases[] = {
        {128, 3400, 1.0}, {64, 3400, 1.0}, {1, 1000, 1.0}, {150, 2000, 1.0},  // 150: capped at 65535
        {128, 6500, 0.5}, {96, 4500, 0.8}, {128, 6500, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.kelvin) + " K, light " +
                     std::to_string(c.light));
        const WhitePoint white = WhitePointFor(c.kelvin);
        const ChannelRamps ramp = BuildOutputRamp(Recipe(c.level, c.kelvin, c.light), {}, 256);
        ASSERT_EQ(ramp.size(), 256u);
        for (std::size_t i = 0; i < 256; ++i) {
            const double base = double(i) * (c.level + 128) * c.light;
            ASSERT_EQ(ramp.red[i], Expected(base * white.red)) << i;
            ASSERT_EQ(ramp.green[i], Expected(base * white.green)) << i;
            ASSERT_EQ(ramp.blue[i], Expected(base * white.blue)) << i;
        }
    }
    // At 3400 K roughly red 1.00, green 0.77, blue 0.52 of the neutral ramp.
    const ChannelRamps warm = BuildOutputRamp(Recipe(128, 3400), {}, 256);
    EXPECT_EQ(warm.red[255], 255 * 256);
    EXPECT_NEAR(warm.green[255] / 65280.0, 0.77, 0.005);
    EXPECT_NEAR(warm.blue[255] / 65280.0, 0.52, 0.005);
}

// Other sizes get the 256-entry curve resampled, as the plain level always has.
TEST(RampRecipe, AWarmRampOfAnotherSizeIsTheSameCurveResampled) {
    for (const std::size_t size : {1024u, 4096u, 17u}) {
        const ChannelRamps at256 = BuildOutputRamp(Recipe(70, 2700), {}, 256);
        GammaRamp packed;
        std::copy(at256.red.begin(), at256.red.end(), packed.red().begin());
        std::copy(at256.green.begin(), at256.green.end(), packed.green().begin());
        std::copy(at256.blue.begin(), at256.blue.end(), packed.blue().begin());
        EXPECT_EQ(BuildOutputRamp(Recipe(70, 2700), {}, size), ResampleToSize(packed, size)) << size;
    }
}

// Kept calibration: each channel of the output's own ramp, scaled by the level, the
// light factor and the warmth; at level 128 without warmth the ramp is left exactly
// as it was.
TEST(RampRecipe, KeptCalibrationScalesTheStartupRamp) {
    struct Case {
        std::uint16_t level;
        int kelvin;
        double light;
    };
    const Case cases[] = {{128, 6500, 1.0}, {64, 6500, 1.0}, {0, 3400, 1.0}, {150, 6500, 1.0}, {100, 1900, 0.7}};
    for (const std::size_t size : {256u, 1024u}) {
        const ChannelRamps startup = OwnRamp(size, 7);
        for (const Case& c : cases) {
            SCOPED_TRACE("size " + std::to_string(size) + ", level " + std::to_string(c.level) + ", " +
                         std::to_string(c.kelvin) + " K");
            const WhitePoint white = WhitePointFor(c.kelvin);
            const double scale = (c.level + 128) / 256.0 * c.light;
            const ChannelRamps ramp = BuildOutputRamp(Recipe(c.level, c.kelvin, c.light, true), startup, size);
            ASSERT_EQ(ramp.size(), size);
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(ramp.red[i], Expected(startup.red[i] * scale * white.red)) << i;
                ASSERT_EQ(ramp.green[i], Expected(startup.green[i] * scale * white.green)) << i;
                ASSERT_EQ(ramp.blue[i], Expected(startup.blue[i] * scale * white.blue)) << i;
            }
        }
        EXPECT_EQ(BuildOutputRamp(Recipe(128, 6500, 1.0, true), startup, size), startup);
    }
}

TEST(RampRecipe, KeptCalibrationOfAnotherLengthOrUnknownIsHandled) {
    // A start-up ramp of another length (the output changed its ramp size) is resampled
    // to the output's size first.
    const ChannelRamps small = OwnRamp(256, 4);
    const ChannelRamps ramp = BuildOutputRamp(Recipe(128, 6500, 1.0, true), small, 1024);
    EXPECT_EQ(ramp.red, ResampleChannel(small.red, 1024));
    EXPECT_EQ(ramp.blue, ResampleChannel(small.blue, 1024));
    // Nothing known of the output's own ramp: the straight line, as without calibration.
    EXPECT_EQ(BuildOutputRamp(Recipe(64, 3400, 1.0, true), {}, 1024), BuildOutputRamp(Recipe(64, 3400), {}, 1024));
}

}  // namespace
}  // namespace duskvane
