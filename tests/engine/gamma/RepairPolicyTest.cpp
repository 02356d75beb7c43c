// Repairing a held level against resets and against another program that keeps writing,
// and the resume rewrite; in virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OwnRamp.h"
#include "VirtualTime.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/MemoryGammaBackend.h"

namespace duskvane {
namespace {

using Output = MemoryGammaBackend::Output;
using testing::OwnRamp;

ChannelRamps Level(std::uint16_t level) { return ResampleToSize(BuildLevelRamp(level), 256); }

// Two lit outputs holding level 64, the repair check on a virtual timer and the policy on
// virtual time; `yields` lists the outputs given up, in order.
class RepairPolicyTest : public ::testing::Test {
protected:
    RepairPolicyTest() {
        auto backend = std::make_unique<MemoryGammaBackend>(std::vector<Output>{
            {"DP-1", OwnRamp(256, 1), true, true, true, 0}, {"HDMI-1", OwnRamp(256, 2), true, true, true, 0}});
        memory = backend.get();
        device = std::make_unique<GammaDevice>(std::move(backend));
        device->repairPolicy().setClock([this] { return time.now(); });
        device->repairPolicy().setOnYield([this](const std::string& name) { yields.push_back(name); });
        device->setRepairTimer(repairTimer.get());
        device->saveStartupRamps();
        device->setRamp(BuildLevelRamp(64));
    }
    ~RepairPolicyTest() override { device->setRepairTimer(nullptr); }

    ChannelRamps& screen(int i) { return memory->outputs().at(static_cast<std::size_t>(i)).ramp; }
    // Another program sets its own ramp on output `i` every `everyMs` for `forMs`; the
    // number of times Duskvane wrote that output meanwhile.
    int secondWriter(int i, std::int64_t everyMs, std::int64_t forMs) {
        int ours = 0;
        for (std::int64_t t = 0; t < forMs; t += everyMs) {
            screen(i) = OwnRamp(256, 9);
            const int before = memory->writeCount();
            time.advanceBy(everyMs);
            if (screen(i) == Level(64)) ours += memory->writeCount() - before;
        }
        return ours;
    }

    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> repairTimer = time.makeTimer(0, false);
    MemoryGammaBackend* memory = nullptr;
    std::unique_ptr<GammaDevice> device;
    std::vector<std::string> yields;
};

// A writer every 3 s: three repairs, then one word naming the output and no more writes
// for as long as it goes on; the other output is still held and still repaired.
TEST_F(RepairPolicyTest, ASecondWriterIsFoughtThreeTimesThenLeftAlone) {
    EXPECT_EQ(secondWriter(1, 3'000, 10 * 60'000), RepairPolicy::kRepairsBeforeYielding);
    EXPECT_EQ(yields, std::vector<std::string>{"HDMI-1"});
    EXPECT_EQ(screen(1), OwnRamp(256, 9));
    EXPECT_TRUE(device->repairPolicy().yielded(memory->outputKey(1)));

    screen(0) = ResampleToSize(NeutralRamp(), 256);
    time.advanceBy(GammaDevice::kRepairIntervalMs);
    EXPECT_EQ(screen(0), Level(64));

    // A resume does not end the truce either: only the given-up output is left alone.
    screen(0) = ResampleToSize(NeutralRamp(), 256);
    EXPECT_EQ(device->rewriteHeldLevel(), 1);
    EXPECT_EQ(screen(0), Level(64));
    EXPECT_EQ(screen(1), OwnRamp(256, 9));
    EXPECT_EQ(yields.size(), 1u);
}

// What takes the screen back: a level of our own (a fade step, Night, a level editor,
// even at the level already held) and Day. The count then starts afresh.
TEST_F(RepairPolicyTest, OwnLevelChangeOrDayTakesTheScreenBack) {
    const std::vector<std::function<void()>> takeBack = {
        [&] { device->setRamp(BuildLevelRamp(64)); },
        [&] {
            device->restoreStartupRamps();
            EXPECT_EQ(screen(1), OwnRamp(256, 2)) << "Day did not put the start-up ramp back";
            device->setRamp(BuildLevelRamp(64));
        },
    };
    for (std::size_t how = 0; how < takeBack.size(); ++how) {
        SCOPED_TRACE(how);
        yields.clear();
        EXPECT_EQ(secondWriter(1, 3'000, 60'000), RepairPolicy::kRepairsBeforeYielding);
        ASSERT_EQ(yields.size(), 1u);
        takeBack[how]();
        EXPECT_EQ(screen(1), Level(64));
        EXPECT_FALSE(device->repairPolicy().yielded(memory->outputKey(1)));
        EXPECT_EQ(secondWriter(1, 3'000, 60'000), RepairPolicy::kRepairsBeforeYielding);
        EXPECT_EQ(yields.size(), 2u);
        device->setRamp(BuildLevelRamp(64));
    }
}

// Resets now and then (console switches, a program resetting the ramp as it exits) are
// repaired every time, however many there are over an evening.
TEST_F(RepairPolicyTest, OccasionalResetsAreAlwaysRepaired) {
    for (int i = 0; i < 20; ++i) {
        screen(0) = ResampleToSize(NeutralRamp(), 256);
        time.advanceBy(RepairPolicy::kFightWindowMs / 2);
        ASSERT_EQ(screen(0), Level(64)) << "reset " << i;
    }
    EXPECT_TRUE(yields.empty());
}

// The resume rewrite writes whatever the read-back says and is not a repair; resets in
// the moments after waking are not counted either, nor are repairs from before the sleep.
TEST_F(RepairPolicyTest, WritesAroundAResumeAreNotRepairs) {
    const int before = memory->writeCount();
    EXPECT_EQ(device->rewriteHeldLevel(), 2);
    EXPECT_EQ(memory->writeCount(), before + 2) << "the screen's copy looked right, but the hardware may not be";

    const auto resetAndCheck = [&] {
        screen(0) = ResampleToSize(NeutralRamp(), 256);
        time.advanceBy(GammaDevice::kRepairIntervalMs);
        return screen(0) == Level(64);
    };
    ASSERT_TRUE(resetAndCheck() && resetAndCheck());  // two repairs before the sleep
    screen(0) = ResampleToSize(NeutralRamp(), 256);
    device->rewriteHeldLevel();
    EXPECT_EQ(screen(0), Level(64));
    // The display resets it again while waking up: as many checks as the grace holds.
    const int inGrace = int(RepairPolicy::kResumeGraceMs / GammaDevice::kRepairIntervalMs);
    ASSERT_GE(inGrace, 2);
    for (int i = 0; i < inGrace; ++i) ASSERT_TRUE(resetAndCheck()) << "reset " << i << " in the grace";
    // Counting starts afresh after it: three repairs, then the fourth replacement is a fight.
    for (int i = 0; i < RepairPolicy::kRepairsBeforeYielding; ++i) ASSERT_TRUE(resetAndCheck()) << "reset " << i;
    EXPECT_TRUE(yields.empty());
    EXPECT_FALSE(resetAndCheck());
    EXPECT_EQ(yields, std::vector<std::string>{"DP-1"});
}

TEST_F(RepairPolicyTest, RampsResetWithDisplayNewsAreNotCounted) {
    for (int i = 0; i < 2 * RepairPolicy::kRepairsBeforeYielding; ++i) {
        screen(0) = ResampleToSize(NeutralRamp(), 256);
        memory->notifyChanged();
        device->processNotifications();
        ASSERT_EQ(screen(0), Level(64)) << "change " << i;
    }
    EXPECT_TRUE(yields.empty());
}

TEST_F(RepairPolicyTest, NothingHeldNothingRewrittenAtResume) {
    device->restoreStartupRamps();
    const int before = memory->writeCount();
    EXPECT_EQ(device->rewriteHeldLevel(), 0);
    EXPECT_EQ(memory->writeCount(), before);
}

}  // namespace
}  // namespace duskvane
