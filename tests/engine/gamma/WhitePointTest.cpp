// White points of the night temperature, and the warmth that follows the level along a
// fade (neutral at 128, the night's temperature where the fade ends, mired between).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gamma/WhitePoint.h"

namespace duskvane {
namespace {

TEST(WhitePoint, FollowsTheBlackbodyTableAndItsInterpolation) {
    struct Case {
        int kelvin;
        double red, green, blue;
    };
    const Case cases[] = {
        {1000, 1.0, 0.18172716, 0.0},
        {1900, 1.0, 0.51943421, 0.0},
        {2000, 1.0, 0.54360078, 0.08679949},
        {3400, 1.0, 0.76888303, 0.52427322},
        // Halfway between the 3400 K and 3500 K rows.
        {3450, 1.0, (0.76888303 + 0.77987699) / 2, (0.52427322 + 0.54642268) / 2},
        // A quarter of the way from 6400 K to 6500 K.
        {6425, 1.0, 0.99448139 + 0.25 * (1.0 - 0.99448139), 0.98899179 + 0.25 * (1.0 - 0.98899179)},
        {6500, 1.0, 1.0, 1.0},
        // Outside the night's range the nearer end counts.
        {500, 1.0, 0.18172716, 0.0},
        {9000, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        const WhitePoint white = WhitePointFor(c.kelvin);
        EXPECT_DOUBLE_EQ(white.red, c.red);
        EXPECT_NEAR(white.green, c.green, 1e-9);
        EXPECT_NEAR(white.blue, c.blue, 1e-9);
    }
    // Neutral exactly, so 6500 K leaves every ramp as it was, bit for bit.
    EXPECT_TRUE(WhitePointFor(kNeutralKelvin).neutral());
    EXPECT_FALSE(WhitePointFor(6499).neutral());
}

TEST(WhitePoint, WarmerIsNeverBluerOrGreener) {
    WhitePoint before = WhitePointFor(kWarmestKelvin);
    for (int kelvin = kWarmestKelvin + 1; kelvin <= kNeutralKelvin; ++kelvin) {
        const WhitePoint white = WhitePointFor(kelvin);
        ASSERT_GE(white.green, before.green) << kelvin;
        ASSERT_GE(white.blue, before.blue) << kelvin;
        before = white;
    }
}

TEST(WarmthAtLevel, NeutralAtTheDayLevelTheNightsTemperatureWhereAFadeEnds) {
    struct Case {
        std::int32_t level, minimum;
        int night, expected;
    };
    const Case cases[] = {
        {128, 0, 3400, 6500},
        {150, 0, 1000, 6500},
        {1, 0, 3400, 3400},     // where a fade down from 128 ends
        {0, 0, 3400, 3400},     // Night shows the minimum itself
        {40, 60, 2000, 2000},   // below the fade's end
        {61, 60, 2000, 2000},
        {127, 127, 1900, 1900}, // a minimum of 127: every level below 128 is the night's end
        {128, 127, 1900, 6500},
        // Halfway in mired from 128 to the fade's end (minimum 1: 65 is halfway to 2):
        // (10^6/6500 + 10^6/1000) / 2 = 576.92 mired = 1733 K, and for 3400 K 4465 K.
        {65, 1, 1000, 1733},
        {65, 1, 3400, 4465},
        {50, 10, 6500, 6500},   // a neutral night stays neutral all the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WarmthAtLevel(c.level, c.minimum, c.night), c.expected)
            << "level " << c.level << ", minimum " << c.minimum << ", night " << c.night;
    }
}

// Each step of a fade moves the colour by the same amount in mired, and the fade runs
// from neutral down to the night's temperature without a jump.
TEST(WarmthAtLevel, AFadeStepsEvenlyInMired) {
    for (const int night : {1000, 2700, 4500}) {
        for (const std::int32_t minimum : {0, 40, 100}) {
            SCOPED_TRACE("night " + std::to_string(night) + " K, minimum " + std::to_string(minimum));
            const double step = (1e6 / night - 1e6 / kNeutralKelvin) / (128 - (minimum + 1));
            double previous = 1e6 / WarmthAtLevel(128, minimum, night);
            for (std::int32_t level = 127; level >= minimum + 1; --level) {
                const double mired = 1e6 / WarmthAtLevel(level, minimum, night);
                // Whole kelvin leave at most half a kelvin's worth of mired either way.
                const double slack = 1e6 / (WarmthAtLevel(level, minimum, night) - 0.5) - mired;
                ASSERT_NEAR(mired - previous, step, 2 * slack + 1e-9) << "level " << level;
                previous = mired;
            }
            EXPECT_EQ(WarmthAtLevel(minimum + 1, minimum, night), night);
        }
    }
}

TEST(WarmthAtLevel, OnlyNightTemperaturesFrom1000To6500AreTaken) {
    EXPECT_TRUE(ValidNightKelvin(1000));
    EXPECT_TRUE(ValidNightKelvin(6500));
    EXPECT_FALSE(ValidNightKelvin(999));
    EXPECT_FALSE(ValidNightKelvin(6501));
    EXPECT_FALSE(ValidNightKelvin(-3400));
}

}  // namespace
}  // namespace duskvane
