#include "WindowStyle.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QStyleOption>

namespace duskvane {

namespace {

// The outline of r, one pixel wide, inside r.
void FrameRect(QPainter& painter, const QRect& r, const QColor& colour) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

}  // namespace

WindowStyle::WindowStyle() : QProxyStyle() {}

QColor WindowStyle::shadowColour() const { return standardPalette().color(QPalette::Active, QPalette::Dark); }
QColor WindowStyle::lightColour() const { return standardPalette().color(QPalette::Active, QPalette::Light); }

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The frame's top edge sits half a caption height down; the caption, on its own
    // background, interrupts it 8 pixels in from the left.
    const int captionHeight = box->fontMetrics.height();
    const QRect r = box->rect;
    const QRect outer(QPoint(r.left(), r.top() + captionHeight / 2 - 1), QPoint(r.right() - 1, r.bottom() - 1));
    painter->save();
    FrameRect(*painter, outer.translated(1, 1), lightColour());
    FrameRect(*painter, outer, shadowColour());
    if (!box->text.isEmpty()) {
        const int width = box->fontMetrics.horizontalAdvance(box->text);
        const QRect caption = QRect(r.left() + 8, r.top(), width, captionHeight).intersected(r);
        painter->fillRect(caption, box->palette.brush(QPalette::Window));
        proxy()->drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, box->palette,
                              box->state & State_Enabled, box->text, QPalette::WindowText);
    }
    painter->restore();
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A sunken square: shadow above and left, light below and right, the box's own
    // colour inside and the mark in the caption's colour.
    const QRect r = option->rect;
    painter->save();
    painter->fillRect(r, option->palette.brush(QPalette::Base));
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), shadowColour());
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), shadowColour());
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lightColour());
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), lightColour());
    if (option->state & (State_On | State_NoChange)) {
        const QRectF inner = QRectF(r).adjusted(3, 3, -3, -3);
        QPen pen(option->palette.color(QPalette::WindowText), 2);
        pen.setCapStyle(Qt::FlatCap);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(pen);
        const QPointF tick[] = {{inner.left(), inner.center().y()},
                                {inner.left() + inner.width() * 0.35, inner.bottom()},
                                {inner.right(), inner.top()}};
        painter->drawPolyline(tick, 3);
    }
    painter->restore();
}

void ApplyWindowStyle(QWidget& window) {
    // Made after the controls, so the window deletes it after them.
    auto* style = new WindowStyle;
    style->setParent(&window);
    const QColor disabledButtonText = style->standardPalette().color(QPalette::Disabled, QPalette::ButtonText);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledButtonText);
        button->setPalette(palette);
    }
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) box->setStyle(style);
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
        // A check box fills its background from the button colour and its indicator
        // from the base colour; black for both, as for the window around it.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Button, Qt::black);
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Window, Qt::black);
        box->setPalette(palette);
        box->setAutoFillBackground(true);
        box->setStyle(style);
    }
}

}  // namespace duskvane
