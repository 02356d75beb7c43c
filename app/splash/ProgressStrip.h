#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <cstdint>

namespace duskvane {

// A flat horizontal progress bar without frame or text: the whole strip in BackColor,
// then from the left edge a part in ForeColor as wide as the whole-number percentage
// says. It repaints only when that percentage changes, so a fast counter costs a
// repaint every hundredth of the range at most.
class ProgressStrip final : public QWidget {
public:
    explicit ProgressStrip(QWidget* parent = nullptr);

    // Progress is clamped into MinValue..MaxValue.
    void setRange(std::int32_t minValue, std::int32_t maxValue);
    std::int32_t minValue() const { return min_; }
    std::int32_t maxValue() const { return max_; }

    void setProgress(std::int32_t value);
    std::int32_t progress() const { return progress_; }

    // trunc(100 × (Progress − MinValue) / (MaxValue − MinValue)); 0 for an empty range.
    int percentDone() const;

    void setBackColor(const QColor& color);
    void setForeColor(const QColor& color);
    QColor backColor() const { return back_; }
    QColor foreColor() const { return fore_; }

    // Width of the fore part for a strip `width` pixels wide: trunc((width + 1) × p / 100),
    // cut at the right edge.
    static int FilledWidth(int width, int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t progress_ = 0;
    QColor back_ = Qt::white;
    QColor fore_ = Qt::black;
};

}  // namespace duskvane
