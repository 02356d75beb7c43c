// A copy killed while a monitor was dim: the crash record keeps the monitor's start-up
// brightness beside the backlight's, and the next start or --reset gives it back, unless
// a person set the monitor since.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "EdidBlob.h"
#include "FakeSysfs.h"
#include "StandInDdc.h"
#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/backlight/BacklightKeeper.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/ddc/DdcBacklightWriter.h"
#include "engine/ddc/MonitorChoice.h"
#include "engine/ddc/MonitorKeeper.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using testing::StandInDdc;
using testing::StandInMonitor;

class MonitorCrashTest : public ::testing::Test {
protected:
    MonitorCrashTest() {
        sysfs.addConnector("DP-1", 7, true);
        std::ofstream(valueFile) << 80;
    }

    // The library as a fresh process finds it: the monitor keeps its value in a file.
    std::shared_ptr<StandInDdc> library() {
        auto ddc = std::make_shared<StandInDdc>();
        StandInMonitor monitor;
        monitor.display.i2cBus = 7;
        monitor.display.edid = testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"});
        monitor.display.model = "DELL U2415";
        monitor.valueFile = valueFile;
        ddc->add(monitor);
        return ddc;
    }
    std::unique_ptr<BacklightWriter> monitorWriter(const std::shared_ptr<StandInDdc>& ddc) {
        auto choice = ChooseDdcMonitors(ddc, {}, sysfs.root());
        EXPECT_EQ(choice.monitors.size(), 1u);
        return std::move(choice.monitors.at(0).writer);
    }
    int shown() {
        int value = -1;
        std::ifstream(valueFile) >> value;
        return value;
    }

    // A child process dims the monitor to level 1 through a keeper keeping its record
    // (beside a panel's entry), then is killed as a crash kills.
    void crashWhileDimmed() {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::VirtualTimerScheduler time;
            auto pace = time.makeTimer(0, false);
            BacklightRecordFile record(recordFile, ":0.0");
            record.keep({"logind:intel_backlight", 800, 1000, {404}});
            MonitorKeeper keeper(monitorWriter(library()), *pace, kDefaultFloorPercent, CallThread::Delivery::Collected);
            time.afterEachTick = [&] { keeper.finish(5s); };
            keeper.keepRecord(&record);
            keeper.start();
            keeper.finish(5s);
            for (int level = 128; level >= 1; level -= 8) {
                keeper.follow(level);
                keeper.finish(5s);
                time.advanceBy(MonitorKeeper::kPaceMs);
            }
            keeper.follow(1);
            keeper.finish(5s);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_EQ(shown(), 41) << "129/256 x 80, rounded up";
        ASSERT_TRUE(std::filesystem::exists(recordFile));
    }

    testing::FakeSysfs sysfs;
    testing::TempDir runtime;
    std::filesystem::path valueFile = runtime.path() / "monitor-value";
    std::filesystem::path recordFile = runtime.path() / "backlight-_0.0.rec";
    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> pace = time.makeTimer(0, false);
};

TEST_F(MonitorCrashTest, TheNextStartGivesThePreCrashValueBack) {
    crashWhileDimmed();
    BacklightRecordFile record(recordFile, ":0.0");
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->backlights.size(), 2u) << "the panel's entry and the monitor's";

    MonitorKeeper keeper(monitorWriter(library()), *pace, kDefaultFloorPercent, CallThread::Delivery::Collected);
    keeper.keepRecord(&record);
    keeper.start(left);
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(keeper.startupValue(), 80);
    EXPECT_TRUE(keeper.holding());
    keeper.follow(64);
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(shown(), 60);
    keeper.restore();
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(shown(), 80);
    EXPECT_FALSE(std::filesystem::exists(recordFile)) << "nothing left to give back";
}

TEST_F(MonitorCrashTest, ResetGivesThePreCrashValueBack) {
    crashWhileDimmed();
    BacklightRecordFile record(recordFile, ":0.0");
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    const RecordedBacklight* entry = nullptr;
    for (const auto& backlight : left->backlights)
        if (IsMonitorBacklightKey(backlight.writer)) entry = &backlight;
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->writer, "ddc:DEL:0xa0c7:7MT0167B2YNL");
    std::string why;
    auto writer = OpenDdcMonitorWriter(library(), entry->writer, sysfs.root(), &why);
    ASSERT_TRUE(writer) << why;
    EXPECT_EQ(RestoreLeftBehind(*writer, *entry), LeftBehindOutcome::Restored);
    EXPECT_EQ(shown(), 80);
}

TEST_F(MonitorCrashTest, AValueSetOnTheMonitorAfterTheCrashIsThePersons) {
    crashWhileDimmed();
    std::ofstream(valueFile, std::ios::trunc) << 55;
    BacklightRecordFile record(recordFile, ":0.0");
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    MonitorKeeper keeper(monitorWriter(library()), *pace, kDefaultFloorPercent, CallThread::Delivery::Collected);
    keeper.keepRecord(&record);
    keeper.start(left);
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(keeper.startupValue(), 55);
    EXPECT_FALSE(keeper.holding());
    keeper.restore();
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(shown(), 55);
}

}  // namespace
}  // namespace duskvane
