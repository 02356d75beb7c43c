#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/gamma/GammaRamp.h"

namespace duskvane {
namespace {

// Three different curves, so a channel mixed up with another one shows.
GammaRamp DistinctChannels() {
    GammaRamp ramp = BuildLevelRamp(150);  // red: clipped at the top
    for (int i = 0; i < GammaRamp::kSize; ++i) {
        ramp.green()[i] = static_cast<std::uint16_t>(i * 200);
        ramp.blue()[i] = static_cast<std::uint16_t>(i * i);  // bent, not a straight line
    }
    return ramp;
}

TEST(ResampleTest, SameSizeIsAnExactCopy) {
    const GammaRamp ramp = DistinctChannels();
    const ChannelRamps out = ResampleToSize(ramp, 256);
    EXPECT_TRUE(std::equal(out.red.begin(), out.red.end(), ramp.red().begin()));
    EXPECT_TRUE(std::equal(out.green.begin(), out.green.end(), ramp.green().begin()));
    EXPECT_TRUE(std::equal(out.blue.begin(), out.blue.end(), ramp.blue().begin()));
    EXPECT_EQ(ResampleTo256(out), ramp);
}

class ResampleSizeTest : public ::testing::TestWithParam<std::size_t> {};

// Every entry lies on the source curve: where an entry falls exactly on a source entry
// it is that entry, elsewhere it lies between its two source neighbours. That also
// pins both ends and keeps a rising curve rising.
void ExpectOnSourceCurve(std::span<const std::uint16_t> src, const std::vector<std::uint16_t>& out,
                         const char* channel) {
    const std::uint64_t srcLast = src.size() - 1, dstLast = out.size() - 1;
    ASSERT_EQ(out.front(), src.front()) << channel;
    ASSERT_EQ(out.back(), src.back()) << channel;
    for (std::size_t j = 0; j < out.size(); ++j) {
        const std::uint64_t k = j * srcLast / dstLast;
        if (j * srcLast % dstLast == 0) {
            ASSERT_EQ(out[j], src[k]) << channel << " entry " << j;
        } else {
            ASSERT_GE(out[j], std::min(src[k], src[k + 1])) << channel << " entry " << j;
            ASSERT_LE(out[j], std::max(src[k], src[k + 1])) << channel << " entry " << j;
        }
    }
}

TEST_P(ResampleSizeTest, UpsampledRampFollowsTheSourceCurve) {
    const std::size_t size = GetParam();
    const GammaRamp ramp = DistinctChannels();
    const ChannelRamps out = ResampleToSize(ramp, size);
    ASSERT_EQ(out.red.size(), size);
    ASSERT_EQ(out.green.size(), size);
    ASSERT_EQ(out.blue.size(), size);
    ExpectOnSourceCurve(ramp.red(), out.red, "red");
    ExpectOnSourceCurve(ramp.green(), out.green, "green");
    ExpectOnSourceCurve(ramp.blue(), out.blue, "blue");
    for (const auto* channel : {&out.red, &out.green, &out.blue})
        EXPECT_TRUE(std::is_sorted(channel->begin(), channel->end()));
}

TEST_P(ResampleSizeTest, DownsampledRampFollowsTheSourceCurve) {
    const std::size_t size = GetParam();
    // A ramp as an output of this size holds it, read back into the program's 256 entries.
    ChannelRamps big{std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size),
                     std::vector<std::uint16_t>(size)};
    for (std::size_t j = 0; j < size; ++j) {
        big.red[j] = static_cast<std::uint16_t>(j * 65535 / (size - 1));
        big.green[j] = static_cast<std::uint16_t>(j * 30000 / (size - 1));
        big.blue[j] = static_cast<std::uint16_t>(65535 - j * 65535 / (size - 1));  // falling
    }
    const GammaRamp small = ResampleTo256(big);
    auto vec = [](std::span<const std::uint16_t, GammaRamp::kSize> s) { return std::vector<std::uint16_t>(s.begin(), s.end()); };
    ExpectOnSourceCurve(big.red, vec(small.red()), "red");
    ExpectOnSourceCurve(big.green, vec(small.green()), "green");
    ExpectOnSourceCurve(big.blue, vec(small.blue()), "blue");
}

// A ramp taken through an output's size and back stays within one unit of every entry.
TEST_P(ResampleSizeTest, RoundTripThroughOutputSizeKeepsTheRamp) {
    const std::size_t size = GetParam();
    for (const std::uint16_t level : {0, 64, 128, 129}) {
        const GammaRamp ramp = BuildLevelRamp(level);
        const GammaRamp back = ResampleTo256(ResampleToSize(ramp, size));
        for (std::size_t i = 0; i < ramp.entries.size(); ++i)
            ASSERT_LE(std::abs(int(back.entries[i]) - int(ramp.entries[i])), 1) << "level " << level << " entry " << i;
    }
    const GammaRamp bent = DistinctChannels();
    const GammaRamp back = ResampleTo256(ResampleToSize(bent, size));
    for (std::size_t i = 0; i < bent.entries.size(); ++i) {
        // Red is level 150, clipped from entry 236 on: straight lines cannot follow the
        // corner at 235/236 exactly, so there it may only come out darker, never brighter.
        const bool knee = i == 235 || i == 236;
        if (knee)
            ASSERT_LE(back.entries[i], bent.entries[i]) << "entry " << i;
        else
            ASSERT_LE(std::abs(int(back.entries[i]) - int(bent.entries[i])), 1) << "entry " << i;
    }
    EXPECT_EQ(back.red()[255], 65535);
}

INSTANTIATE_TEST_SUITE_P(OutputSizes, ResampleSizeTest, ::testing::Values(1024, 4096, 257, 2048),
                         [](const auto& info) { return "Size" + std::to_string(info.param); });

TEST(ResampleTest, DegenerateSizes) {
    const GammaRamp ramp = BuildLevelRamp(64);
    EXPECT_TRUE(ResampleChannel(ramp.red(), 0).empty());
    EXPECT_EQ(ResampleChannel(ramp.red(), 1), std::vector<std::uint16_t>{48960});
    EXPECT_EQ(ResampleChannel(ramp.red(), 2), (std::vector<std::uint16_t>{0, 48960}));
    // A one-entry output read back spreads its only value over the whole ramp.
    const std::vector<std::uint16_t> one{1234};
    EXPECT_EQ(ResampleChannel(one, 3), (std::vector<std::uint16_t>{1234, 1234, 1234}));
}

}  // namespace
}  // namespace duskvane
