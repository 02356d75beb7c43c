#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOption>

#include "FormRig.h"
#include "ui/HoldButton.h"
#include "ui/WindowStyle.h"

// What a person sees of the standard controls on the black window, checked pixel by
// pixel in the window as it is drawn.

namespace duskvane::testing {
namespace {

QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
bool IsBlack(QRgb c) { return (c & 0xFFFFFF) == 0; }
bool IsAquaish(QRgb c) { return qRed(c) < 0x50 && qGreen(c) > 0xA0 && qBlue(c) > 0xA0; }
bool IsBluish(QRgb c) { return qBlue(c) > qRed(c) + 0x40 && qBlue(c) > qGreen(c) + 0x40; }
int Lightness(QRgb c) { return QColor(c).lightness(); }

QImage Region(TForm1& f, const QWidget* control) {
    return f.grab().toImage().copy(QRect(control->mapTo(&f, QPoint(0, 0)), control->size()));
}

TEST(WindowLook, TheModeBoxIsBlackWithAnAquaCaptionInBothModes) {
    FormRig rig;
    TForm1& f = rig.openShown();
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "A" : "H");
        f.engine().SetModeChecked(automatic);
        QApplication::processEvents();
        const QImage box = Region(f, f.CheckBox1);
        ASSERT_EQ(box.size(), QSize(37, 17));

        int black = 0, aqua = 0;
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x) {
                const QRgb c = Rgb(box, x, y);
                black += IsBlack(c);
                aqua += IsAquaish(c);
            }
        // Only the caption, the mark and the indicator's thin edge are not black.
        EXPECT_GT(black, box.width() * box.height() * 3 / 4);
        EXPECT_GE(aqua, 15) << "the caption";
        for (const QPoint corner : {QPoint(0, 0), QPoint(36, 0), QPoint(0, 16), QPoint(36, 16), QPoint(36, 8)})
            EXPECT_TRUE(IsBlack(Rgb(box, corner.x(), corner.y()))) << corner.x() << "," << corner.y();

        // The indicator: a visible edge on the left, black inside when unchecked,
        // an aqua mark when checked.
        const QStyleOptionButton option = [&] {
            QStyleOptionButton o;
            o.initFrom(f.CheckBox1);
            return o;
        }();
        const QRect indicator = f.CheckBox1->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option,
                                                                     f.CheckBox1);
        EXPECT_GT(Lightness(Rgb(box, indicator.left(), indicator.center().y())), 0x60) << "indicator edge";
        int markPixels = 0;
        for (int y = indicator.top() + 2; y < indicator.bottom() - 1; ++y)
            for (int x = indicator.left() + 2; x < indicator.right() - 1; ++x) markPixels += IsAquaish(Rgb(box, x, y));
        if (automatic)
            EXPECT_GE(markPixels, 5);
        else
            EXPECT_EQ(markPixels, 0);
    }
}

TEST(WindowLook, LockedEditorButtonsShowGreyText) {
    FormRig rig;
    TForm1& f = rig.openShown();
    const QColor grey = WindowStyle().standardPalette().color(QPalette::Disabled, QPalette::ButtonText);

    auto textPixels = [&](QWidget* button, bool (*match)(QRgb, QRgb)) {
        const QImage image = Region(f, button);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += match(Rgb(image, x, y), grey.rgb() & 0xFFFFFF);
        return n;
    };
    const auto navy = [](QRgb c, QRgb) { return IsBluish(c); };
    const auto greyText = [](QRgb c, QRgb g) { return c == g; };

    for (HoldButton* button : {f.Button1, f.Button2, f.Button9, f.Button12}) {
        f.engine().SetModeChecked(false);
        QApplication::processEvents();
        EXPECT_GE(textPixels(button, navy), 6) << "navy text while the editors work";
        EXPECT_EQ(textPixels(button, greyText), 0);

        f.engine().SetModeChecked(true);
        QApplication::processEvents();
        ASSERT_FALSE(button->isEnabled());
        EXPECT_EQ(textPixels(button, navy), 0) << "no navy left on a locked button";
        EXPECT_GE(textPixels(button, greyText), 6) << "the style's grey for disabled text";
    }
    // Grey on the button's face still reads: it is not the face's own colour.
    EXPECT_GT(std::abs(grey.lightness() - f.Button1->palette().color(QPalette::Button).lightness()), 0x20);
}

TEST(WindowLook, GroupBoxesHaveAnEtchedFrameThroughTheirCaption) {
    FormRig rig;
    TForm1& f = rig.openShown();
    const QImage window = f.grab().toImage();
    const WindowStyle style;
    const QRgb shadow = style.shadowColour().rgb() & 0xFFFFFF, light = style.lightColour().rgb() & 0xFFFFFF;
    ASSERT_GT(Lightness(shadow), 0x60) << "visible on black";
    ASSERT_NE(shadow, light);

    for (QGroupBox* box : {f.DB, f.UB, f.MinMaxB, f.BrightnessIn}) {
        SCOPED_TRACE(box->title().toStdString());
        const QRect g = box->geometry();
        const QFontMetrics metrics(box->font());
        const int top = g.top() + metrics.height() / 2 - 1;  // the frame's upper line
        const int captionEnd = g.left() + 8 + metrics.horizontalAdvance(box->title());
        ASSERT_LT(captionEnd, g.right() - 4);

        // Through the middle of the caption, above every control inside.
        EXPECT_GT(top, g.top());
        EXPECT_LT(top + 1, g.top() + metrics.height() - 1);
        for (const QWidget* child : box->findChildren<QWidget*>()) EXPECT_GT(child->y(), top + 1 - g.top());

        // Shadow line, light line: top right of the caption, left, right, bottom.
        const int x = g.right() - 4, y = g.top() + 30;
        EXPECT_EQ(Rgb(window, x, top), shadow);
        EXPECT_EQ(Rgb(window, x, top + 1), light);
        EXPECT_EQ(Rgb(window, g.left() + 3, top), shadow) << "left of the caption";
        EXPECT_EQ(Rgb(window, g.left(), y), shadow);
        EXPECT_EQ(Rgb(window, g.left() + 1, y), light);
        EXPECT_EQ(Rgb(window, g.right() - 1, y), shadow);
        EXPECT_EQ(Rgb(window, g.right(), y), light);
        EXPECT_EQ(Rgb(window, x, g.bottom() - 1), shadow);
        EXPECT_EQ(Rgb(window, x, g.bottom()), light);

        // The caption interrupts the line.
        int lineUnderCaption = 0;
        for (int cx = g.left() + 9; cx < captionEnd - 1; ++cx) lineUnderCaption += Rgb(window, cx, top) == shadow;
        EXPECT_EQ(lineUnderCaption, 0);
    }
}

}  // namespace
}  // namespace duskvane::testing
