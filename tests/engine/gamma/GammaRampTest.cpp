#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/gamma/GammaRamp.h"

namespace duskvane {
namespace {

struct LevelCase {
    std::uint16_t level;
    std::uint32_t factor;             // entry i before capping is i * factor
    std::optional<int> firstCapped;   // first entry held at 65535 by the cap
    std::uint16_t top;                // entry 255
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << "level " << c.level; }

class LevelRampTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelRampTest, EveryChannelFollowsTheLevelFormulaWithItsCap) {
    const auto& c = GetParam();
    const GammaRamp ramp = BuildLevelRamp(c.level);
    for (int i = 0; i < GammaRamp::kSize; ++i) {
        const auto expected = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t(i) * c.factor, 65535));
        ASSERT_EQ(ramp.red()[i], expected) << "entry " << i;
        ASSERT_EQ(ramp.green()[i], expected) << "entry " << i;
        ASSERT_EQ(ramp.blue()[i], expected) << "entry " << i;
    }
    EXPECT_EQ(ramp.red()[255], c.top);
    const auto capped = std::find(ramp.red().begin(), ramp.red().end(), std::uint16_t{65535});
    if (c.firstCapped) {
        ASSERT_NE(capped, ramp.red().end());
        EXPECT_EQ(capped - ramp.red().begin(), *c.firstCapped);
        // The entry before the first capped one is a real product, not a clipped one.
        EXPECT_LT(std::uint32_t(*c.firstCapped - 1) * c.factor, 65535u);
    } else {
        EXPECT_EQ(capped, ramp.red().end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelRampTest,
    ::testing::Values(LevelCase{0, 128, std::nullopt, 32640},     // every channel at half
                      LevelCase{1, 129, std::nullopt, 32895},     // slightly above half
                      LevelCase{64, 192, std::nullopt, 48960},    // three quarters
                      LevelCase{128, 256, std::nullopt, 65280},   // identity
                      LevelCase{129, 257, 255, 65535},            // top entry exactly 65535, nothing clipped
                      LevelCase{130, 258, 255, 65535},            // entry 255 clipped
                      LevelCase{150, 278, 236, 65535},            // entries 236-255 clipped
                      // The largest level the 16-bit parameter can carry must not wrap around.
                      LevelCase{65535, 65663, 1, 65535}),
    [](const auto& info) { return "Level" + std::to_string(info.param.level); });

TEST(GammaRampTest, NeutralRampIsTheIdentityOfTheLevelScale) {
    const GammaRamp neutral = NeutralRamp();
    EXPECT_EQ(neutral, BuildLevelRamp(128));
    EXPECT_EQ(neutral.blue()[1], 256);
    EXPECT_EQ(neutral.blue()[255], 65280);
}

TEST(GammaRampTest, ChannelsAreLaidOutRedGreenBlue) {
    GammaRamp ramp;
    ramp.green()[0] = 7;
    ramp.blue()[255] = 9;
    EXPECT_EQ(ramp.entries[256], 7);
    EXPECT_EQ(ramp.entries[767], 9);
    EXPECT_FALSE(ramp.allZero());
    EXPECT_TRUE(GammaRamp{}.allZero());
}

}  // namespace
}  // namespace duskvane
