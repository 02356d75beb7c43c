#pragma once

#include <QtGui/QFont>

#include "gauge/DesignFonts.h"

namespace duskvane {

// A font of the windows' design (96 dpi, sized by character height in pixels) with
// the installed family that stands in for it.
inline QFont DesignFont(const QString& designFamily, int pixelHeight, bool bold, bool italic = false) {
    QFont font;
    font.setFamilies(FontFamiliesFor(designFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace duskvane
