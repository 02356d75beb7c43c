/*
 * Passes the engine's values to Qt widgets and back, converting text between std::string and
 * QString as UTF-8. Captions and titles are compared first, so an unchanged one stops here. The
 * adapters keep plain references, so the widgets must outlive them.
 */
#include "WidgetSeams.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QMessageBox>

#include "gauge/cm_LSVGauges.h"

namespace duskvane {

std::int32_t GaugeValue::progress() const { return gauge_.Progress(); }
void GaugeValue::setProgress(std::int32_t value) { gauge_.SetProgress(value); }
std::string GaugeValue::text() const {
    const QString& text = gauge_.Text();
    // The kept bytes are decoded again for the comparison. A lone byte FF shows as the replacement
    // character, which would convert back to three other bytes; while the gauge still shows it, FF
    // itself is returned.
    return text == QString::fromStdString(bytes_) ? bytes_ : text.toStdString();
}

void GaugeValue::setText(const std::string& text) {
    bytes_ = text;
    gauge_.SetText(QString::fromStdString(text));
}

void GroupBoxPanel::setCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    box_.setTitle(QString::fromStdString(caption));
}

void GroupBoxPanel::setEnabled(bool enabled) { box_.setEnabled(enabled); }

bool CheckBoxSwitch::checked() const { return box_.isChecked(); }
// setChecked emits toggled() but not clicked(); the window runs its handler on clicked() only.
void CheckBoxSwitch::setChecked(bool checked) { box_.setChecked(checked); }
void CheckBoxSwitch::setCaption(const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    if (box_.text() != text) box_.setText(text);
}

WindowShell::WindowShell(QWidget& window) : window_(window), title_(window.windowTitle().toStdString()) {}

void WindowShell::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    // Taskbars show a minimised window's title or its icon name: both carry the title.
    const QString text = QString::fromStdString(title);
    window_.setWindowTitle(text);
    window_.setWindowIconText(text);
}

// Adding the flag keeps the other state bits, so a maximised window is still maximised when it
// comes back.
void WindowShell::minimize() { window_.setWindowState(window_.windowState() | Qt::WindowMinimized); }

void WindowShell::showError(const std::string& text) {
    if (errorSink) {
        errorSink(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_), QString::fromStdString(text),
                    QMessageBox::Ok, window_.isVisible() ? &window_ : nullptr);
    // Blocks the caller until the box is closed, but runs an event loop meanwhile, so timers can
    // still fire.
    box.exec();
}

}  // namespace duskvane
