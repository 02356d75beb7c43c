#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>

#include <gtest/gtest.h>

#include "FormRig.h"
#include "engine/schedule/SunSchedule.h"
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

// Following the sun, a resume takes the new day's times before it looks for a missed
// minute: woken on the 11th a minute after the 10th's sunset but before the 11th's, the
// window does not fade down until the 11th's sunset.
TEST(WindowTick, AResumeComparesTheNewDaysSunTimes) {
    FormRig rig(12, 0);
    rig.clock.setDate({2026, 3, 10});
    rig.clock.setZone("Europe/Oslo", 3600);
    TForm1& f = rig.open(
        "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=1\r\n"
        "[SunSchedule]\r\nFollowSun=1\r\n");
    rig.time.advanceBy(kMinute);
    SunScheduleSettings sun;
    sun.followSun = true;
    const auto oslo = [](std::int64_t) { return 3600; };
    const SunDay tenth = ComputeSunDay(sun, {2026, 3, 10}, "Europe/Oslo", oslo);
    const SunDay eleventh = ComputeSunDay(sun, {2026, 3, 11}, "Europe/Oslo", oslo);
    ASSERT_GT(*eleventh.down, *tenth.down + 1);
    EXPECT_EQ(f.DB->title().toStdString(), "Start down brightness " + MinuteOfDayText(*tenth.down));

    const std::int64_t wake = 24 * 60 + *tenth.down + 1;  // minutes from the 10th's midnight
    rig.clock.jumpSilentlyBy((wake - 12 * 60 - 1) * kMinute);
    f.ResumedOrClockSet();
    EXPECT_FALSE(f.TimerDB->enabled()) << "the 10th's sunset counted on the 11th";
    rig.time.advanceBy(1);
    EXPECT_EQ(f.DB->title().toStdString(), "Start down brightness " + MinuteOfDayText(*eleventh.down));
    rig.time.advanceBy((*eleventh.down - *tenth.down - 1) * kMinute - 1000);
    EXPECT_FALSE(f.TimerDB->enabled());
    rig.time.advanceBy(1000);
    EXPECT_TRUE(f.TimerDB->enabled());
}

}  // namespace
}  // namespace duskvane::testing
