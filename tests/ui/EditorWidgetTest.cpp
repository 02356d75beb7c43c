#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"

namespace duskvane::testing {
namespace {

// Mouse events go through the top-level window, as the window system delivers them,
// so Qt's pointer grab decides which widget gets the release.
struct HeldButtons : ::testing::Test {
    FormRig rig;
    TForm1* f = nullptr;
    void SetUp() override { f = &rig.openShown(); }

    QPoint centreOf(QWidget* w) const { return w->mapTo(f, w->rect().center()); }
    void press(QWidget* button, Qt::MouseButton which = Qt::LeftButton) {
        QTest::mousePress(f->windowHandle(), which, Qt::NoModifier, centreOf(button));
    }
    void release(QPoint at, Qt::MouseButton which = Qt::LeftButton) {
        QTest::mouseRelease(f->windowHandle(), which, Qt::NoModifier, at);
    }
    void hold(QWidget* button, std::int64_t ms, Qt::MouseButton which = Qt::LeftButton) {
        press(button, which);
        rig.time.advanceBy(ms);
        release(centreOf(button), which);
    }
};

TEST_F(HeldButtons, AShortPressChangesNothing) {
    hold(f->Button12, 29);
    EXPECT_EQ(f->BrightVol->Progress(), 128);
    EXPECT_FALSE(f->TimerMinBright->enabled());
}

TEST_F(HeldButtons, HoldingTheLevelButtonsStepsTheScreen) {
    hold(f->Button12, 90);
    EXPECT_EQ(f->BrightVol->Progress(), 131);
    EXPECT_EQ(f->BrightVol->Text(), "131");
    EXPECT_EQ(rig.level(), 131);
    hold(f->Button11, 300, Qt::RightButton);
    EXPECT_EQ(f->BrightVol->Progress(), 121) << "any mouse button holds";
    EXPECT_EQ(f->engine().CurrentLevel, 121);
}

TEST_F(HeldButtons, HoursStopAtTheirBounds) {
    hold(f->Button2, 100 * 10);
    EXPECT_EQ(f->DBHour->Progress(), 23);
    EXPECT_EQ(f->DBHour->Text(), "23");
    hold(f->Button5, 100 * 10);
    EXPECT_EQ(f->UBHour->Progress(), 0);
    EXPECT_EQ(f->UBHour->Text(), "00");
}

TEST_F(HeldButtons, AReleaseOutsideTheButtonStillStopsTheRepeat) {
    press(f->Button3);
    rig.time.advanceBy(100);
    release(QPoint(400, 5));  // over the window's corner, far from the button
    rig.time.advanceBy(1000);
    EXPECT_EQ(f->DBMinute->Progress(), 32);
    EXPECT_FALSE(f->TimerMinBright->enabled());
}

TEST_F(HeldButtons, TheKeyboardChangesNothing) {
    f->Button12->setFocus();
    QTest::keyClick(f->Button12, Qt::Key_Space);
    QTest::keyPress(f->Button12, Qt::Key_Space);
    rig.time.advanceBy(1000);
    QTest::keyRelease(f->Button12, Qt::Key_Space);
    EXPECT_EQ(f->BrightVol->Progress(), 128);
    EXPECT_EQ(f->engine().EditAction, 0);
}

TEST_F(HeldButtons, TheMinimumNeverMeetsTheLevel) {
    hold(f->Button11, 30 * 127);  // level 128 -> 1
    EXPECT_EQ(f->BrightVol->Progress(), 1);
    EXPECT_EQ(f->Min_B->Progress(), 0);
    hold(f->Button12, 30 * 20);
    hold(f->Button10, 20 * 50);
    EXPECT_EQ(f->Min_B->Progress(), f->BrightVol->Progress() - 1);
}

TEST_F(HeldButtons, AutomaticModeLocksTheEditors) {
    f->CheckBox1->click();
    hold(f->Button12, 300);
    EXPECT_EQ(f->BrightVol->Progress(), 128);
}

}  // namespace
}  // namespace duskvane::testing

namespace duskvane::testing {
namespace {

TEST_F(HeldButtons, ARightButtonReleasedOutsideStillStops) {
    press(f->Button8, Qt::RightButton);
    rig.time.advanceBy(50);
    release(QPoint(400, 5), Qt::RightButton);
    rig.time.advanceBy(1000);
    EXPECT_EQ(f->UBMinute->Progress(), 31);
}

TEST(MainWindowTabs, TabWalksTheControlsInTheirOrder) {
    FormRig rig;
    TForm1& f = rig.openShown();
    std::vector<QWidget*> order;
    QWidget* w = f.Restore;
    for (int i = 0; i < 15; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        order.push_back(w);
    }
    const std::vector<QWidget*> expected = {f.Restore, f.Button1,  f.Button2,  f.Button3,   f.Button4,
                                            f.Button5, f.Button7,  f.Button8,  f.Button6,   f.CheckBox1,
                                            f.Button9, f.Button10, f.Button11, f.Button12, f.MinBright};
    EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace duskvane::testing
