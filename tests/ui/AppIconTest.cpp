#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <gtest/gtest.h>

#include <string>

#include "ui/AppIcon.h"
#include "ui/Unit1.h"

// The icon theme's files come from the same picture as the window icon: the SVG's
// rectangles and every PNG size must show exactly the 16 x 16 window icon.

namespace duskvane {
namespace {

// Paints the SVG's rectangles (all we write) into a 16 x 16 image.
QImage RasteriseOurSvg(const std::string& svg) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    static const QRegularExpression rect(
        QStringLiteral(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#([0-9a-f]{6})"/>)re"));
    for (auto it = rect.globalMatch(QString::fromStdString(svg)); it.hasNext();) {
        const auto m = it.next();
        const QRgb colour = 0xFF000000u | m.captured(5).toUInt(nullptr, 16);
        const int left = m.captured(1).toInt(), top = m.captured(2).toInt();
        for (int y = top; y < top + m.captured(4).toInt(); ++y)
            for (int x = left; x < left + m.captured(3).toInt(); ++x) image.setPixel(x, y, colour);
    }
    return image;
}

TEST(AppIcon, TheScalableIconIsTheWindowIcon) {
    const std::string svg = AppIconSvg();
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string::npos);
    EXPECT_EQ(RasteriseOurSvg(svg), Form1IconImage());
}

TEST(AppIcon, EverySizeShowsTheWindowIconsCells) {
    const QImage small = Form1IconImage();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const QImage icon = AppIconImage(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        if (size % 16 == 0) {
            // Whole multiples: each window-icon pixel becomes a uniform block.
            const int k = size / 16;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    ASSERT_EQ(icon.pixel(x, y), small.pixel(x / k, y / k)) << x << "," << y;
        } else {
            // In between: the centre of every cell has the cell's colour, and nothing
            // but the picture's colours appears.
            for (int v = 0; v < kAppIconCells; ++v)
                for (int u = 0; u < kAppIconCells; ++u) {
                    const int x = ((u + 1) * 2 + 1) * size / 32, y = ((v + 1) * 2 + 1) * size / 32;
                    EXPECT_EQ(icon.pixel(x, y), small.pixel(u + 1, v + 1)) << "cell " << u << "," << v;
                }
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QRgb p = icon.pixel(x, y);
                    EXPECT_TRUE(qAlpha(p) == 0 || p == qRgb(0x80, 0x80, 0x80) || p == qRgb(0xC0, 0xC0, 0xC0) ||
                                p == qRgb(0x80, 0x80, 0x00))
                        << x << "," << y;
                }
        }
    }
}

// The window's icon is drawn when asked for, at each size the window system is offered.
TEST(AppIcon, TheWindowIconDrawsThePictureAtEachSize) {
    const QIcon icon = AppWindowIcon();
    ASSERT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
    for (const int size : {16, 32, 48, 64, 24}) {
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32), AppIconImage(size));
    }
}

}  // namespace
}  // namespace duskvane
