/*
 * Tests showing the splash and waiting for it to finish, on virtual time. WaitForSplash calls the
 * pump it is given until Timer1 is off or a stop is requested; the pump moves the scheduler on and
 * usually lets Qt handle its events. Ten seconds thus pass without real waiting, and end times can
 * be compared exactly.
 */
#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>

#include "SplashTestSupport.h"
#include "app/splash/ProgressStrip.h"
#include "app/splash/SplashRun.h"

namespace duskvane {
namespace {

using testing::PaintCounter;
using testing::RecordingTimerFactory;

class SplashRun : public ::testing::Test {
protected:
    // SplashTicks is a global that a new splash does not reset, so without this the count would
    // carry over from one test to the next.
    void SetUp() override { SplashTicks = 0; }

    // One virtual millisecond per batch, then whatever Qt has queued (paints, hides).
    EventPump VirtualPump(std::function<void()> atEachBatch = {}) {
        // The batch is counted first, so atEachBatch sees 1 in the first one. It runs after the
        // timers but before Qt's queued events.
        return [this, atEachBatch] {
            ++batches;
            timers.scheduler.advanceBy(1);
            if (atEachBatch) atEachBatch();
            QCoreApplication::processEvents();
        };
    }

    RecordingTimerFactory timers;
    int batches = 0;
};

TEST_F(SplashRun, ShowsAndPaintsTheSplashThenWaitsExactlyUntilTimer1Fires) {
    bool shownBeforeWaiting = false;
    const std::unique_ptr<TForm2> splash = ShowSplashAndWait({}, timers.factory(), VirtualPump([&] {
        // The splash is returned only after the wait, so during it the window has to be looked up
        // among the top-level widgets.
        if (batches == 1) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (dynamic_cast<TForm2*>(w)) shownBeforeWaiting = w->isVisible();
            }
        }
    }));
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(shownBeforeWaiting);
    EXPECT_EQ(splash->parentWidget(), nullptr);
    EXPECT_TRUE(splash->isVisible()) << "the caller hides it once the main window exists";
    // The strip was full long before; the wait still lasted the whole ten seconds.
    EXPECT_EQ(timers.scheduler.now(), 10000);
    EXPECT_FALSE(splash->Timer1->enabled());
    EXPECT_FALSE(splash->Timer2->enabled());
    EXPECT_EQ(splash->Gauge1->progress(), 600);
}

TEST_F(SplashRun, ShowSplashPaintsBeforeReturning) {
    TForm2 splash(nullptr, timers.factory());
    // Has to be installed before the splash is shown, or the first paint would be missed.
    PaintCounter paints(&splash);
    ShowSplash(splash);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_GE(paints.count, 1);
    EXPECT_EQ(timers.scheduler.now(), 0);
}

// Whatever happens to the window during the wait, only Timer1 ends it.
TEST_F(SplashRun, HidingOrClosingTheSplashDoesNotEndTheWait) {
    const std::pair<const char*, std::function<void(TForm2&)>> actions[] = {
        {"hide", [](TForm2& s) { s.hide(); }},
        {"close", [](TForm2& s) { s.close(); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // Each action needs a scheduler of its own that starts at 0. VirtualPump moves the
        // fixture's clock, so the pump is written out here.
        RecordingTimerFactory local;
        TForm2 splash(nullptr, local.factory());
        ShowSplash(splash);
        const bool finished = WaitForSplash(splash, {}, [&] {
            local.scheduler.advanceBy(1);
            if (local.scheduler.now() == 3000) action(splash);
            QCoreApplication::processEvents();
        });
        EXPECT_TRUE(finished);
        EXPECT_EQ(local.scheduler.now(), 10000);
        EXPECT_FALSE(splash.isVisible());
    }
}

TEST_F(SplashRun, AStopRequestCutsTheWaitShortAndLeavesTimer1On) {
    TForm2 splash(nullptr, timers.factory());
    ShowSplash(splash);
    const bool finished =
        WaitForSplash(splash, [&] { return timers.scheduler.now() >= 3000; }, VirtualPump());
    EXPECT_FALSE(finished);
    EXPECT_EQ(timers.scheduler.now(), 3000);
    EXPECT_TRUE(splash.Timer1->enabled());
}

TEST_F(SplashRun, Timer1IsTestedBeforeTheFirstBatch) {
    TForm2 splash(nullptr, timers.factory());
    // Turns Timer1 off directly, without any time passing.
    splash.Timer1Timer();
    EXPECT_TRUE(WaitForSplash(splash, {}, VirtualPump()));
    EXPECT_EQ(batches, 0);
}

TEST_F(SplashRun, AStopRequestedInTheBatchWhereTimer1FiresCountsAsFinished) {
    TForm2 splash(nullptr, timers.factory());
    // The stop is requested from the start, and one batch jumps to the moment Timer1 fires. The
    // result is true only if Timer1 is tested before the stop request.
    EXPECT_TRUE(WaitForSplash(splash, [] { return true; }, [&] { timers.scheduler.advanceTo(10000); }));
}

}  // namespace
}  // namespace duskvane
