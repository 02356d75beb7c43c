// A monitor that takes 5 s to answer each call, with the program's own event loop and
// timers: the window's thread never waits for it, and its answers come back as events.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <memory>

#include "EdidBlob.h"
#include "StandInDdc.h"
#include "VirtualTime.h"
#include "engine/ddc/DdcBacklightWriter.h"
#include "engine/ddc/MonitorDiscovery.h"
#include "engine/ddc/MonitorKeeper.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using testing::StandInDdc;
using testing::StandInMonitor;

// Runs the event loop until `done` or `ms` have passed; true when done.
bool RunEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(SlowMonitor, NeverHoldsUpTheWindowAndAnswersAsEvents) {
    auto ddc = std::make_shared<StandInDdc>();
    StandInMonitor slow;
    slow.display.edid = testing::EdidBlob({"GSM", 0x5B7F, 0, "LG ULTRAFINE", "904NTQD1A123"});
    slow.value = 80;
    slow.delay = 5s;
    const int id = ddc->add(slow).display.id;
    const DdcDisplay display = ddc->with(id, [](StandInMonitor& m) { return m.display; });
    MonitorIdentity identity;
    identity.edid = ParseEdid(display.edid);
    identity.connector = "HDMI-A-1";

    // The pace timer is virtual: only the window's own timer and the monitor are real.
    testing::VirtualTimerScheduler time;
    auto pace = time.makeTimer(0, false);
    MonitorKeeper keeper(std::make_unique<DdcBacklightWriter>(ddc, display, identity), *pace);
    int changes = 0;
    keeper.setOnChange([&] { ++changes; });

    int ticks = 0;
    QTimer windowTick;
    windowTick.setInterval(20);
    QObject::connect(&windowTick, &QTimer::timeout, [&] { ++ticks; });
    windowTick.start();

    QElapsedTimer calls;
    calls.start();
    keeper.start();
    EXPECT_DOUBLE_EQ(keeper.follow(64), 0.75) << "the colours, while the monitor is silent";
    keeper.check();
    keeper.follow(32);
    EXPECT_LT(calls.elapsed(), 200) << "the owner's calls return at once";

    // Half a second of the window's life while the monitor has not answered.
    RunEventsUntil([] { return false; }, 500);
    EXPECT_GE(ticks, 15) << "the window's timer kept ticking";
    EXPECT_FALSE(keeper.ready());
    EXPECT_EQ(ddc->callsInProgress(), 1);

    // The monitor answers at last: its value comes in as an event, the owner is told,
    // and the level asked meanwhile is written.
    ddc->release();
    ASSERT_TRUE(RunEventsUntil([&] { return keeper.ready(); }, 5000));
    EXPECT_EQ(changes, 1);
    keeper.follow(32);
    ASSERT_TRUE(RunEventsUntil([&] { return ddc->value(id) == 50; }, 5000)) << "80 x 160/256";
    EXPECT_EQ(ddc->writes(id), std::vector<int>{50});
}

// Finding the monitors takes seconds (every bus is probed): the choice comes back as an
// event too, while the window goes on.
TEST(SlowMonitor, TheSearchForMonitorsRunsBesideTheWindow) {
    std::atomic<bool> release{false};
    bool delivered = false;
    MonitorDiscovery discovery(
        [&](MonitorChoice choice) {
            delivered = true;
            EXPECT_EQ(choice.whyNone, "no monitor answers DDC/CI");
        },
        [&] {
            while (!release) std::this_thread::sleep_for(5ms);
            return MonitorChoice{{}, {}, "no monitor answers DDC/CI"};
        });
    int ticks = 0;
    QTimer windowTick;
    windowTick.setInterval(20);
    QObject::connect(&windowTick, &QTimer::timeout, [&] { ++ticks; });
    windowTick.start();
    RunEventsUntil([] { return false; }, 300);
    EXPECT_GE(ticks, 8);
    EXPECT_FALSE(delivered);
    release = true;
    EXPECT_TRUE(RunEventsUntil([&] { return delivered; }, 5000));
    EXPECT_TRUE(discovery.delivered());
}

}  // namespace
}  // namespace duskvane
