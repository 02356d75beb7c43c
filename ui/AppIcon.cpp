#include "AppIcon.h"

#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cstdio>

namespace duskvane {

namespace {

constexpr QRgb kGrey = qRgb(0x80, 0x80, 0x80);
constexpr QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb kOlive = qRgb(0x80, 0x80, 0x00);

std::string HexColour(QRgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour));
    return text;
}

}  // namespace

QRgb AppIconCell(int u, int v) {
    const int sum = u + v;
    return sum == kAppIconCells - 1 ? kOlive : (sum < kAppIconCells - 1 ? kGrey : kSilver);
}

QImage AppIconImage(int size) {
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The pixel's centre in frame units, in integer arithmetic: (2x + 1) * 16 / (2 * size).
            const int fx = (2 * x + 1) * kAppIconFrame / (2 * size);
            const int fy = (2 * y + 1) * kAppIconFrame / (2 * size);
            const int u = fx - 1, v = fy - 1;
            if (u >= 0 && u < kAppIconCells && v >= 0 && v < kAppIconCells) icon.setPixel(x, y, AppIconCell(u, v));
        }
    return icon;
}

namespace {

class AppIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->drawImage(rect, AppIconImage(std::min(rect.width(), rect.height())));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        return QPixmap::fromImage(AppIconImage(std::max(1, std::min(size.width(), size.height()))));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    QIconEngine* clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("duskvane-app-icon"); }
};

}  // namespace

QIcon AppWindowIcon() { return QIcon(new AppIconEngine); }

std::string AppIconSvg() {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" "
        "shape-rendering=\"crispEdges\">\n";
    for (int v = 0; v < kAppIconCells; ++v) {
        for (int u = 0; u < kAppIconCells;) {
            int end = u + 1;
            while (end < kAppIconCells && AppIconCell(end, v) == AppIconCell(u, v)) ++end;
            svg += "  <rect x=\"" + std::to_string(u + 1) + "\" y=\"" + std::to_string(v + 1) + "\" width=\"" +
                   std::to_string(end - u) + "\" height=\"1\" fill=\"" + HexColour(AppIconCell(u, v)) + "\"/>\n";
            u = end;
        }
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace duskvane
