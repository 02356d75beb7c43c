#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace duskvane {

// How a shadowed caption looks: the caption in one colour over a soft copy of itself
// in the shadow colour, shifted right and down.
struct ShadowLabelStyle {
    QFont font;
    QColor color = Qt::blue;
    QColor shadowColor = Qt::black;
    int shadowDistance = 3;
    // Passes of a 3-pixel box blur: the shadow fades out over about this many pixels.
    int blurCount = 4;
};

// A one-line caption with a soft drop shadow, drawn left-aligned at the top-left of
// its box. The box is the caption's extent grown by 8 pixels to the right and
// downwards, room for the shadow. Nothing is erased: what lies under the label shows
// around and between the letters.
class ShadowLabel final : public QWidget {
public:
    ShadowLabel(const QString& caption, const ShadowLabelStyle& style, QWidget* parent);

    const QString& caption() const { return caption_; }
    const ShadowLabelStyle& style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    ShadowLabelStyle style_;
    QPoint baseline_;  // where the caption's baseline starts inside the box
    QImage shadow_;    // blurred shadow, built once: the caption never changes
    QPoint shadowOrigin_;
};

// Blurs an ARGB32 premultiplied image in place with `passes` rounds of a 3 × 3 box.
void BoxBlur(QImage& image, int passes);

}  // namespace duskvane
