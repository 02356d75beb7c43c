#include <gtest/gtest.h>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

struct Editors : ::testing::Test {
    EngineRig rig{12, 0, 0};
    void SetUp() override { rig.create(); }

    // Holds a button for `ms` of virtual time, then releases it.
    void hold(void (BrightnessEngine::*press)(), std::int64_t ms) {
        (rig.engine.*press)();
        rig.time.advanceBy(ms);
        rig.engine.Button1MouseUp();
    }
};

TEST_F(Editors, APressReleasedBeforeTheFirstTickChangesNothing) {
    hold(&BrightnessEngine::Button2MouseDown, 99);
    EXPECT_EQ(rig.DBHour.progress(), 21);
    EXPECT_EQ(rig.engine.EditAction, 1);
    EXPECT_FALSE(rig.TimerMinBright->enabled());
    EXPECT_EQ(rig.TimerMinBright->interval(), 50u);
}

TEST_F(Editors, EachButtonStepsItsOwnValueAtItsOwnRate) {
    struct Case {
        void (BrightnessEngine::*press)();
        FakeGauge EngineRig::*gauge;
        int expected;  // after 300 ms from the defaults 21, 30, 6, 30, 0, 128
        const char* text;
    };
    const Case cases[] = {
        {&BrightnessEngine::Button2MouseDown, &EngineRig::DBHour, 23, "23"},     // 100 ms, clamps at 23
        {&BrightnessEngine::Button1MouseDown, &EngineRig::DBHour, 18, "18"},
        {&BrightnessEngine::Button3MouseDown, &EngineRig::DBMinute, 36, "36"},   // 50 ms
        {&BrightnessEngine::Button4MouseDown, &EngineRig::DBMinute, 24, "24"},
        {&BrightnessEngine::Button7MouseDown, &EngineRig::UBHour, 9, "09"},
        {&BrightnessEngine::Button5MouseDown, &EngineRig::UBHour, 3, "03"},
        {&BrightnessEngine::Button8MouseDown, &EngineRig::UBMinute, 36, "36"},
        {&BrightnessEngine::Button6MouseDown, &EngineRig::UBMinute, 24, "24"},
        {&BrightnessEngine::Button10MouseDown, &EngineRig::Min_B, 15, "15"},    // 20 ms
        {&BrightnessEngine::Button9MouseDown, &EngineRig::Min_B, 0, "00"},      // 30 ms, at its bound
        {&BrightnessEngine::Button12MouseDown, &EngineRig::BrightVol, 138, "138"},
        {&BrightnessEngine::Button11MouseDown, &EngineRig::BrightVol, 118, "118"},
    };
    for (const Case& c : cases) {
        EngineRig fresh(12, 0, 0);
        fresh.create();
        FakeGauge& gauge = fresh.*c.gauge;
        (fresh.engine.*c.press)();
        fresh.time.advanceBy(300);
        fresh.engine.Button1MouseUp();
        EXPECT_EQ(gauge.progress(), c.expected) << c.text;
        EXPECT_EQ(gauge.text(), c.text);
    }
}

TEST_F(Editors, LevelStepsReachTheScreenEvenAtTheBound) {
    rig.BrightVol.setProgress(149);
    const int writes = rig.backend->writeCount();
    hold(&BrightnessEngine::Button12MouseDown, 90);
    EXPECT_EQ(rig.BrightVol.progress(), 150);
    EXPECT_EQ(rig.engine.CurrentLevel, 150);
    EXPECT_EQ(rig.backend->writeCount() - writes, 3);
    EXPECT_EQ(rig.screen().red[1], 150 + 128);
}

TEST_F(Editors, TheMinimumStaysBelowTheLevel) {
    // Level down onto the minimum pushes the minimum one lower; at level 1 it is 0.
    rig.Min_B.setProgress(99);
    rig.BrightVol.setProgress(100);
    hold(&BrightnessEngine::Button11MouseDown, 30);
    EXPECT_EQ(rig.BrightVol.progress(), 99);
    EXPECT_EQ(rig.Min_B.progress(), 98);
    hold(&BrightnessEngine::Button11MouseDown, 30 * 200);
    EXPECT_EQ(rig.BrightVol.progress(), 1);
    EXPECT_EQ(rig.Min_B.progress(), 0);

    // Minimum up into the level is taken back in the same tick.
    rig.BrightVol.setProgress(40);
    rig.Min_B.setProgress(38);
    hold(&BrightnessEngine::Button10MouseDown, 20 * 10);
    EXPECT_EQ(rig.Min_B.progress(), 39);
    EXPECT_EQ(rig.Min_B.text(), "40") << "the coupling changes the number only";
}

TEST_F(Editors, AMinimumAboveTheLevelJumpsPastIt) {
    rig.BrightVol.setProgress(40);
    rig.Min_B.setProgress(41);
    hold(&BrightnessEngine::Button9MouseDown, 30);
    EXPECT_EQ(rig.Min_B.progress(), 39);
}

TEST_F(Editors, AnyEditorPadsEveryOneCharacterText) {
    rig.DBHour.setText("7");
    rig.UBMinute.setText("5");
    hold(&BrightnessEngine::Button10MouseDown, 20);
    EXPECT_EQ(rig.DBHour.text(), "07");
    EXPECT_EQ(rig.UBMinute.text(), "05");
    EXPECT_EQ(rig.downText(), "07:30");
}

TEST_F(Editors, MinutesRepeatAt50msAfterAnHourButton) {
    hold(&BrightnessEngine::Button2MouseDown, 100);
    EXPECT_EQ(rig.TimerMinBright->interval(), 50u);
    hold(&BrightnessEngine::Button3MouseDown, 100);
    EXPECT_EQ(rig.DBMinute.progress(), 32);
}

TEST_F(Editors, APressWhileRepeatingTakesOverTheRepeat) {
    rig.engine.Button12MouseDown();
    rig.time.advanceBy(30);
    rig.engine.Button2MouseDown();  // interval changes to 100 ms: restarts the period
    rig.time.advanceBy(99);
    EXPECT_EQ(rig.BrightVol.progress(), 129);
    EXPECT_EQ(rig.DBHour.progress(), 21);
    rig.time.advanceBy(1);
    rig.engine.Button1MouseUp();
    EXPECT_EQ(rig.DBHour.progress(), 22);
}

}  // namespace
}  // namespace duskvane::testing
