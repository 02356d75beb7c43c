#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include "ui/BandGradient.h"

namespace duskvane {
namespace {

const QRgb kUnpainted = qRgb(0xAB, 0xCD, 0xEF);
constexpr int kClientWidth = 37;
// A few columns right of the client area, to catch a band that runs past its right edge.
constexpr int kSpareColumns = 3;

QImage Paint(int clientHeight, int imageHeight) {
    QImage image(kClientWidth + kSpareColumns, imageHeight, QImage::Format_RGB32);
    image.fill(kUnpainted);
    QPainter painter(&image);
    PaintBandGradient(painter, kClientWidth, clientHeight);
    return image;
}

struct GradientCase {
    int clientHeight;
    int bandHeight;
    QRgb bottomRow;
};

class BandGradientRows : public ::testing::TestWithParam<GradientCase> {};

TEST_P(BandGradientRows, EveryRowShowsItsBandAndTheBottomRowHasTheExpectedBlue) {
    const GradientCase c = GetParam();
    const QImage image = Paint(c.clientHeight, c.clientHeight);
    for (int y = 0; y < c.clientHeight; ++y) {
        const QRgb expected = qRgb(0, 0, y / c.bandHeight);
        for (int x = 0; x < kClientWidth; ++x) {
            ASSERT_EQ(image.pixel(x, y), expected) << "row " << y << " column " << x;
        }
        for (int x = kClientWidth; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), kUnpainted) << "right of the client area, row " << y;
        }
    }
    EXPECT_EQ(image.pixel(0, c.clientHeight - 1), c.bottomRow);
}

INSTANTIATE_TEST_SUITE_P(Heights, BandGradientRows,
                         ::testing::Values(GradientCase{113, 1, qRgb(0, 0, 0x70)},  // the main window
                                           GradientCase{147, 1, qRgb(0, 0, 146)},   // the splash
                                           GradientCase{1, 1, qRgb(0, 0, 0)},
                                           GradientCase{256, 1, qRgb(0, 0, 0xFF)},
                                           GradientCase{257, 2, qRgb(0, 0, 0x80)},
                                           GradientCase{1000, 4, qRgb(0, 0, 249)}));

TEST(BandGradient, ClientHeightZeroPaintsNothing) {
    // Every band is empty, even where the painter could reach.
    const QImage image = Paint(0, 20);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), kUnpainted);
    }
}

TEST(BandGradient, BandsBelowAShortClientAreaAreDrawnOnlyWhereThePainterReaches) {
    // The routine itself does not stop at the client height; the window's clip does.
    const QImage image = Paint(113, 300);
    EXPECT_EQ(image.pixel(0, 112), qRgb(0, 0, 112));
    EXPECT_EQ(image.pixel(0, 255), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 256), kUnpainted);
}

}  // namespace
}  // namespace duskvane
