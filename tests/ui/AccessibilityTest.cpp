#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"

// What a screen reader is told about the main window's controls.

namespace duskvane::testing {
namespace {

QString Text(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(kind) : QStringLiteral("<no interface>");
}

TEST(Accessibility, EveryControlHasItsName) {
    FormRig rig;
    TForm1& f = rig.open();
    struct Named {
        QWidget* control;
        const char* name;
    };
    const Named named[] = {
        {f.DB, "Down time"},
        {f.UB, "Up time"},
        {f.MinMaxB, "Minimum level"},
        {f.BrightnessIn, "Level"},
        {f.CheckBox1, "Automatic mode"},
        {f.Restore, "Day"},
        {f.MinBright, "Night"},
        {f.Button1, "Down time, hour: decrease"},
        {f.DBHour, "Down time, hour"},
        {f.Button2, "Down time, hour: increase"},
        {f.Button4, "Down time, minute: decrease"},
        {f.DBMinute, "Down time, minute"},
        {f.Button3, "Down time, minute: increase"},
        {f.Button5, "Up time, hour: decrease"},
        {f.UBHour, "Up time, hour"},
        {f.Button7, "Up time, hour: increase"},
        {f.Button6, "Up time, minute: decrease"},
        {f.UBMinute, "Up time, minute"},
        {f.Button8, "Up time, minute: increase"},
        {f.Button9, "Minimum level: decrease"},
        {f.Min_B, "Minimum level"},
        {f.Button10, "Minimum level: increase"},
        {f.Button11, "Level: decrease"},
        {f.BrightVol, "Level"},
        {f.Button12, "Level: increase"},
    };
    for (const Named& n : named) {
        EXPECT_EQ(Text(n.control, QAccessible::Name).toStdString(), n.name);
        EXPECT_FALSE(Text(n.control, QAccessible::Description).isEmpty()) << n.name;
    }
    // Nothing on the window is left without a name, controls added later included.
    for (QWidget* w : f.findChildren<QWidget*>())
        EXPECT_FALSE(Text(w, QAccessible::Name).isEmpty()) << w->metaObject()->className();
    // The buttons keep their visible captions.
    EXPECT_EQ(f.Button1->text(), QStringLiteral("-"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("+"));
}

TEST(Accessibility, AGaugeTellsItsValueAsItChanges) {
    FormRig rig;
    TForm1& f = rig.open();
    QAccessibleInterface* level = QAccessible::queryAccessibleInterface(f.BrightVol);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->role(), QAccessible::ProgressBar);
    EXPECT_EQ(level->text(QAccessible::Value), QStringLiteral("128"));
    EXPECT_EQ(level->text(QAccessible::Description), QStringLiteral("128"));
    QAccessibleValueInterface* value = level->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 150);

    f.MinBrightClick();  // "Night": down to the minimum, 0, so the level becomes 1
    EXPECT_EQ(level->text(QAccessible::Value), QStringLiteral("1"));
    EXPECT_EQ(level->text(QAccessible::Description), QStringLiteral("1"));
    EXPECT_EQ(value->currentValue().toInt(), 1);

    // The time gauges too.
    EXPECT_EQ(Text(f.DBHour, QAccessible::Value), QString::number(f.DBHour->Progress()));
}

TEST(Accessibility, TheButtonsPressActionChangesNothing) {
    // Keys and the accessible press act like a click, and an editor button acts only while held.
    FormRig rig;
    TForm1& f = rig.openShown();
    for (HoldButton* button : {f.Button11, f.Button12, f.Button1}) {
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(button)->actionInterface();
        ASSERT_NE(actions, nullptr);
        const int level = f.BrightVol->Progress(), hour = f.DBHour->Progress();
        actions->doAction(QAccessibleActionInterface::pressAction());
        rig.time.advanceBy(1000);
        EXPECT_EQ(f.BrightVol->Progress(), level);
        EXPECT_EQ(f.DBHour->Progress(), hour);
    }
}

}  // namespace
}  // namespace duskvane::testing
