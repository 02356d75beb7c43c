#include "app/splash/ProgressStrip.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace duskvane {

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
    // The strip covers its whole box, so nothing under it needs repainting when it moves.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressStrip::setRange(std::int32_t minValue, std::int32_t maxValue) {
    if (maxValue < minValue) std::swap(minValue, maxValue);
    if (minValue == min_ && maxValue == max_) return;
    min_ = minValue;
    max_ = maxValue;
    progress_ = std::clamp(progress_, min_, max_);
    update();
}

void ProgressStrip::setProgress(std::int32_t value) {
    value = std::clamp(value, min_, max_);
    if (value == progress_) return;
    const int before = percentDone();
    progress_ = value;
    if (percentDone() != before) update();
}

int ProgressStrip::percentDone() const {
    const std::int64_t range = std::int64_t{max_} - min_;
    if (range == 0) return 0;
    return static_cast<int>((std::int64_t{progress_} - min_) * 100 / range);
}

void ProgressStrip::setBackColor(const QColor& color) {
    if (color == back_) return;
    back_ = color;
    update();
}

void ProgressStrip::setForeColor(const QColor& color) {
    if (color == fore_) return;
    fore_ = color;
    update();
}

int ProgressStrip::FilledWidth(int width, int percent) {
    return std::min(width, static_cast<int>((std::int64_t{width} + 1) * percent / 100));
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), back_);
    painter.fillRect(QRect(0, 0, FilledWidth(width(), percentDone()), height()), fore_);
}

}  // namespace duskvane
