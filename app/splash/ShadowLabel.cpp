#include "app/splash/ShadowLabel.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <vector>

namespace duskvane {

namespace {

constexpr int kShadowRoom = 8;

// One pass of a 3-tap box along rows (dx = 1) or columns; edges count as transparent.
void BoxPass(QImage& image, bool alongRows) {
    const int w = image.width();
    const int h = image.height();
    const int lines = alongRows ? h : w;
    const int length = alongRows ? w : h;
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> quint32& {
            const int x = alongRows ? i : l;
            const int y = alongRows ? l : i;
            return reinterpret_cast<quint32*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = pixel(i);
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int sum = 0;
                for (int k = i - 1; k <= i + 1; ++k) {
                    if (k >= 0 && k < length) sum += (line[static_cast<size_t>(k)] >> shift) & 0xFF;
                }
                out |= static_cast<quint32>((sum + 1) / 3) << shift;
            }
            pixel(i) = out;
        }
    }
}

}  // namespace

void BoxBlur(QImage& image, int passes) {
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    for (int p = 0; p < passes; ++p) {
        BoxPass(image, true);
        BoxPass(image, false);
    }
}

ShadowLabel::ShadowLabel(const QString& caption, const ShadowLabelStyle& style, QWidget* parent)
    : QWidget(parent), caption_(caption), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);

    // The extent covers the advance and the ink: an italic's last letter leans past its
    // advance and would otherwise lose its tip.
    const QFontMetrics metrics(style_.font);
    const QRect ink = metrics.boundingRect(caption_);
    const int left = std::max(0, -ink.left());
    const int width = left + std::max(metrics.horizontalAdvance(caption_), ink.right() + 1);
    const int height = std::max(metrics.height(), metrics.ascent() + ink.bottom() + 1);
    baseline_ = QPoint(left, metrics.ascent());
    setFixedSize(width + kShadowRoom, height + kShadowRoom);

    // The shadow is drawn with a margin so the blur can spread beyond the box edges
    // before the box cuts it.
    const int margin = style_.blurCount + 1;
    shadowOrigin_ = QPoint(-margin, -margin);
    shadow_ = QImage(size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    shadow_.fill(Qt::transparent);
    {
        QPainter painter(&shadow_);
        painter.setFont(style_.font);
        painter.setPen(style_.shadowColor);
        painter.drawText(baseline_ + QPoint(margin + style_.shadowDistance, margin + style_.shadowDistance),
                         caption_);
    }
    BoxBlur(shadow_, style_.blurCount);
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(shadowOrigin_, shadow_);
    painter.setFont(style_.font);
    painter.setPen(style_.color);
    painter.drawText(baseline_, caption_);
}

}  // namespace duskvane
