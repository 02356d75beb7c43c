#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <tuple>

#include "OwnRamp.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/MemoryGammaBackend.h"

namespace duskvane {

// GoogleTest shows a ramp as its size and a few entries of each channel instead of raw bytes.
void PrintTo(const ChannelRamps& ramp, std::ostream* os) {
    auto channel = [&](const char* name, const std::vector<std::uint16_t>& v) {
        *os << " " << name;
        for (std::size_t i = 0; i < v.size() && i < 3; ++i) *os << " " << v[i];
        *os << " ... " << (v.empty() ? 0 : v.back());
    };
    *os << ramp.size() << " entries:";
    channel("red", ramp.red);
    channel("green", ramp.green);
    channel("blue", ramp.blue);
}

namespace {

using testing::OwnRamp;

ChannelRamps Zero(std::size_t size) {
    return {std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size)};
}

// Three outputs with the ramp sizes found on real hardware, each showing its own ramp.
class GammaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { startup = {OwnRamp(256, 1), OwnRamp(1024, 2), OwnRamp(4096, 3)}; }

    GammaDevice& device() {
        if (!device_) {
            std::vector<MemoryGammaBackend::Output> outputs;
            for (std::size_t i = 0; i < startup.size(); ++i)
                outputs.push_back({"out" + std::to_string(i), startup[i], readable[i], acceptsWrites[i]});
            auto backend = std::make_unique<MemoryGammaBackend>(std::move(outputs));
            memory = backend.get();
            device_.emplace(std::move(backend));
        }
        return *device_;
    }
    const ChannelRamps& screen(int output) const { return memory->outputs().at(output).ramp; }
    ChannelRamps& screenOf(int output) { return memory->outputs().at(output).ramp; }
    void refuseWrites(int output, bool refuse) { memory->outputs().at(output).acceptsWrites = !refuse; }

    std::vector<ChannelRamps> startup;
    bool readable[3] = {true, true, true};
    bool acceptsWrites[3] = {true, true, true};
    MemoryGammaBackend* memory = nullptr;

private:
    std::optional<GammaDevice> device_;
};

TEST_F(GammaDeviceTest, LevelRampReachesEveryOutputAtItsOwnSize) {
    device().saveStartupRamps();
    const GammaRamp level = BuildLevelRamp(64);
    EXPECT_TRUE(device().setRamp(level));

    for (int i = 0; i < 3; ++i) EXPECT_EQ(screen(i), ResampleToSize(level, startup[i].size())) << "output " << i;
    // The 256-entry output holds the level ramp itself: entry i = i * 192.
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(screen(0).green[i], i * 192);
    EXPECT_EQ(screen(2).blue.back(), 48960);
}

TEST_F(GammaDeviceTest, EachOutputGetsItsOwnStartupRampBack) {
    const GammaRamp first = device().saveStartupRamps();
    EXPECT_EQ(first, ResampleTo256(startup[0]));

    device().setRamp(BuildLevelRamp(0));
    device().setRamp(BuildLevelRamp(150));
    EXPECT_TRUE(device().restoreStartupRamps());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screen(i), startup[i]) << "output " << i;
}

// At exit an output that shows another program's ramp (another copy's level, a colour
// tool's) keeps it; the others get their start-up ramps back. "Day" restores them all.
class RestoreWhereTest : public GammaDeviceTest, public ::testing::WithParamInterface<GammaDevice::Restore> {};

TEST_P(RestoreWhereTest, AnOutputShowingAnotherProgramsRampIsLeftAloneOnlyAtExit) {
    const bool atExit = GetParam() == GammaDevice::Restore::WhereOursShows;
    device().saveStartupRamps();
    device().setRamp(BuildLevelRamp(40));
    const ChannelRamps foreign = OwnRamp(1024, 9);
    memory->outputs().at(1).ramp = foreign;
    // Our ramp as a display with 8 bits per entry gives it back is still ours.
    for (auto* channel : {&screenOf(2).red, &screenOf(2).green, &screenOf(2).blue})
        for (auto& entry : *channel) entry &= 0xFF00;
    EXPECT_TRUE(device().restoreStartupRamps(GetParam()));
    EXPECT_EQ(screen(0), startup[0]);
    EXPECT_EQ(screen(2), startup[2]);
    EXPECT_EQ(screen(1), atExit ? foreign : startup[1]);
    // Done with: a second restore leaves it as well.
    memory->outputs().at(1).ramp = foreign;
    device().restoreStartupRamps();
    EXPECT_EQ(screen(1), foreign);
}

INSTANTIATE_TEST_SUITE_P(Restore, RestoreWhereTest,
                         ::testing::Values(GammaDevice::Restore::WhereOursShows, GammaDevice::Restore::Everywhere),
                         [](const auto& info) {
                             return info.param == GammaDevice::Restore::WhereOursShows ? "AtExit" : "Day";
                         });

// An output whose start-up ramp cannot be used comes back neutral, never black;
// the other outputs are not affected by it.
struct UnusableStartup {
    const char* name;
    bool readable;
    bool allZero;
};
void PrintTo(const UnusableStartup& c, std::ostream* os) { *os << c.name; }

class UnusableStartupTest : public GammaDeviceTest,
                            public ::testing::WithParamInterface<std::tuple<UnusableStartup, int>> {};

TEST_P(UnusableStartupTest, ThatOutputComesBackNeutral) {
    const auto& [how, bad] = GetParam();
    readable[bad] = how.readable;
    if (how.allZero) startup[bad] = Zero(startup[bad].size());

    const GammaRamp saved = device().saveStartupRamps();
    device().setRamp(BuildLevelRamp(32));
    EXPECT_TRUE(device().restoreStartupRamps());

    for (int i = 0; i < 3; ++i) {
        if (i == bad) {
            EXPECT_EQ(screen(i), ResampleToSize(NeutralRamp(), startup[i].size())) << "output " << i;
            EXPECT_FALSE(screen(i).allZero());
        } else {
            EXPECT_EQ(screen(i), startup[i]) << "output " << i;
        }
    }
    // What the engine keeps as its saved ramp is never all zero either.
    EXPECT_EQ(saved, bad == 0 ? NeutralRamp() : ResampleTo256(startup[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableStartupTest,
                         ::testing::Combine(::testing::Values(UnusableStartup{"Unreadable", false, false},
                                                              UnusableStartup{"AllZero", true, true},  // a fresh Xvfb
                                                              UnusableStartup{"UnreadableAndZero", false, true}),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "Output" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(GammaDeviceTest, RefusingOutputDoesNotStopTheOthers) {
    device().saveStartupRamps();
    refuseWrites(1, true);
    const GammaRamp level = BuildLevelRamp(64);

    EXPECT_FALSE(device().setRamp(level));
    EXPECT_EQ(screen(0), ResampleToSize(level, 256));
    EXPECT_EQ(screen(1), startup[1]);  // left as it was
    EXPECT_EQ(screen(2), ResampleToSize(level, 4096));

    refuseWrites(0, true);
    refuseWrites(1, false);
    EXPECT_FALSE(device().restoreStartupRamps());
    EXPECT_EQ(screen(0), ResampleToSize(level, 256));
    EXPECT_EQ(screen(1), startup[1]);
    EXPECT_EQ(screen(2), startup[2]);

    // Once the output takes ramps again, the next one brings it back in line.
    refuseWrites(0, false);
    EXPECT_TRUE(device().setRamp(level));
    EXPECT_EQ(screen(0), ResampleToSize(level, 256));
    EXPECT_EQ(screen(1), ResampleToSize(level, 1024));
}

// What the command line and the exit tell a person: a level no output took, and the
// outputs a refused restore left dim, with the way to undim them later.
TEST_F(GammaDeviceTest, SaysWhenNoOutputTookARampAndWhichStayDim) {
    device().saveStartupRamps();
    ASSERT_TRUE(device().setRamp(BuildLevelRamp(64)));
    EXPECT_EQ(device().lastWrite().tried, 3);
    EXPECT_EQ(device().lastWrite().taken, 3);
    EXPECT_FALSE(device().lastWrite().refusedEverywhere());

    refuseWrites(1, true);
    device().setRamp(BuildLevelRamp(63));
    EXPECT_FALSE(device().lastWrite().refusedEverywhere()) << "two outputs took it";
    for (int i = 0; i < 3; ++i) refuseWrites(i, true);
    device().setRamp(BuildLevelRamp(62));
    EXPECT_TRUE(device().lastWrite().refusedEverywhere());

    refuseWrites(1, false);
    EXPECT_FALSE(device().restoreStartupRamps(GammaDevice::Restore::WhereOursShows));
    EXPECT_EQ(device().outputsHoldingOurRamp(), (std::vector<std::string>{"out0", "out2"}));
    const std::string line = LeftDimLine(device().outputsHoldingOurRamp(), "the compositor is gone");
    EXPECT_NE(line.find("out0, out2"), std::string::npos) << line;
    EXPECT_NE(line.find("the compositor is gone"), std::string::npos) << line;
    EXPECT_NE(line.find("duskvane --reset"), std::string::npos) << line;

    // Taken at last: nothing is left dim, and a restore with nothing to do refuses nothing.
    for (int i = 0; i < 3; ++i) refuseWrites(i, false);
    EXPECT_TRUE(device().restoreStartupRamps());
    EXPECT_TRUE(device().outputsHoldingOurRamp().empty());
    EXPECT_TRUE(device().restoreStartupRamps());
    EXPECT_FALSE(device().lastWrite().refusedEverywhere());
}

TEST_F(GammaDeviceTest, ARefusalIsHeardOncePerOutputUntilItTakesRampsAgain) {
    std::vector<std::string> heard;
    device().setOnRefusal([&heard](const std::string& output) { heard.push_back(output); });
    device().saveStartupRamps();
    refuseWrites(1, true);
    device().setRamp(BuildLevelRamp(64));
    device().setRamp(BuildLevelRamp(63));
    EXPECT_EQ(heard, std::vector<std::string>{"out1"});
    refuseWrites(1, false);
    device().setRamp(BuildLevelRamp(62));
    refuseWrites(1, true);
    device().setRamp(BuildLevelRamp(61));
    EXPECT_EQ(heard, (std::vector<std::string>{"out1", "out1"}));
}

// After a resume the system may have reset a ramp without a trace a read-back can see.
TEST_F(GammaDeviceTest, ReapplyingWritesTheHeldLevelEvenWhereItStillReadsBack) {
    device().saveStartupRamps();
    EXPECT_EQ(device().rewriteHeldLevel(), 0) << "no level held: nothing to do";
    const int before = memory->writeCount();
    EXPECT_EQ(before, 0);
    device().setRamp(BuildLevelRamp(64));
    const int afterLevel = memory->writeCount();
    EXPECT_EQ(device().rewriteHeldLevel(), 3);
    EXPECT_EQ(memory->writeCount(), afterLevel + 3);
    EXPECT_EQ(screen(2), ResampleToSize(BuildLevelRamp(64), 4096));
    device().restoreStartupRamps();
    const int afterDay = memory->writeCount();
    EXPECT_EQ(device().rewriteHeldLevel(), 0);
    EXPECT_EQ(memory->writeCount(), afterDay) << "after Day the screen's own ramp stays";
    EXPECT_EQ(screen(0), startup[0]);
}

TEST_F(GammaDeviceTest, OutputWithoutRampIsLeftAlone) {
    startup[1] = ChannelRamps{};  // size 0: the output has no gamma ramp
    device().saveStartupRamps();
    EXPECT_TRUE(device().setRamp(BuildLevelRamp(64)));
    EXPECT_TRUE(device().restoreStartupRamps());
    EXPECT_EQ(screen(0), startup[0]);
    EXPECT_EQ(screen(2), startup[2]);
    EXPECT_EQ(memory->writeCount(), 4);  // two outputs, two writes each
}

TEST_F(GammaDeviceTest, RestoreWithoutSaveSetsNeutral) {
    device().setRamp(BuildLevelRamp(64));
    EXPECT_TRUE(device().restoreStartupRamps());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screen(i), ResampleToSize(NeutralRamp(), startup[i].size()));
}

}  // namespace
}  // namespace duskvane
