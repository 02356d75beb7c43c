#pragma once

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>

namespace duskvane {

// The window was designed with Windows fonts at 96 dpi, sized by character height in
// pixels. Arial maps to Liberation Sans, which has Arial's metrics; MS Sans Serif to
// the same family, the nearest sans with its proportions that Debian ships.
inline QFont DesignFont(const QString& windowsFamily, int pixelHeight, bool bold, bool italic = false) {
    Q_UNUSED(windowsFamily);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace duskvane
