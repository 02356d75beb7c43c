#include "DimmingNotice.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>

namespace duskvane {

DimmingNotice::DimmingNotice(QWidget& window, const QString& why, std::unique_ptr<Timer> hideTimer, Kind kind,
                             const QString& advice)
    : QLabel(&window), window_(window), hideTimer_(std::move(hideTimer)) {
    setText(Text(why, kind, advice));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(8);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x80));
    setPalette(palette);
    setGeometry(window.rect());
    setCursor(Qt::PointingHandCursor);
    hide();
    // Children without a tooltip of their own pass the question up to the window.
    if (kind == Kind::CannotDim || kind == Kind::BacklightOnly) window.setToolTip(text());
    hideTimer_->setOnTimer([this] { dismiss(); });
    window.installEventFilter(this);
    showOnceRestored();
}

QString DimmingNotice::Text(const QString& why, Kind kind, const QString& advice) {
    if (kind == Kind::AnotherProgram)
        return QStringLiteral("Another program keeps setting the gamma of this screen (output %1), so Duskvane "
                              "has stopped setting its level back. Duskvane takes the screen again at its next "
                              "level change, or when you press Day, Night or a level button. (Click to close.)")
            .arg(why);
    if (kind == Kind::LevelRefused)
        return QStringLiteral("The display %1 refused the brightness level: the ramp read back from it is not "
                              "the one written, so its colours stay as they were. %2Duskvane tries again at the "
                              "next change. (Click to close.)")
            .arg(why, advice.isEmpty() ? QString() : advice + QStringLiteral(". "));
    if (kind == Kind::Backlight) return QStringLiteral("Backlight first: %1. (Click to close.)").arg(why);
    if (kind == Kind::BacklightOnly)
        return QStringLiteral("Duskvane cannot change the colours of this screen: %1. It dims through the "
                              "backlight instead, down to its floor (%2); the colours cannot go lower here. "
                              "(Click to close.)")
            .arg(why, advice);
    return QStringLiteral("Duskvane cannot change the brightness of this screen: %1. "
                          "The schedule keeps running, but nothing is dimmed. %2(Click to close.)")
        .arg(why, advice.isEmpty() ? QString() : advice + QStringLiteral(" "));
}

bool DimmingNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
        showOnceRestored();
    return QLabel::eventFilter(watched, event);
}

void DimmingNotice::showOnceRestored() {
    if (told_ || !window_.isVisible() || window_.isMinimized()) return;
    told_ = true;
    setGeometry(window_.rect());
    show();
    raise();
    hideTimer_->setInterval(kShownMs);
    hideTimer_->setEnabled(true);
}

void DimmingNotice::mousePressEvent(QMouseEvent* event) {
    event->accept();
    dismiss();
}

void DimmingNotice::dismiss() {
    hideTimer_->setEnabled(false);
    hide();
}

}  // namespace duskvane
