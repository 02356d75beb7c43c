// A monitor's own brightness under the dial, through a stand-in of the DDC/CI library, in
// virtual time: what a night costs in writes, the pace of a burst, failures, a person's
// change, the end of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EdidBlob.h"
#include "StandInDdc.h"
#include "VirtualTime.h"
#include "engine/ddc/DdcBacklightWriter.h"
#include "engine/ddc/MonitorKeeper.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using testing::StandInDdc;
using testing::StandInMonitor;

constexpr std::int64_t kHour = 3'600'000;

StandInMonitor Monitor(int value, int max) {
    StandInMonitor monitor;
    monitor.display.i2cBus = 5;
    monitor.display.edid = testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"});
    monitor.display.model = "DELL U2415";
    monitor.value = value;
    monitor.max = max;
    return monitor;
}

// One monitor, its keeper, and virtual time in which every answer of the monitor is taken
// in right after the event that asked for it.
struct Rig {
    explicit Rig(StandInMonitor monitor) {
        id = ddc->add(std::move(monitor)).display.id;
        ddc->now = [this] { return time.now(); };
        MonitorIdentity identity;
        identity.connector = "DP-1";
        identity.edid = ParseEdid(ddc->with(id, [](StandInMonitor& m) { return m.display.edid; }));
        const DdcDisplay display = ddc->with(id, [](StandInMonitor& m) { return m.display; });
        keeper = std::make_unique<MonitorKeeper>(std::make_unique<DdcBacklightWriter>(ddc, display, identity), *pace,
                                                 kDefaultFloorPercent, CallThread::Delivery::Collected);
        keeper->setOnFailure([this](const std::string& line) { failures.push_back(line); });
        keeper->setOnChange([this] { ++changes; });
        time.afterEachTick = [this] { settle(); };
    }
    void settle() { EXPECT_TRUE(keeper->finish(5s)) << "the stand-in answers at once"; }
    void start() {
        keeper->start();
        settle();
        ASSERT_TRUE(keeper->ready());
    }
    double follow(int level) {
        const double colours = keeper->follow(level);
        settle();
        return colours;
    }
    std::vector<int> writes() { return ddc->writes(id); }
    std::vector<std::int64_t> writeTimes() {
        return ddc->with(id, [](StandInMonitor& m) { return m.writeTimes; });
    }
    int calls() {
        return ddc->with(id, [](StandInMonitor& m) { return m.reads + int(m.writes.size()); });
    }

    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> pace = time.makeTimer(0, false);
    std::shared_ptr<StandInDdc> ddc = std::make_shared<StandInDdc>();
    int id = 0;
    std::unique_ptr<MonitorKeeper> keeper;
    std::vector<std::string> failures;
    int changes = 0;
};

// The whole per cent a value of the monitor's stands for (on a finer scale than 0-100,
// each per cent's value is rounded up).
int PerCent(int value, int max) { return value * 100 / max; }

// 128 to 1 over an hour, 127 steps, on monitors of several scales: a write only where
// the whole per cent changes, each written at its step, the light exact at every level.
TEST(MonitorKeeper, ANightsFadeWritesOnlyWholePerCentChanges) {
    struct Case {
        int startup, max;
        std::size_t mostWrites;
    };
    // A 0-255 monitor would take 126 writes value by value; in per cents it takes 50.
    const Case cases[] = {{100, 100, 50}, {255, 255, 51}, {60, 100, 31}, {1000, 1000, 51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.startup) + " of " + std::to_string(c.max));
        Rig rig(Monitor(c.startup, c.max));
        rig.start();
        for (int level = 128; level >= 1; --level) {
            const double colours = rig.follow(level);
            const std::int64_t backlight = rig.keeper->split().backlight;
            EXPECT_EQ(rig.ddc->value(rig.id), backlight) << "level " << level;
            EXPECT_NEAR(colours * double(backlight), (level + 128) / 256.0 * c.startup, 1e-9) << "level " << level;
            rig.time.advanceBy(kHour / 127);
        }
        const auto writes = rig.writes();
        EXPECT_LE(writes.size(), c.mostWrites);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), rig.ddc->value(rig.id)) << "the last value is written";
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const int pc = PerCent(writes[i], c.max);
            EXPECT_EQ(writes[i], std::min((pc * c.max + 99) / 100, c.startup)) << "a whole per cent: " << writes[i];
            if (i > 0) {
                EXPECT_LT(pc, PerCent(writes[i - 1], c.max)) << "a write is a new per cent";
            }
        }
        EXPECT_TRUE(rig.failures.empty());
    }
}

// A held editor or a series of --level: the first value goes out at once, then at most
// one write each 2 s, and the last value asked is always written.
TEST(MonitorKeeper, ABurstIsPacedAndItsLastValueAlwaysWritten) {
    Rig rig(Monitor(100, 100));
    rig.start();
    for (int level = 120; level >= 28; --level) {
        rig.follow(level);
        rig.time.advanceBy(100);
    }
    const auto burstEnd = rig.time.now();
    rig.time.advanceBy(MonitorKeeper::kPaceMs * 2);
    const auto times = rig.writeTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0) << "the first value waits for nothing";
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::int64_t(MonitorKeeper::kPaceMs));
    EXPECT_LE(times.size(), std::size_t(burstEnd / MonitorKeeper::kPaceMs + 2));
    EXPECT_EQ(rig.ddc->value(rig.id), 61) << "the last value asked: 156/256 of 100";
    EXPECT_FALSE(rig.pace->running()) << "the pace timer stops once nothing waits";

    // After a quiet spell a single --level goes out at once again.
    const std::size_t before = rig.writes().size();
    rig.time.advanceBy(10'000);
    rig.follow(100);
    EXPECT_EQ(rig.writes().size(), before + 1);
    EXPECT_EQ(rig.writeTimes().back(), rig.time.now());
}

// Until the monitor's value is in, the colours do all the dimming; then the owner is told
// and the monitor takes its share.
TEST(MonitorKeeper, UntilItsValueIsInTheColoursDoItAll) {
    Rig rig(Monitor(80, 100));
    rig.keeper->start();
    EXPECT_DOUBLE_EQ(rig.keeper->follow(64), 0.75) << "answered before the monitor was";
    EXPECT_FALSE(rig.keeper->ready());
    rig.settle();
    EXPECT_TRUE(rig.keeper->ready());
    EXPECT_EQ(rig.changes, 1) << "the owner asks again";
    EXPECT_DOUBLE_EQ(rig.follow(64), 1.0) << "80 x 3/4 = 60, all of it from the monitor";
    EXPECT_EQ(rig.ddc->value(rig.id), 60);
}

// A monitor that fails now and then is asked again at the write's next turn; one that
// fails three calls in a row is left to the colours for the rest of the run, said once.
TEST(MonitorKeeper, ThreeFailuresInARowAndNotFewerLeaveTheMonitorToTheColours) {
    struct Case {
        const char* name;
        std::vector<int> failures;  // runs of failing calls, a call that works between them
        bool leftToColours;
    };
    const Case cases[] = {
        {"one failure", {1}, false},
        {"two failures", {2}, false},
        {"two, an answer, two", {2, 2}, false},
        {"three failures", {3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Monitor(80, 100));
        rig.start();
        int level = 120;
        for (const int run : c.failures) {
            rig.ddc->with(rig.id, [&](StandInMonitor& m) { m.failNext = run; });
            rig.follow(level -= 8);
            rig.time.advanceBy(MonitorKeeper::kPaceMs * (run + 1));
        }
        EXPECT_EQ(rig.keeper->failed(), c.leftToColours);
        if (!c.leftToColours) {
            EXPECT_TRUE(rig.failures.empty());
            EXPECT_EQ(rig.ddc->value(rig.id), rig.keeper->split().backlight) << "the last value got through";
            continue;
        }
        ASSERT_EQ(rig.failures.size(), 1u);
        EXPECT_NE(rig.failures[0].find("DELL U2415 (DP-1) over DDC/CI"), std::string::npos) << rig.failures[0];
        EXPECT_NE(rig.failures[0].find("DDCRC_RETRIES"), std::string::npos) << rig.failures[0];
        EXPECT_EQ(rig.changes, 2) << "ready, then left to the colours";
        // From now on the monitor is not asked anything; the colours give all the light
        // it does not (it stays at its start-up 80).
        const int calls = rig.calls();
        EXPECT_DOUBLE_EQ(rig.follow(64), 0.75);
        rig.keeper->check();
        rig.time.advanceBy(60'000);
        EXPECT_EQ(rig.calls(), calls);
        EXPECT_EQ(rig.failures.size(), 1u);
    }
}

// The monitor's own buttons change it while a level is held: the value stays, the colours
// keep their factor, and the fade goes on from it without a jump.
TEST(MonitorKeeper, APersonsChangeOnTheMonitorIsKept) {
    Rig rig(Monitor(80, 100));
    rig.start();
    rig.follow(64);
    ASSERT_EQ(rig.ddc->value(rig.id), 60);
    const double colours = rig.keeper->colourFactor();
    const std::size_t writes = rig.writes().size();

    rig.ddc->set(rig.id, 75);
    rig.keeper->check();
    rig.settle();
    EXPECT_FALSE(rig.keeper->holding());
    EXPECT_EQ(rig.keeper->colourFactor(), colours);
    rig.follow(64);
    EXPECT_EQ(rig.ddc->value(rig.id), 75) << "the same level leaves it";
    EXPECT_EQ(rig.writes().size(), writes);

    // 75 at level 64 stands for 100 at neutral: the next step follows from there.
    rig.time.advanceBy(30'000);
    rig.follow(32);
    EXPECT_EQ(rig.ddc->value(rig.id), 63);  // 100 x 160/256, rounded up
    rig.keeper->restore();
    rig.settle();
    EXPECT_EQ(rig.ddc->value(rig.id), 100) << "Day gives back the start-up light the person's value stands for";
}

TEST(MonitorKeeper, AtTheEndTheStartupValueComesBackOnlyWhereOursShows) {
    struct Case {
        const char* name;
        std::function<void(StandInDdc&, int)> meanwhile;
        int after;
    };
    const Case cases[] = {
        {"ours shows", [](StandInDdc&, int) {}, 80},
        {"a person's value is kept", [](StandInDdc& ddc, int id) { ddc.set(id, 90); }, 90},
        {"unreadable: given back all the same",
         [](StandInDdc& ddc, int id) { ddc.with(id, [](StandInMonitor& m) { m.refuseReads = true; }); }, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Monitor(80, 100));
        rig.start();
        rig.follow(64);
        c.meanwhile(*rig.ddc, rig.id);
        rig.keeper->restore();
        EXPECT_TRUE(rig.keeper->finish(5s));
        EXPECT_EQ(rig.ddc->value(rig.id), c.after);
        EXPECT_FALSE(rig.keeper->holding());
    }
}

// After Day the person may set another brightness for the day; the next night dims
// from it, read afresh.
TEST(MonitorKeeper, TheNextNightStartsFromTheValueReadAfresh) {
    Rig rig(Monitor(80, 100));
    rig.start();
    rig.follow(64);
    rig.keeper->restore();
    rig.settle();
    ASSERT_EQ(rig.ddc->value(rig.id), 80);
    rig.ddc->set(rig.id, 40);
    EXPECT_DOUBLE_EQ(rig.keeper->follow(64), 0.75) << "the colours, until the new value is in";
    rig.settle();
    rig.follow(64);
    EXPECT_EQ(rig.ddc->value(rig.id), 30);
}

// Waking from sleep: our value goes out once more, a pace later, whatever the monitor
// shows; nothing more.
TEST(MonitorKeeper, AResumeWritesOurValueOnceAPaceLater) {
    Rig rig(Monitor(80, 100));
    rig.start();
    rig.follow(64);
    rig.time.advanceBy(10'000);
    const std::size_t writes = rig.writes().size();
    rig.keeper->resumed();
    EXPECT_EQ(rig.writes().size(), writes);
    rig.time.advanceBy(MonitorKeeper::kPaceMs);
    EXPECT_EQ(rig.writes().size(), writes + 1);
    EXPECT_EQ(rig.writes().back(), 60);
    rig.time.advanceBy(60'000);
    EXPECT_EQ(rig.writes().size(), writes + 1);
}

// The monitor's share in whole per cents of its range, the colours' share exact.
TEST(MonitorKeeper, TheSplitMovesInWholePerCents) {
    struct Case {
        int level;
        double startup;
        std::int64_t floor, max;
        std::int64_t backlight;
    };
    const Case cases[] = {
        {64, 80, 10, 100, 60},     // a 0-100 scale is per cents already
        {1, 255, 26, 255, 131},    // 128.5 asked: 51 % is 130.05, so 131
        {128, 37, 26, 255, 37},    // never above the start-up value while dimming
        {100, 37, 26, 255, 34},    // 32.95 asked: 13 % is 33.15
        {1, 60, 26, 255, 31},      // 30.2 asked: 12 % is 30.6
        {1, 40, 26, 255, 26},      // 20.2 asked, the floor 26 is 10 % already (25.5)
        {1, 40, 27, 255, 29},      // a floor of 27: 11 % is 28.05
        {150, 200, 26, 255, 220},  // brighter than neutral: 217.2 asked, 86 % is 219.3
    };
    for (const auto& c : cases) {
        const LightSplit split = SplitLightInPerCents(c.level, c.startup, c.floor, c.max);
        const double asked = (c.level + 128) / 256.0 * c.startup;
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(asked) + " asked");
        const std::int64_t pc = split.backlight * 100 / c.max;
        const bool wholePerCent = split.backlight == (pc * c.max + 99) / 100;
        EXPECT_TRUE(wholePerCent || split.backlight == std::int64_t(std::ceil(c.startup))) << split.backlight;
        EXPECT_GE(double(split.backlight), asked - 1e-9);
        EXPECT_NEAR(split.colourFactor * double(split.backlight), asked, 1e-9);
        EXPECT_EQ(split.backlight, c.backlight);
    }
}

}  // namespace
}  // namespace duskvane
