#pragma once

#include "gauge/cm_LSVGauges.h"

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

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
