#pragma once

#include <QtWidgets/QLabel>
#include <memory>

#include "engine/Timer.h"

namespace duskvane {

// Tells the person, in the window itself, that this display cannot be dimmed: a line
// over the window the first time it is shown restored, gone after a while or at a
// click, and the window's tooltip for as long as the program runs. Never a modal box:
// the schedule goes on, and every control stays where it is under the line.
class DimmingNotice final : public QLabel {
    Q_OBJECT
public:
    // How long the line stays unless clicked away.
    static constexpr std::uint32_t kShownMs = 20000;

    // `hideTimer` is a stopped one-shot countdown for the line (the program gives it a
    // QtTimer; tests a virtual one).
    // What the line is about: nothing can be dimmed at all, or an output refused a level
    // (`why` is then the output's name).
    enum class Kind { NothingDimmed, LevelRefused };

    DimmingNotice(QWidget& window, const QString& why, std::unique_ptr<Timer> hideTimer,
                  Kind kind = Kind::NothingDimmed);

    // The text shown, for the tooltip and the line alike.
    static QString Text(const QString& why, Kind kind = Kind::NothingDimmed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showOnceRestored();
    void dismiss();

    QWidget& window_;
    std::unique_ptr<Timer> hideTimer_;
    bool told_ = false;
};

}  // namespace duskvane
