#pragma once

#include <QtWidgets/QProxyStyle>

namespace duskvane {

// The main window's standard controls drawn the way the platform draws them, made to
// show on the window's black: group boxes in an etched frame whose top line runs
// through the middle of the caption, and a mode box that is black all over, its
// indicator sunken in the same two greys.
class WindowStyle final : public QProxyStyle {
    Q_OBJECT
public:
    WindowStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

    // The two lines of an etched edge: the style's own shadow and light greys.
    QColor shadowColour() const;
    QColor lightColour() const;
};

// Gives the window's group boxes and mode box this style (owned by the window) and
// the palettes it relies on: black behind the mode box, and the style's own grey for
// the text of a disabled button, so locked editors look locked.
void ApplyWindowStyle(QWidget& window);

}  // namespace duskvane
