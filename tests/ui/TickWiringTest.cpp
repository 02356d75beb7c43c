#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>

#include <gtest/gtest.h>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;

TEST(WindowTick, AnIdleWindowWakesOnlyAtTheTurnOfEachMinute) {
    FormRig rig(12, 0);
    rig.open();
    rig.time.advanceBy(1);
    int wakes = 0;
    rig.time.afterEachTick = [&] { ++wakes; };
    rig.time.advanceBy(10 * kMinute);
    EXPECT_EQ(wakes, 10);
    EXPECT_EQ(rig.form->BrightnessIn->title(), "Brightness volume - 128");
}

TEST(WindowTick, CaptionsTitleAndModeFollowTheWidgetsAtOnce) {
    FormRig rig(12, 0);
    TForm1& f = rig.open();
    rig.time.advanceBy(1);
    f.BrightVol->SetProgress(77);
    f.Min_B->SetProgress(12);
    f.UBHour->SetText(QStringLiteral("07"));
    rig.time.advanceBy(1);
    EXPECT_EQ(f.BrightnessIn->title(), "Brightness volume - 77");
    EXPECT_EQ(f.windowTitle(), "Brightness volume - 77");
    EXPECT_EQ(f.MinMaxB->title(), "Min bright  (0-127) - 12");
    EXPECT_EQ(f.UB->title(), "Start up brightness 07:30");

    // Automatic mode with equal times is switched off as soon as the texts meet.
    f.CheckBox1->click();
    ASSERT_TRUE(f.CheckBox1->isChecked());
    f.UBHour->SetText(QStringLiteral("21"));
    rig.time.advanceBy(1);
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.CheckBox1->text(), "H");
}

TEST(WindowTick, TheFadeStartsAtTheTurnOfItsMinute) {
    FormRig rig(21, 29);
    TForm1& f = rig.open(
        "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    rig.time.advanceBy(kMinute - 1);
    EXPECT_FALSE(f.TimerDB->enabled());
    rig.time.advanceBy(1);
    EXPECT_TRUE(f.TimerDB->enabled());
    rig.time.advanceBy(28 * 1000 + 1);
    EXPECT_EQ(rig.level(), 127);
    EXPECT_EQ(f.windowTitle(), "Brightness volume - 127");
}

}  // namespace
}  // namespace duskvane::testing
