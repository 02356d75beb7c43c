#include "HoldButton.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace duskvane {

HoldButton::HoldButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
}

void HoldButton::mousePressEvent(QMouseEvent* event) {
    // Qt grabs the pointer for the pressed widget, so the release comes back here
    // even when it happens outside the button.
    emit mouseDown();
    QPushButton::mousePressEvent(event);
    // The base class turns away right and middle presses, which would hand them on
    // to the group box; they are this button's too.
    event->accept();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp();
    QPushButton::mouseReleaseEvent(event);
}

// The button takes focus like any other, but a key never presses it.
void HoldButton::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void HoldButton::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

void HoldButton::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key still opens the window's menu; only the pointer's right button is ours.
    if (event->reason() == QContextMenuEvent::Mouse)
        event->accept();
    else
        event->ignore();
}

}  // namespace duskvane
