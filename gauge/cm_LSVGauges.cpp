#include "gauge/cm_LSVGauges.h"

#include "gauge/GaugeAccessible.h"
#include "gauge/GaugeMath.h"

#include <QEvent>
#include <QPainter>

#include <limits>
#include <string>

namespace {

// The sunken frame of Frame3D lies one pixel outside the gauge, where the gauge itself
// cannot draw, so this sibling sits just under the gauge and paints it on the parent:
// shadow along the top and left, highlight along the bottom and right.
class Frame3DOutline : public QWidget {
public:
    explicit Frame3DOutline(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("Frame3DOutline"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Local (0, 0) is the parent's (Left - 1, Top - 1); width and height are the
        // gauge's plus two.
        QPainter painter(this);
        const int w = width(), h = height();
        auto frame = [&](int left, int top, int right, int bottom, const QColor& color) {
            painter.fillRect(QRect(left, top, right - left, 1), color);
            painter.fillRect(QRect(left, bottom - 1, right - left, 1), color);
            painter.fillRect(QRect(left, top, 1, bottom - top), color);
            painter.fillRect(QRect(right - 1, top, 1, bottom - top), color);
        };
        frame(0, 0, w - 1, h - 1, ToQColor(clBtnShadow));
        frame(1, 1, w, h, ToQColor(clBtnHighlight));
    }
};

std::string BoundsMessage(std::int32_t low, std::int32_t high)
{
    return "Value must be between " + std::to_string(low) + " and " + std::to_string(high);
}

}  // namespace

// ---- TGFont ----

void TGFont::SetColorOnBackground(TColor color)
{
    if (color == FColorOnBackground)
        return;
    FColorOnBackground = color;
    Changed();
}

void TGFont::SetColorOnFilled(TColor color)
{
    if (color == FColorOnFilled)
        return;
    FColorOnFilled = color;
    Changed();
}

void TGFont::SetFixTextColor(bool fix)
{
    if (fix == FFixTextColor)
        return;
    FFixTextColor = fix;
    Changed();
}

// ---- TBltBitmap ----

void TBltBitmap::MakeLike(const TBitmap& other)
{
    SetWidth(other.Width());
    SetHeight(other.Height());
}

// ---- TLSVGauge: life ----

TLSVGauge::TLSVGauge(QWidget* parent) : QWidget(parent)
{
    FFont.SetColor(clBlack);
    FFont.SetOnChange([this] { HandleFontChange(); });
    // The gauge covers every pixel of itself on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(150, 20);
    InstallGaugeAccessibility();
}

TLSVGauge::~TLSVGauge()
{
    FFont.SetOnChange(nullptr);
    if (FFrameOutline) {
        FFrameOutline->hide();
        FFrameOutline->deleteLater();
    }
}

void TLSVGauge::Repaint()
{
    // Synchronous for a gauge on screen; a hidden gauge has nothing to refresh.
    if (isVisible())
        repaint();
}

void TLSVGauge::HandleFontChange() { Repaint(); }

// ---- TLSVGauge: value model ----

std::int32_t TLSVGauge::PercentFilled() const { return gauge_math::PercentOf(FMinValue, FMaxValue, FProgress); }

void TLSVGauge::SetProgress(std::int32_t value)
{
    const std::int32_t before = PercentFilled();
    // The lower bound is tested first, which matters only while loading has the bounds
    // out of order.
    std::int32_t clamped = value;
    if (value < FMinValue)
        clamped = FMinValue;
    else if (value > FMaxValue)
        clamped = FMaxValue;
    if (clamped == FProgress)
        return;
    FProgress = clamped;
    NotifyGaugeValueChanged(*this);
    // The drawing depends on the whole percentage only.
    if (PercentFilled() != before)
        Repaint();
    emit ValueChanged();
}

void TLSVGauge::SetMinValue(std::int32_t value)
{
    if (value == FMinValue)
        return;
    if (value > FMaxValue && !Loading()) {
        const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(FMaxValue) - 1u);
        throw EInvalidOperation(BoundsMessage(-std::numeric_limits<std::int32_t>::max(), high));
    }
    FMinValue = value;
    if (FProgress < value) {
        FProgress = value;
        NotifyGaugeValueChanged(*this);
    }
    Repaint();
}

void TLSVGauge::SetMaxValue(std::int32_t value)
{
    if (value == FMaxValue)
        return;
    if (value < FMinValue && !Loading()) {
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(FMinValue) + 1u);
        throw EInvalidOperation(BoundsMessage(low, std::numeric_limits<std::int32_t>::max()));
    }
    FMaxValue = value;
    if (FProgress > value) {
        FProgress = value;
        NotifyGaugeValueChanged(*this);
    }
    Repaint();
}

// ---- TLSVGauge: look ----

void TLSVGauge::SetKind(TLSVGaugeKind kind)
{
    if (kind == FKind)
        return;
    FKind = kind;
    Repaint();
}

void TLSVGauge::SetShowText(bool show)
{
    if (show == FShowText)
        return;
    FShowText = show;
    Repaint();
}

void TLSVGauge::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    Repaint();
}

void TLSVGauge::SetForeColor(TColor color)
{
    if (color == FForeColor)
        return;
    FForeColor = color;
    Repaint();
}

void TLSVGauge::SetBackColor(TColor color)
{
    if (color == FBackColor)
        return;
    FBackColor = color;
    PrepareTransparentBack();
    // The transparent fore shows the back through its holes; rebuild it too, or it keeps
    // showing the old back colour.
    if (FTransparentFore)
        PrepareTransparentFore(FTextureOnFore);
    Repaint();
}

void TLSVGauge::SetBorderColor(TColor color)
{
    if (color == FBorderColor)
        return;
    FBorderColor = color;
    Repaint();
}

void TLSVGauge::SetFrame3D(bool frame)
{
    if (frame == FFrame3D)
        return;
    FFrame3D = frame;
    SyncFrameOutline();
    Repaint();
}

void TLSVGauge::SetText(const QString& text)
{
    if (text == FText)  // exact, case-sensitive
        return;
    FText = text;
    Repaint();
    emit ValueChanged();
}

void TLSVGauge::SetHorTextAlignment(TAlignment alignment)
{
    if (alignment == FHorTextAlignment)
        return;
    FHorTextAlignment = alignment;
    Repaint();
}

void TLSVGauge::SetVerTextAlignment(TLSVVerAlignment alignment)
{
    if (alignment == FVerTextAlignment)
        return;
    FVerTextAlignment = alignment;
    Repaint();
}

void TLSVGauge::SetTextInCenterFore(bool center)
{
    if (center == FTextInCenterFore)
        return;
    FTextInCenterFore = center;
    Repaint();
}

void TLSVGauge::SetFont(const TGFont& font)
{
    // Assign raises the font's change notification, which repaints.
    FFont.Assign(font);
}

void TLSVGauge::SetTextureOnBack(const QImage& image)
{
    FTextureOnBack.Assign(image);
    if (FTransparentBack)
        PrepareTransparentBack();
    if (FTransparentFore)  // the fore's holes show this back
        PrepareTransparentFore(FTextureOnFore);
    Repaint();
}

void TLSVGauge::SetTextureOnFore(const QImage& image)
{
    FTextureOnFore.Assign(image);
    if (FTransparentFore)
        PrepareTransparentFore(FTextureOnFore);
    Repaint();
}

void TLSVGauge::SetTransparentFore(bool transparent)
{
    if (transparent == FTransparentFore)
        return;
    FTransparentFore = transparent;
    if (transparent)
        PrepareTransparentFore(FTextureOnFore);
    Repaint();
}

void TLSVGauge::SetTransparentBack(bool transparent)
{
    if (transparent == FTransparentBack)
        return;
    FTransparentBack = transparent;
    if (transparent)
        PrepareTransparentBack();
    PrepareTransparentFore(FTextureOnFore);
    Repaint();
}

// ---- TLSVGauge: window ----

void TLSVGauge::paintEvent(QPaintEvent*)
{
    ++FPaintCount;
    TBitmap control;
    control.SetSize(width(), height());
    Paint(control.Canvas());
    QPainter painter(this);
    painter.drawImage(0, 0, control.Image());
}

QImage TLSVGauge::RenderImage()
{
    TBitmap control;
    control.SetSize(width(), height());
    Paint(control.Canvas());
    return control.Image();
}

void TLSVGauge::SyncFrameOutline()
{
    QWidget* parent = parentWidget();
    const bool wanted = FFrame3D && parent != nullptr && !isWindow() && isVisible();
    if (FFrameOutline && (!wanted || FFrameOutline->parentWidget() != parent)) {
        FFrameOutline->hide();
        if (FFrameOutline->parentWidget() != parent) {
            FFrameOutline->deleteLater();
            FFrameOutline = nullptr;
        }
    }
    if (!wanted)
        return;
    if (!FFrameOutline)
        FFrameOutline = new Frame3DOutline(parent);  // owned by the parent
    FFrameOutline->setGeometry(geometry().adjusted(-1, -1, 1, 1));
    FFrameOutline->stackUnder(this);
    FFrameOutline->show();
}

void TLSVGauge::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (FFrameOutline)
        FFrameOutline->setGeometry(geometry().adjusted(-1, -1, 1, 1));
}

void TLSVGauge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (FFrameOutline)
        FFrameOutline->setGeometry(geometry().adjusted(-1, -1, 1, 1));
}

void TLSVGauge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SyncFrameOutline();
}

void TLSVGauge::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    SyncFrameOutline();
}

void TLSVGauge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        SyncFrameOutline();
}
