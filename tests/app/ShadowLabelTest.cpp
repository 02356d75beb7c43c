#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <ostream>

#include "app/splash/ShadowLabel.h"
#include "app/splash/Unit2.h"

namespace duskvane {
namespace {

struct CaptionCase {
    const char* caption;
    int pixelSize;
    friend std::ostream& operator<<(std::ostream& out, const CaptionCase& c) {
        return out << '"' << c.caption << "\" at " << c.pixelSize << " px";
    }
};

class ShadowLabelBox : public ::testing::TestWithParam<CaptionCase> {};

// The box leaves room for the whole caption and its blurred shadow: its right column
// and bottom row stay clear, even for an italic whose last letter leans past its advance.
TEST_P(ShadowLabelBox, HoldsTheWholeCaptionAndShadow) {
    const CaptionCase c = GetParam();
    QWidget parent;
    ShadowLabel label(QString::fromUtf8(c.caption),
                            ShadowLabelStyle{SplashFont(c.pixelSize), Qt::blue, Qt::black, 3, 4}, &parent);
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) != 0;
    }
    EXPECT_GT(inked, 0);
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, y)), 0) << "right column, row " << y;
    }
    for (int x = 0; x < image.width(); ++x) {
        EXPECT_EQ(qAlpha(image.pixel(x, image.height() - 1)), 0) << "bottom row, column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Captions, ShadowLabelBox,
                         ::testing::Values(CaptionCase{"Duskvane", 24}, CaptionCase{"made with Qt", 13},
                                           CaptionCase{"Jiff", 24}, CaptionCase{"gjpqy", 13}));

TEST(BoxBlur, SpreadsOnePixelPerPassAndKeepsTheColour) {
    QImage image(11, 11, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(5, 5, qRgba(0, 0, 128, 255));
    BoxBlur(image, 2);
    EXPECT_EQ(qAlpha(image.pixel(2, 5)), 0);
    EXPECT_GT(qAlpha(image.pixel(3, 5)), 0);
    EXPECT_GT(qAlpha(image.pixel(5, 5)), qAlpha(image.pixel(4, 5)));
    // Premultiplied navy stays navy: blue is half the alpha wherever there is any.
    const QRgb centre = image.pixel(5, 5);
    EXPECT_EQ(qRed(centre), 0);
    EXPECT_NEAR(qBlue(centre) * 2, qAlpha(centre), 2);
}

}  // namespace
}  // namespace duskvane
