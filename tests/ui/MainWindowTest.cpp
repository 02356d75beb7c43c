#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <QtCore/QEvent>
#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <fstream>
#include <sstream>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"

namespace duskvane::testing {
namespace {

TEST(MainWindow, ControlsStandWhereTheWindowPutsThem) {
    FormRig rig;
    TForm1& f = rig.open();
    EXPECT_EQ(f.size(), QSize(415, 113));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "fixed size";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Placed {
        QWidget* widget;
        QRect geometry;
        const char* caption;
    };
    const Placed placed[] = {
        {f.Restore, {373, 28, 35, 38}, "Day"},
        {f.DB, {8, 0, 177, 65}, nullptr},
        {f.UB, {192, 0, 177, 65}, nullptr},
        {f.CheckBox1, {372, 6, 37, 17}, "H"},
        {f.MinMaxB, {8, 67, 177, 42}, nullptr},
        {f.BrightnessIn, {192, 67, 177, 42}, nullptr},
        {f.MinBright, {373, 72, 35, 38}, "Night"},
        {f.Button1, {8, 17, 33, 20}, "-"},
        {f.DBHour, {42, 17, 92, 20}, nullptr},
        {f.Button2, {136, 17, 33, 20}, "+"},
        {f.Button3, {136, 40, 33, 20}, "+"},
        {f.DBMinute, {42, 40, 92, 20}, nullptr},
        {f.Button4, {8, 40, 33, 20}, "-"},
        {f.Button5, {8, 17, 33, 20}, "-"},
        {f.UBHour, {42, 17, 92, 20}, nullptr},
        {f.Button7, {136, 17, 33, 20}, "+"},
        {f.Button8, {136, 40, 33, 20}, "+"},
        {f.UBMinute, {42, 40, 92, 20}, nullptr},
        {f.Button6, {8, 40, 33, 20}, "-"},
        {f.Button9, {8, 17, 33, 20}, "-"},
        {f.Min_B, {42, 17, 92, 20}, nullptr},
        {f.Button10, {136, 17, 33, 20}, "+"},
        {f.Button11, {8, 17, 33, 20}, "-"},
        {f.BrightVol, {42, 17, 92, 20}, nullptr},
        {f.Button12, {136, 17, 33, 20}, "+"},
    };
    for (const Placed& p : placed) {
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->metaObject()->className();
        if (auto* button = qobject_cast<QAbstractButton*>(p.widget); button && p.caption) {
            EXPECT_EQ(button->text(), QString::fromLatin1(p.caption));
        }
    }
    EXPECT_EQ(f.Button1->parentWidget(), f.DB);
    EXPECT_EQ(f.Button6->parentWidget(), f.UB);
    EXPECT_EQ(f.Min_B->parentWidget(), f.MinMaxB);
    EXPECT_EQ(f.BrightVol->parentWidget(), f.BrightnessIn);
}

TEST(MainWindow, GaugesCarryTheirBoundsAndTheLoadedValues) {
    FormRig rig;
    TForm1& f = rig.open();
    struct Bounds {
        TLSVGauge* gauge;
        int min, max, progress;
        const char* text;
    };
    for (const Bounds& b : {Bounds{f.DBHour, 0, 23, 21, "21"}, Bounds{f.DBMinute, 0, 59, 30, "30"},
                            Bounds{f.UBHour, 0, 23, 6, "06"}, Bounds{f.UBMinute, 0, 59, 30, "30"},
                            Bounds{f.Min_B, 0, 127, 0, "0"}, Bounds{f.BrightVol, 1, 150, 128, "0"}}) {
        EXPECT_EQ(b.gauge->MinValue(), b.min);
        EXPECT_EQ(b.gauge->MaxValue(), b.max);
        EXPECT_EQ(b.gauge->Progress(), b.progress);
        EXPECT_EQ(b.gauge->Text(), QString::fromLatin1(b.text));
        EXPECT_FALSE(b.gauge->ShowText());
    }
    EXPECT_TRUE(f.Min_B->TransparentFore());
    EXPECT_FALSE(f.BrightVol->TransparentFore());
    EXPECT_TRUE(f.windowState() & Qt::WindowMinimized) << "starts minimised";

    // One picture per lamp colour, shared by every gauge that shows it.
    EXPECT_EQ(f.DBHour->TextureOnFore().constBits(), f.UBHour->TextureOnFore().constBits());
    EXPECT_EQ(f.DBMinute->TextureOnFore().constBits(), f.UBMinute->TextureOnFore().constBits());
    EXPECT_NE(f.DBHour->TextureOnFore().constBits(), f.DBMinute->TextureOnFore().constBits());
    for (TLSVGauge* gauge : {f.DBMinute, f.UBHour, f.UBMinute, f.Min_B, f.BrightVol})
        EXPECT_EQ(gauge->TextureOnBack().constBits(), f.DBHour->TextureOnBack().constBits());
}

TEST(MainWindow, TheTickWritesTheCaptionsAndTheTitle) {
    FormRig rig;
    TForm1& f = rig.open("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=5\r\n");
    EXPECT_EQ(f.windowTitle(), "Duskvane");
    rig.time.advanceBy(100);
    EXPECT_EQ(f.DB->title(), "Start down brightness 21:30");
    EXPECT_EQ(f.UB->title(), "Start up brightness 06:30");
    EXPECT_EQ(f.MinMaxB->title(), "Min bright  (0-127) - 5");
    EXPECT_EQ(f.BrightnessIn->title(), "Brightness volume - 64");
    EXPECT_EQ(f.windowTitle(), "Brightness volume - 64");
    EXPECT_EQ(f.windowIconText(), "Brightness volume - 64");
    EXPECT_EQ(rig.level(), 64);
}

// Counts the events of a few kinds that reach the watched widgets.
struct EventCounter : QObject {
    int paints = 0, titleChanges = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        if (event->type() == QEvent::WindowTitleChange) ++titleChanges;
        return false;
    }
};

TEST(MainWindow, ASteadyTickCostsNoRepaintAndNoTitleChange) {
    FormRig rig;
    TForm1& f = rig.openShown();
    // A real desktop (Windows) paints a new window when it exposes it, a moment after
    // showing; those paints are not the tick's.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::qWait(300);
    rig.time.advanceBy(100);
    QApplication::processEvents();
    EventCounter counter;
    for (QWidget* w : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.DB), static_cast<QWidget*>(f.UB),
                       static_cast<QWidget*>(f.MinMaxB), static_cast<QWidget*>(f.BrightnessIn)})
        w->installEventFilter(&counter);
    rig.time.advanceBy(1000);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(counter.titleChanges, 0);

    f.BrightVol->SetProgress(100);
    rig.time.advanceBy(100);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "a changed caption does repaint";
    EXPECT_EQ(counter.titleChanges, 1);
}

TEST(MainWindow, DayAndNightButtonsActOnClick) {
    FormRig rig;
    TForm1& f = rig.openShown("[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=20\r\n");
    f.MinBright->click();
    EXPECT_EQ(f.BrightVol->Progress(), 21);
    EXPECT_EQ(rig.level(), 20);
    f.Restore->click();
    EXPECT_EQ(f.BrightVol->Progress(), 128);
    EXPECT_EQ(rig.level(), 128) << "the memory display started neutral";
}

TEST(MainWindow, ClickingTheModeBoxSwitchesToAutomatic) {
    FormRig rig;
    TForm1& f = rig.openShown();
    f.CheckBox1->click();
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.CheckBox1->text(), "A");
    EXPECT_FALSE(f.DB->isEnabled());
    EXPECT_FALSE(f.BrightnessIn->isEnabled());
    EXPECT_EQ(f.engine().StepInterval, 28000);
    f.CheckBox1->click();
    EXPECT_EQ(f.CheckBox1->text(), "H");
    EXPECT_TRUE(f.MinMaxB->isEnabled());
}

TEST(MainWindow, TheBackgroundIsTheBandGradient) {
    FormRig rig;
    TForm1& f = rig.openShown();
    const QImage image = f.grab().toImage();
    // Column 3 lies left of the group boxes, where only the gradient shows.
    EXPECT_EQ(image.pixel(3, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(image.pixel(3, 66) & 0xFFFFFF, 66u);
    EXPECT_EQ(image.pixel(3, 112) & 0xFFFFFF, 0x000070u);
}

TEST(MainWindow, TheIconIsASplitSquareWithATransparentBorder) {
    const QImage icon = Form1IconImage();
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(15, 8)), 0);
    EXPECT_EQ(icon.pixel(2, 2) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(icon.pixel(13, 13) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(icon.pixel(1, 14) & 0xFFFFFF, 0x808000u);
    EXPECT_EQ(icon.pixel(14, 1) & 0xFFFFFF, 0x808000u);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MainWindow, SessionEndClosesAndTheSettingsAreWrittenAfterTheLoop) {
    FormRig rig;
    TForm1& f = rig.openShown("[BrightnessLevel]\r\nBrightness=64\r\n");
    EXPECT_TRUE(f.QueryEndSession());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(rig.level(), 64) << "nothing is undone during the query";
    EXPECT_EQ(ReadFile(rig.dir.path() / "Brightness.ini"), "[BrightnessLevel]\r\nBrightness=64\r\n");
    rig.form.reset();
    EXPECT_EQ(rig.level(), 128);
    EXPECT_NE(ReadFile(rig.dir.path() / "Brightness.ini").find("HandAuto=0"), std::string::npos);
}

TEST(MainWindow, TextsThatAreNotUtf8AreSavedByteForByte) {
    FormRig rig;
    const std::string latin1Minute = "3\xE9";
    rig.open("[TimeDownBrightness]\r\nDownTimeM=" + latin1Minute + "\r\n");
    rig.form.reset();
    EXPECT_NE(ReadFile(rig.dir.path() / "Brightness.ini").find("DownTimeM=" + latin1Minute + "\r\n"),
              std::string::npos);
}

TEST(MainWindow, ARefusedSaveShowsTheErrorBoxWithThePath) {
    FormRig rig;
    rig.open("[BrightnessLevel]\r\nBrightness=64\r\n");
    std::filesystem::remove(rig.dir.path() / "Brightness.ini");
    std::filesystem::create_directory(rig.dir.path() / "Brightness.ini");
    rig.form.reset();
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], "Unable to write to " + (rig.dir.path() / "Brightness.ini").string() + ".");
    EXPECT_EQ(rig.level(), 128) << "the screen still comes back";
}

}  // namespace
}  // namespace duskvane::testing

namespace duskvane::testing {
namespace {

// The widest texts each control can show must fit it at the designed sizes.
TEST(MainWindow, EveryCaptionFitsItsControl) {
    FormRig rig;
    TForm1& f = rig.openShown();
    struct Caption {
        QWidget* control;
        const char* widest;
        int room;  // width left for the text
    };
    const Caption captions[] = {
        {f.DB, "Start down brightness 23:59", f.DB->width() - 16},
        {f.UB, "Start up brightness 23:59", f.UB->width() - 16},
        {f.MinMaxB, "Min bright  (0-127) - 127", f.MinMaxB->width() - 16},
        {f.BrightnessIn, "Brightness volume - 150", f.BrightnessIn->width() - 16},
        {f.Restore, "Day", f.Restore->width() - 4},
        {f.MinBright, "Night", f.MinBright->width() - 4},
        {f.CheckBox1, "H", f.CheckBox1->width() - 18},
        {f.Button1, "-", f.Button1->width() - 4},
        {f.Button2, "+", f.Button2->width() - 4},
    };
    for (const Caption& c : captions) {
        const QFontMetrics metrics(c.control->font());
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(c.widest)), c.room) << c.widest;
        EXPECT_LE(metrics.tightBoundingRect(QString::fromLatin1(c.widest)).height(), c.control->height() - 4)
            << c.widest;
    }
}

}  // namespace
}  // namespace duskvane::testing
