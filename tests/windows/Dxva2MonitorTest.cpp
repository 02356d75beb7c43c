// External monitors' own brightness through Windows' monitor configuration API (dxva2),
// with stand-in calls for monitors that answer; and under wine, whose calls are stubs,
// the colours doing all the dimming.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "VirtualTime.h"
#include "engine/backlight/BacklightKeeper.h"
#include "engine/ddc/Dxva2BacklightWriter.h"
#include "engine/ddc/MonitorChoice.h"
#include "engine/ddc/MonitorKeeper.h"
#include "engine/gamma/MemoryGammaBackend.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;

// What one physical monitor holds, and what it was asked.
struct Physical {
    std::string device;
    std::string description;
    int minimum = 0, current = 70, maximum = 100;
    bool answers = true;
    std::vector<int> sets;
};

// The monitor configuration calls answered by the test's monitors. Only one keeper's
// thread asks at a time in these tests, and the test looks after it is done.
class StandInMonitorConfig final : public MonitorConfigCalls {
public:
    explicit StandInMonitorConfig(std::vector<Physical> monitors) : monitors_(std::move(monitors)) {}
    std::vector<PhysicalMonitor> monitors(std::string*) override {
        std::vector<PhysicalMonitor> found;
        std::map<std::string, int> perDevice;
        for (std::size_t i = 0; i < monitors_.size(); ++i)
            found.push_back({int(i), monitors_[i].device, perDevice[monitors_[i].device]++, monitors_[i].description});
        return found;
    }
    std::optional<MonitorBrightness> brightness(int monitor, std::string* why) override {
        const Physical& m = monitors_.at(std::size_t(monitor));
        if (!m.answers) {
            *why = "GetMonitorBrightness failed (error 31)";
            return std::nullopt;
        }
        return MonitorBrightness{m.minimum, m.current, m.maximum};
    }
    bool setBrightness(int monitor, int value, std::string* why) override {
        Physical& m = monitors_.at(std::size_t(monitor));
        if (!m.answers) {
            *why = "SetMonitorBrightness failed (error 31)";
            return false;
        }
        m.sets.push_back(value);
        m.current = value;
        return true;
    }
    Physical& at(std::size_t i) { return monitors_.at(i); }

private:
    std::vector<Physical> monitors_;
};

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// GetMonitorBrightness's scale, minimum to maximum, becomes the writer's 0..range.
TEST(Dxva2Monitor, MapsTheMonitorsOwnScale) {
    auto calls = std::make_shared<StandInMonitorConfig>(
        std::vector<Physical>{{"\\\\.\\DISPLAY2", "DELL U2415(DisplayPort)", 10, 60, 110, true, {}}});
    const PhysicalMonitor monitor = calls->monitors(nullptr).at(0);
    Dxva2BacklightWriter writer(calls, monitor);
    EXPECT_EQ(writer.key(), "dxva2:\\\\.\\DISPLAY2#0");
    EXPECT_EQ(writer.name(), "DELL U2415(DisplayPort) (\\\\.\\DISPLAY2) over DDC/CI");
    EXPECT_FALSE(writer.builtIn());
    EXPECT_EQ(writer.read(), (BacklightValue{50, 100}));
    ASSERT_TRUE(writer.write(25)) << writer.why();
    EXPECT_EQ(calls->at(0).sets, std::vector<int>{35});
    EXPECT_EQ(writer.read(), (BacklightValue{25, 100}));
}

// The monitors that answer are driven, each known by its display device as GDI knows the
// output; one that does not answer is named with the reason; a record's key finds the
// same monitor again.
TEST(Dxva2Monitor, ChoosesTheMonitorsThatAnswerAndFindsTheirOutputs) {
    auto calls = std::make_shared<StandInMonitorConfig>(std::vector<Physical>{
        {"\\\\.\\DISPLAY1", "Generic PnP Monitor", 0, 70, 100, true, {}},
        {"\\\\.\\DISPLAY2", "Generic Non-PnP Monitor", 0, 0, 0, false, {}},
        {"\\\\.\\DISPLAY3", "DELL U2415(DisplayPort)", 0, 40, 100, true, {}}});
    const MonitorChoice choice = ChooseDxva2Monitors(calls);
    ASSERT_EQ(choice.monitors.size(), 2u);
    EXPECT_TRUE(choice.whyNone.empty());
    ASSERT_EQ(choice.passedOver.size(), 1u);
    EXPECT_EQ(choice.passedOver[0],
              "Generic Non-PnP Monitor (\\\\.\\DISPLAY2) over DDC/CI: GetMonitorBrightness failed (error 31)");

    std::vector<MemoryGammaBackend::Output> outputs(3);
    for (std::size_t i = 0; i < 3; ++i) {
        outputs[i].ramp = ResampleToSize(NeutralRamp(), 256);
        outputs[i].key = 100 + i;
        outputs[i].monitors = {MonitorIdentity{"\\\\.\\DISPLAY" + std::to_string(3 - i), std::nullopt, "", "", ""}};
    }
    MemoryGammaBackend gdi(outputs);
    std::vector<MonitorIdentity> identities;
    for (const auto& monitor : choice.monitors) identities.push_back(monitor.identity);
    EXPECT_EQ(OutputsShowing(identities, gdi), (std::vector<std::optional<std::uint64_t>>{102, 100}));

    std::string why;
    auto again = OpenDxva2MonitorWriter(calls, "dxva2:\\\\.\\DISPLAY3#0", &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->read(), (BacklightValue{40, 100}));
    EXPECT_FALSE(OpenDxva2MonitorWriter(calls, "dxva2:\\\\.\\DISPLAY9#0", &why));
    EXPECT_TRUE(IsMonitorBacklightKey("dxva2:\\\\.\\DISPLAY3#0"));
    EXPECT_FALSE(IsMonitorBacklightKey("wmi"));
}

// Night through a keeper on the monitor's own thread, and Day giving 70 back.
TEST(Dxva2Monitor, AKeeperDimsTheMonitorAndGivesItBack) {
    auto calls = std::make_shared<StandInMonitorConfig>(
        std::vector<Physical>{{"\\\\.\\DISPLAY1", "Generic PnP Monitor", 0, 70, 100, true, {}}});
    testing::VirtualTimerScheduler time;
    auto pace = time.makeTimer(0, false);
    MonitorKeeper keeper(std::make_unique<Dxva2BacklightWriter>(calls, calls->monitors(nullptr).at(0)), *pace,
                         kDefaultFloorPercent, CallThread::Delivery::Collected);
    keeper.start();
    ASSERT_TRUE(keeper.finish(5s));
    const double colours = keeper.follow(1);
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(calls->at(0).sets, std::vector<int>{36});  // 129/256 x 70, rounded up
    EXPECT_NEAR(colours * 36, 129.0 / 256 * 70, 1e-9);
    keeper.restore();
    ASSERT_TRUE(keeper.finish(5s));
    EXPECT_EQ(calls->at(0).current, 70);
}

TEST(Dxva2Monitor, UnderWineTheColoursDoTheDimming) {
    if (!UnderWine()) GTEST_SKIP() << "a real Windows may have a monitor that answers";
    const MonitorChoice choice = ChooseMonitorBacklights();
    EXPECT_TRUE(choice.monitors.empty());
    EXPECT_FALSE(choice.whyNone.empty());
    std::string why;
    const auto writer = OpenMonitorBacklightWriter("dxva2:\\\\.\\DISPLAY1#0", &why);
    if (writer) {
        EXPECT_FALSE(writer->read()) << "wine's GetMonitorBrightness is a stub; " << choice.whyNone;
    }
}

}  // namespace
}  // namespace duskvane
