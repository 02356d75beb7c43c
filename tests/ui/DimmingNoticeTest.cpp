#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include "FormRig.h"
#include "ui/DimmingNotice.h"

// Where no output can be dimmed, the main window says so itself: once, over the window
// when it is first seen restored, without a modal box and without moving a control.

namespace duskvane {
namespace {

using testing::FormRig;

const QString kWhy = QStringLiteral("the Wayland compositor offers no gamma control to programs");

std::map<QString, QRect> ControlGeometries(QWidget& window) {
    std::map<QString, QRect> out;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<DimmingNotice*>(child)) continue;
        out[child->metaObject()->className() + QStringLiteral("@") +
            QString::number(reinterpret_cast<quintptr>(child))] = child->geometry();
    }
    return out;
}

TEST(DimmingNotice, AppearsOnceWhenTheWindowIsRestoredAndGoesAfterAWhile) {
    FormRig rig;
    TForm1& form = rig.open();
    form.show();  // as the program does: it starts minimised
    QApplication::processEvents();
    ASSERT_TRUE(form.isMinimized());
    const auto before = ControlGeometries(form);

    auto* notice = new DimmingNotice(form, kWhy, rig.time.makeTimer(DimmingNotice::kShownMs, false));
    EXPECT_TRUE(form.toolTip().contains(kWhy)) << form.toolTip().toStdString();
    EXPECT_FALSE(notice->isVisible()) << "shown while nobody can see the window";

    form.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(kWhy));
    EXPECT_EQ(notice->geometry(), form.rect());
    EXPECT_EQ(ControlGeometries(form), before) << "a control moved";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    rig.time.advanceBy(DimmingNotice::kShownMs - 1);
    EXPECT_TRUE(notice->isVisible());
    rig.time.advanceBy(1);
    EXPECT_FALSE(notice->isVisible());

    // Told once: the next restore shows the window as it is, the tooltip still says it.
    form.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    form.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(form.toolTip().contains(kWhy));
}

TEST(DimmingNotice, AClickPutsItAwayAndReachesNoControlUnderIt) {
    FormRig rig;
    TForm1& form = rig.openShown();
    auto* notice = new DimmingNotice(form, kWhy, rig.time.makeTimer(DimmingNotice::kShownMs, false));
    ASSERT_TRUE(notice->isVisible()) << "a window already restored shows it at once";

    // The "Day" button lies under the line: the click that closes the line is not a "Day".
    rig.form->engine().ApplyLevel(40);
    const int levelBefore = rig.level();
    bool dayClicked = false;
    QObject::connect(form.Restore, &QPushButton::clicked, [&] { dayClicked = true; });
    QTest::mouseClick(notice, Qt::LeftButton, {}, form.Restore->geometry().center());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(dayClicked);
    EXPECT_EQ(rig.level(), levelBefore);
    // Its countdown is off: nothing left to fire later.
    rig.time.advanceBy(DimmingNotice::kShownMs);
    EXPECT_FALSE(notice->isVisible());
}

// Another program keeping an output's gamma: the line names the output and says what
// takes the screen back; it passes, so the window's tooltip stays as it was.
TEST(DimmingNotice, AnotherProgramsGammaIsNamedWithoutATooltip) {
    FormRig rig;
    TForm1& form = rig.openShown();
    const QString tooltip = form.toolTip();
    auto* notice = new DimmingNotice(form, QStringLiteral("HDMI-1"), rig.time.makeTimer(DimmingNotice::kShownMs, false),
                                     DimmingNotice::Kind::AnotherProgram);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith("Another program keeps setting the gamma of this screen (output HDMI-1)"))
        << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains("Day, Night or a level button"));
    EXPECT_FALSE(notice->text().contains("cannot change the brightness"));
    EXPECT_EQ(form.toolTip(), tooltip);
    rig.time.advanceBy(DimmingNotice::kShownMs);
    EXPECT_FALSE(notice->isVisible());
}

// The backlight's lines: a backlight dimming alone (no gamma here) is the window's state
// and so its tooltip too; a way that refused or failed passes and leaves the tooltip; the
// notice that nothing is dimmed carries what might help.
TEST(DimmingNotice, TheBacklightsLines) {
    FormRig rig;
    TForm1& form = rig.openShown();
    const QString tooltip = form.toolTip();
    auto* failed = new DimmingNotice(form, QStringLiteral("the backlight failed: GNOME's power service: no answer"),
                                     rig.time.makeTimer(DimmingNotice::kShownMs, false),
                                     DimmingNotice::Kind::Backlight);
    EXPECT_EQ(failed->text(), "Backlight first: the backlight failed: GNOME's power service: no answer. (Click to close.)");
    EXPECT_EQ(form.toolTip(), tooltip);

    auto* alone = new DimmingNotice(form, QStringLiteral("KDE Plasma gives programs no gamma control"),
                                    rig.time.makeTimer(DimmingNotice::kShownMs, false),
                                    DimmingNotice::Kind::BacklightOnly, QStringLiteral("10 % of its range"));
    EXPECT_EQ(alone->text(), "Duskvane cannot change the colours of this screen: KDE Plasma gives programs no gamma "
                             "control. It dims through the backlight instead, down to its floor (10 % of its range); "
                             "the colours cannot go lower here. (Click to close.)");
    EXPECT_EQ(form.toolTip(), alone->text());

    EXPECT_EQ(DimmingNotice::Text(kWhy, DimmingNotice::Kind::CannotDim, QStringLiteral("Try this.")),
              "Duskvane cannot change the brightness of this screen: " + kWhy +
                  ". The schedule keeps running, but nothing is dimmed. Try this. (Click to close.)");
}

}  // namespace
}  // namespace duskvane
