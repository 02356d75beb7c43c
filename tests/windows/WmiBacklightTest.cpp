// The laptop panel's backlight through WMI, with stand-in calls for WMI's brightness
// classes; and under wine, which has none, the colours doing all the dimming.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <vector>

#include "VirtualTime.h"
#include "engine/backlight/BacklightChoice.h"
#include "engine/backlight/BacklightKeeper.h"
#include "engine/backlight/WmiBacklightWriter.h"

namespace duskvane {
namespace {

// What WMI's classes would hold, and what they were asked. Windows rounds a value to the
// panel's own levels (WmiMonitorBrightness.Level): `levelStep` per cent apart here.
struct WmiPanel {
    int percent = 70;
    int levelStep = 1;
    bool refuse = false;
    std::vector<int> sets;
};

class StandInWmi final : public WmiBrightnessCalls {
public:
    explicit StandInWmi(WmiPanel& panel) : panel_(panel) {}
    std::optional<int> currentBrightness(std::string* why) override {
        if (panel_.refuse) {
            *why = "WMI's query for the panel failed (0x80041003)";
            return std::nullopt;
        }
        return panel_.percent;
    }
    bool setBrightness(int percent, std::string* why) override {
        if (panel_.refuse) {
            *why = "WmiSetBrightness failed (0x80041003)";
            return false;
        }
        panel_.sets.push_back(percent);
        panel_.percent = percent - percent % panel_.levelStep;
        return true;
    }

private:
    WmiPanel& panel_;
};

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST(WmiBacklight, ReadsAndWritesPerCents) {
    WmiPanel panel;
    WmiBacklightWriter writer(std::make_unique<StandInWmi>(panel));
    EXPECT_EQ(writer.key(), "wmi");
    EXPECT_EQ(writer.read(), (BacklightValue{70, 100}));
    ASSERT_TRUE(writer.write(35));
    EXPECT_EQ(panel.sets, std::vector<int>{35});
    EXPECT_EQ(writer.read(), (BacklightValue{35, 100}));
}

// Night on a panel with 10 % levels: the backlight at its level, the colours taking what
// the rounding left, nothing taken for a person's change; Day gives 70 % back.
TEST(WmiBacklight, AKeeperDimsThePanelAndGivesItBack) {
    WmiPanel panel;
    panel.levelStep = 10;
    testing::VirtualTimerScheduler time;
    auto pace = time.makeTimer(0, false);
    BacklightKeeper keeper(std::make_unique<WmiBacklightWriter>(std::make_unique<StandInWmi>(panel)), *pace);
    ASSERT_TRUE(keeper.start());
    const double colours = keeper.follow(1);
    EXPECT_EQ(panel.sets, std::vector<int>{36});  // 129/256 x 70, rounded up
    EXPECT_NEAR(colours * 36, 129.0 / 256 * 70, 1e-9);
    EXPECT_EQ(panel.percent, 30);
    EXPECT_FALSE(keeper.check()) << "Windows' rounding is no person's change";
    ASSERT_TRUE(keeper.restore());
    EXPECT_EQ(panel.percent, 70);
}

TEST(WmiBacklight, ARefusingPanelLeavesTheDimmingToTheColours) {
    WmiPanel panel;
    testing::VirtualTimerScheduler time;
    auto pace = time.makeTimer(0, false);
    BacklightKeeper keeper(std::make_unique<WmiBacklightWriter>(std::make_unique<StandInWmi>(panel)), *pace);
    std::vector<std::string> failures;
    keeper.setOnFailure([&](const std::string& message) { failures.push_back(message); });
    ASSERT_TRUE(keeper.start());
    panel.refuse = true;
    EXPECT_DOUBLE_EQ(keeper.follow(0), 0.5);
    EXPECT_DOUBLE_EQ(keeper.follow(64), 0.75);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("WmiSetBrightness"), std::string::npos) << failures[0];
}

TEST(WmiBacklight, UnderWineTheColoursDoTheDimming) {
    if (!UnderWine()) GTEST_SKIP() << "a real Windows may have a panel WMI can dim";
    const BacklightChoice choice = ChooseBacklightWriters();
    EXPECT_TRUE(choice.writers.empty());
    EXPECT_FALSE(choice.whyNone().empty());
    std::string why;
    EXPECT_FALSE(OpenBacklightWriter("wmi", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace duskvane
