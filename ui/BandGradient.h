#pragma once

class QPainter;

namespace duskvane {

// The black-to-blue background of the main window and the splash: 256 horizontal
// bands, band i in (0, 0, i), each (clientHeight + 255) div 256 pixels high, from the
// top down. Bands that fall below the client area are left to the painter's clip.
// Repainted from scratch each time: 256 fills are cheaper than keeping a buffer.
void PaintBandGradient(QPainter& painter, int clientWidth, int clientHeight);

}  // namespace duskvane
