#include <gtest/gtest.h>

#include <cmath>

#include "engine/backlight/LightSplit.h"

namespace duskvane {
namespace {

TEST(BacklightFloorTest, ATenthOfTheRangeRoundedUpAndNeverBelowOne) {
    struct Case {
        int percent;
        std::int64_t max, floor;
    };
    const Case cases[] = {
        {10, 255, 26},        // 25.5 rounded up
        {10, 120000, 12000},
        {10, 7, 1},           // coarse: 0.7
        {10, 1, 1},           // an on/off backlight
        {0, 100, 1},          // held to 1 %
        {-5, 100, 1},
        {100, 7, 7},          // the backlight never dims: the colours do it all
        {250, 100, 100},      // held to 100 %
        {10, 0, 0},           // no range, no floor
    };
    for (const auto& c : cases)
        EXPECT_EQ(BacklightFloor(c.percent, c.max), c.floor) << c.percent << " % of " << c.max;
}

TEST(SplitLightTest, TableOfCases) {
    struct Case {
        const char* name;
        int level;
        double startup;
        std::int64_t floor, max;
        std::int64_t backlight;
        double colours;
    };
    const Case cases[] = {
        {"neutral keeps the start-up value", 128, 200, 26, 255, 200, 1.0},
        {"half the light from the backlight alone", 0, 200, 26, 255, 100, 1.0},
        {"a level step rounds the backlight up, the colours take the rest", 63, 200, 26, 255, 150, 149.21875 / 150},
        {"at the floor the colours give the rest", 1, 40, 26, 255, 26, 20.15625 / 26},
        {"a start-up value below the floor is not raised", 64, 10, 26, 255, 10, 0.75},
        {"nor at neutral", 128, 10, 26, 255, 10, 1.0},
        {"above 128 the backlight rises first", 150, 200, 26, 255, 218, 217.1875 / 218},
        {"at its maximum the colours brighten as without a backlight", 150, 255, 26, 255, 255, 278.0 / 256},
        {"range 1: the colours do all", 64, 1, 1, 1, 1, 0.75},
        {"range 7: coarse steps", 64, 7, 1, 7, 6, 5.25 / 6},
        {"range 7 at the lowest level", 1, 7, 1, 7, 4, 3.52734375 / 4},
        {"range 255 at the lowest level", 1, 255, 26, 255, 129, 128.49609375 / 129},
        {"range 120000", 1, 96000, 12000, 120000, 48375, 1.0},
        {"range 120000 at the floor", 1, 20000, 12000, 120000, 12000, 10078.125 / 12000},
        {"a backlight off at start stays off", 64, 0, 26, 255, 0, 0.75},
        {"no range at all", 64, 50, 0, 0, 0, 0.75},
        {"a scaled start-up value", 64, 200.0 / 0.75, 26, 255, 200, 1.0},
        {"a scaled start-up value above the range keeps the maximum", 64, 255 / 0.75, 26, 255, 255, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LightSplit split = SplitLight(c.level, c.startup, c.floor, c.max);
        EXPECT_EQ(split.backlight, c.backlight);
        EXPECT_NEAR(split.colourFactor, c.colours, 1e-9);
    }
}

// Over every level up to neutral and ranges from on/off to 120000: the light is what the
// level asks (backlight x colours = f x start-up, unless the floor holds it up), the
// colours never brighten, and the backlight stays between the floor and the start-up value.
TEST(SplitLightTest, UpToNeutralTheLightIsExactAndTheColoursNeverBrighten) {
    struct Range {
        std::int64_t max, startup;
    };
    for (const Range r : {Range{1, 1}, Range{7, 7}, Range{7, 3}, Range{100, 100}, Range{255, 200}, Range{120000, 96000}}) {
        const std::int64_t floor = BacklightFloor(10, r.max);
        for (int level = 1; level <= 128; ++level) {
            SCOPED_TRACE(testing::Message() << "max " << r.max << " start-up " << r.startup << " level " << level);
            const LightSplit split = SplitLight(level, double(r.startup), floor, r.max);
            const double asked = (level + 128) / 256.0 * r.startup;
            EXPECT_LE(split.colourFactor, 1.0);
            EXPECT_GE(split.backlight, std::min(floor, r.startup));
            EXPECT_LE(split.backlight, r.startup);
            EXPECT_NEAR(split.backlight * split.colourFactor, asked, 1e-6 * r.max);
            // Rounded up by less than one step, or held by the floor.
            EXPECT_TRUE(split.backlight < asked + 1 || split.backlight == std::min(floor, r.startup));
        }
    }
}

}  // namespace
}  // namespace duskvane
