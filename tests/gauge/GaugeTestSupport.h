#pragma once

#include "gauge/cm_LSVGauges.h"

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

// A picture whose every pixel names its position and the picture (tag in blue).
inline QImage CoordinateTexture(int width, int height, int tag)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, tag));
    return image;
}

inline TColor Coordinate(int x, int y, int tag) { return MakeColor(x, y, tag); }

// A gauge on a shown, exposed window, so that its repaints really paint.
struct ShownGauge {
    QWidget window;
    TLSVGauge* gauge = new TLSVGauge(&window);  // owned by the window

    ShownGauge()
    {
        window.resize(200, 60);
        gauge->move(10, 10);
        window.show();
        QApplication::processEvents();
    }

    // How many paints an action caused.
    int PaintsFrom(const std::function<void(TLSVGauge&)>& action)
    {
        const int before = gauge->PaintCount();
        action(*gauge);
        return gauge->PaintCount() - before;
    }
};
