#include <gtest/gtest.h>

#include "EngineRig.h"
#include "engine/Errors.h"

namespace duskvane::testing {
namespace {

struct TimerFixture : ::testing::Test {
    VirtualTimerScheduler time;
    std::unique_ptr<VirtualTimer> timer = time.makeTimer(100, false);
    std::vector<std::int64_t> ticks;
    void SetUp() override {
        timer->setOnTimer([this] { ticks.push_back(time.now()); });
    }
};

TEST_F(TimerFixture, FirstTickComesOneIntervalAfterEnabling) {
    time.advanceBy(30);
    timer->setEnabled(true);
    time.advanceBy(350);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{130, 230, 330}));
}

TEST_F(TimerFixture, AssigningTheSameValueLeavesTheCountdownAlone) {
    timer->setEnabled(true);
    for (int i = 0; i < 9; ++i) {
        time.advanceBy(10);
        timer->setEnabled(true);
        timer->setInterval(100);
    }
    time.advanceBy(15);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{100}));
}

TEST_F(TimerFixture, ADifferentIntervalRestartsTheCountdownFromZero) {
    timer->setEnabled(true);
    time.advanceBy(80);
    timer->setInterval(50);
    time.advanceBy(120);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{130, 180}));
}

TEST_F(TimerFixture, DisablingAndEnablingStartsAgainFromZero) {
    timer->setEnabled(true);
    time.advanceBy(90);
    timer->setEnabled(false);
    timer->setEnabled(true);
    time.advanceBy(100);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{190}));
}

TEST_F(TimerFixture, IntervalsThatCannotTickNeverTick) {
    for (const std::uint32_t interval : {0u, 0x80000000u, TimerIntervalFrom(-3600000)}) {
        timer->setInterval(interval);
        timer->setEnabled(true);
        time.advanceBy(10LL * 24 * 3600 * 1000);
        EXPECT_TRUE(ticks.empty()) << interval;
        EXPECT_FALSE(timer->running());
        timer->setEnabled(false);
    }
    EXPECT_EQ(TimerIntervalFrom(-3600000), 4291367296u);
}

TEST_F(TimerFixture, ARefusedTimerRaisesNotEnoughTimers) {
    time.refuseNextArm();
    try {
        timer->setEnabled(true);
        FAIL() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_TRUE(timer->enabled());
    time.advanceBy(1000);
    EXPECT_TRUE(ticks.empty());
}

TEST(TimerErrors, AHandlerThatRunsOutOfTimersStopsThereAndShowsTheErrorBox) {
    EngineRig rig;
    rig.CheckBox1.setChecked(true);
    rig.DBHour.setText("12");
    rig.DBMinute.setText("00");
    rig.UBHour.setText("06");
    rig.UBMinute.setText("30");
    rig.time.refuseNextArm();
    rig.time.advanceBy(100);  // Timer1 tick enables TimerDB, which the platform refuses
    ASSERT_EQ(rig.shell.errors, (std::vector<std::string>{"Not enough timers available."}));
}

}  // namespace
}  // namespace duskvane::testing
