#pragma once

#include <QtWidgets/QPushButton>

namespace duskvane {

// A push button that reports the mouse going down and up on it, with any mouse
// button, and does nothing from the keyboard: the editors act while a button is
// held, and a key press must not change a value. The right button holds it too, so
// the window's context menu does not open over it (a menu would take the release).
class HoldButton final : public QPushButton {
    Q_OBJECT
public:
    explicit HoldButton(const QString& caption, QWidget* parent);

signals:
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace duskvane
