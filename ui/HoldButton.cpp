#include "HoldButton.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace duskvane {

HoldButton::HoldButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // No focus from Tab either: nothing about this button can be driven by keys.
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

void HoldButton::mousePressEvent(QMouseEvent* event) {
    // Qt grabs the pointer for the pressed widget, so the release comes back here
    // even when it happens outside the button.
    emit mouseDown();
    QPushButton::mousePressEvent(event);
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp();
    QPushButton::mouseReleaseEvent(event);
}

void HoldButton::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void HoldButton::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

}  // namespace duskvane
