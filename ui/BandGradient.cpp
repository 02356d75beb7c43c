#include "BandGradient.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>

#include <cstdint>

namespace duskvane {

void PaintBandGradient(QPainter& painter, int clientWidth, int clientHeight) {
    // A 16-bit band height, as the window has always used: a height of 0 gives empty
    // bands and paints nothing.
    const std::uint16_t band = static_cast<std::uint16_t>((clientHeight + 255) / 256);
    for (std::uint16_t i = 0; i < 256; ++i) {
        // QRect(left, top, width, height) leaves the right and bottom edges out.
        painter.fillRect(QRect(0, i * band, clientWidth, band), QColor(0, 0, i));
    }
}

}  // namespace duskvane
