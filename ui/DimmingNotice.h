#pragma once

#include <QtWidgets/QLabel>
#include <memory>

#include "engine/schedule/Timer.h"

namespace duskvane {

// Tells the person, in the window itself, that this display cannot be dimmed: a line
// over the window the first time it is shown restored, gone after a while or at a
// click, and the window's tooltip for as long as the program runs. Never a modal box:
// the schedule goes on, and every control stays where it is under the line.
// The same line also tells that another program keeps setting an output's gamma; that
// passes, so it leaves the tooltip alone.
class DimmingNotice final : public QLabel {
    Q_OBJECT
public:
    // How long the line stays unless clicked away.
    static constexpr std::uint32_t kShownMs = 20000;

    enum class Kind {
        CannotDim,       // `why` says why nothing can be dimmed
        AnotherProgram,  // `why` names the outputs another program keeps setting
        LevelRefused,    // `why` names the output that refused a level
        Backlight,       // `why` says what went wrong with the backlight
        BacklightOnly,   // `why` says why the colours cannot change: the backlight dims alone
    };

    // `hideTimer` is a stopped one-shot countdown for the line (the program gives it a
    // QtTimer; tests a virtual one).
    // `advice` says what the person can do about it (a refused level, nothing dimmed),
    // or, for the backlight dimming alone, how far down it goes.
    DimmingNotice(QWidget& window, const QString& why, std::unique_ptr<Timer> hideTimer,
                  Kind kind = Kind::CannotDim, const QString& advice = {});

    // The text shown, for the tooltip and the line alike.
    static QString Text(const QString& why, Kind kind = Kind::CannotDim, const QString& advice = {});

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
