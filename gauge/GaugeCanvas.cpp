#include "gauge/GaugeCanvas.h"

#include "gauge/DesignFonts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr QRgb kOpaque = 0xFF000000u;

// The classic desktop scheme, used when there is no application palette to ask.
TColor ClassicSystemColor(int index)
{
    switch (index) {
    case 5: return clWhite;
    case 13: return clNavy;
    case 14: return clWhite;
    case 15: return clSilver;
    case 16: return clGray;
    case 17: return clGray;
    case 20: return clWhite;
    default: return clBlack;
    }
}

bool PaletteRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role)
{
    group = QPalette::Active;
    switch (index) {
    case 5: role = QPalette::Base; return true;
    case 8: role = QPalette::WindowText; return true;
    case 13: role = QPalette::Highlight; return true;
    case 14: role = QPalette::HighlightedText; return true;
    case 15: role = QPalette::Button; return true;
    case 16: role = QPalette::Dark; return true;
    case 17: group = QPalette::Disabled; role = QPalette::Text; return true;
    case 18: role = QPalette::ButtonText; return true;
    case 20: role = QPalette::Light; return true;
    default: return false;
    }
}

// Integer ellipse test on doubled coordinates, so that pixel centres are whole numbers.
struct EllipseTest {
    std::int64_t cx2, cy2, w, h;
    explicit EllipseTest(const TRect& b)
        : cx2(std::int64_t{b.Left} + b.Right), cy2(std::int64_t{b.Top} + b.Bottom),
          w(std::int64_t{b.Right} - b.Left), h(std::int64_t{b.Bottom} - b.Top)
    {
    }
    bool Contains(int x, int y) const
    {
        const std::int64_t dx = 2 * std::int64_t{x} + 1 - cx2, dy = 2 * std::int64_t{y} + 1 - cy2;
        if (w <= 32767 && h <= 32767)  // exact for every widget-sized figure
            return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
        const double fx = static_cast<double>(dx), fy = static_cast<double>(dy);
        const double fw = static_cast<double>(w), fh = static_cast<double>(h);
        return fx * fx * fh * fh + fy * fy * fw * fw <= fw * fw * fh * fh;
    }
};

struct Vec {
    std::int64_t x, y;
};

// Positive when b lies counter-clockwise from a as seen on the screen (y grows downward).
std::int64_t Ccw(Vec a, Vec b) { return a.y * b.x - a.x * b.y; }
std::int64_t Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

struct SectorTest {
    Vec s, e;
    bool full;
    std::int64_t sweep;
    SectorTest(Vec start, Vec end) : s(start), e(end)
    {
        sweep = Ccw(s, e);
        const bool degenerate = (s.x == 0 && s.y == 0) || (e.x == 0 && e.y == 0);
        full = degenerate || (sweep == 0 && Dot(s, e) > 0);
    }
    bool Contains(Vec v) const
    {
        if (full || (v.x == 0 && v.y == 0))
            return true;
        if (sweep > 0)
            return Ccw(s, v) >= 0 && Ccw(v, e) >= 0;
        if (sweep < 0)
            return Ccw(s, v) >= 0 || Ccw(v, e) >= 0;
        return Ccw(s, v) >= 0;  // half ellipse
    }
};

}  // namespace

TColor ColorToRGB(TColor color)
{
    if ((color & 0xFF000000u) != clSystemColor)
        return color & 0xFFFFFFu;
    const int index = static_cast<int>(color & 0xFFu);
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (qGuiApp == nullptr || !PaletteRole(index, group, role))
        return ClassicSystemColor(index);
    return ColorFromQRgb(QGuiApplication::palette().color(group, role).rgb());
}

QRgb ToQRgb(TColor color)
{
    const TColor c = ColorToRGB(color);
    return kOpaque | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

QColor ToQColor(TColor color) { return QColor::fromRgb(ToQRgb(color)); }

TColor ColorFromQRgb(QRgb pixel)
{
    return MakeColor(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// ---- TFont ----

TFont::TFont(const TFont& other)
    : FName(other.FName), FHeight(other.FHeight), FStyle(other.FStyle), FColor(other.FColor),
      FCharset(other.FCharset), FPitch(other.FPitch)
{
}

void TFont::Assign(const TFont& source)
{
    FName = source.FName;
    FHeight = source.FHeight;
    FStyle = source.FStyle;
    FColor = source.FColor;
    FCharset = source.FCharset;
    FPitch = source.FPitch;
    Changed();
}

void TFont::SetName(const QString& name)
{
    if (name.isEmpty() || name == FName)
        return;
    FName = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    if (height == FHeight)
        return;
    FHeight = height;
    Changed();
}

int TFont::Size() const
{
    // Height = -Size * 96 / 72, rounded; back again the same way.
    const int h = -FHeight;
    return static_cast<int>(std::lround(h * 72.0 / 96.0));
}

void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * 96.0 / 72.0))); }

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TFont::SetCharset(std::uint8_t charset)
{
    if (charset == FCharset)
        return;
    FCharset = charset;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch)
{
    if (pitch == FPitch)
        return;
    FPitch = pitch;
    Changed();
}

void TFont::Changed()
{
    if (FOnChange)
        FOnChange();
}

QFont TFont::ToQFont() const
{
    QFont f;
    f.setFamilies(duskvane::FontFamiliesFor(FName));
    f.setStyleHint(FPitch == fpFixed ? QFont::TypeWriter : QFont::SansSerif, QFont::NoAntialias);
    f.setPixelSize(std::max(1, std::abs(FHeight)));
    f.setBold((FStyle & fsBold) != 0);
    f.setItalic((FStyle & fsItalic) != 0);
    f.setUnderline((FStyle & fsUnderline) != 0);
    f.setStrikeOut((FStyle & fsStrikeOut) != 0);
    f.setFixedPitch(FPitch == fpFixed);
    f.setStyleStrategy(QFont::NoAntialias);
    // The character set has no counterpart here: Qt text is Unicode throughout.
    return f;
}

// ---- TBitmap ----

TBitmap::TBitmap(const QImage& image) { Assign(image); }

void TBitmap::Assign(const QImage& image)
{
    if (image.isNull()) {
        FImage = QImage();
        FWidth = FHeight = 0;
        return;
    }
    FImage = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    FWidth = FImage.width();
    FHeight = FImage.height();
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == FWidth && height == FHeight)
        return;
    FWidth = width;
    FHeight = height;
    if (width == 0 || height == 0) {
        FImage = QImage();
        return;
    }
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(kOpaque);
    const int w = std::min(width, FImage.width()), h = std::min(height, FImage.height());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(FImage.constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(resized.scanLine(y)));
    FImage = std::move(resized);
}

TColor TBitmap::TransparentColor() const
{
    return Empty() ? clBlack : Pixel(0, Height() - 1);
}

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clBlack;
    return ColorFromQRgb(reinterpret_cast<const QRgb*>(FImage.constScanLine(y))[x]);
}

// ---- TCanvas ----

namespace {

TRect Clip(const TRect& r, int width, int height)
{
    return TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width), std::min(r.Bottom, height)};
}

}  // namespace

void TCanvas::FillRect(const TRect& rect)
{
    if (FBrush.Style == bsClear || FTarget.Empty())
        return;
    const TRect r = Clip(rect, FTarget.Width(), FTarget.Height());
    if (r.IsEmpty())
        return;
    const TBitmap* pattern = FBrush.Bitmap;
    if (pattern != nullptr && !pattern->Empty()) {
        const int pw = pattern->Width(), ph = pattern->Height();
        for (int y = r.Top; y < r.Bottom; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(pattern->FImage.constScanLine(y % ph));
            auto* dst = reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y));
            int sx = r.Left % pw;
            for (int x = r.Left; x < r.Right; ++x) {
                dst[x] = src[sx];
                if (++sx == pw)
                    sx = 0;
            }
        }
        return;
    }
    if (pattern != nullptr)
        return;  // an empty pattern paints nothing
    const QRgb c = ToQRgb(FBrush.Color);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y)) + r.Left, r.Width(), c);
}

void TCanvas::FrameRect(const TRect& rect)
{
    if (rect.IsEmpty())
        return;
    FillRect({rect.Left, rect.Top, rect.Right, rect.Top + 1});
    FillRect({rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom});
    FillRect({rect.Left, rect.Top, rect.Left + 1, rect.Bottom});
    FillRect({rect.Right - 1, rect.Top, rect.Right, rect.Bottom});
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect)
{
    if (dest.IsEmpty() || FTarget.Empty())
        return;
    const TRect d = Clip(dest, FTarget.Width(), FTarget.Height());
    if (d.IsEmpty())
        return;
    if (FCopyMode == cmBlackness) {
        for (int y = d.Top; y < d.Bottom; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y)) + d.Left, d.Width(), kOpaque);
        return;
    }
    if (sourceRect.IsEmpty())
        return;
    // Copying a bitmap onto itself reads a snapshot, so overlapping rectangles stay sound.
    const QImage src = &source.FTarget == &FTarget ? FTarget.FImage.copy() : source.FTarget.FImage;
    if (src.isNull())
        return;
    const std::int64_t dw = dest.Width(), dh = dest.Height();
    const std::int64_t sw = sourceRect.Width(), sh = sourceRect.Height();
    const bool sameSize = dw == sw && dh == sh;
    const bool invert = FCopyMode == cmSrcInvert;
    for (int y = d.Top; y < d.Bottom; ++y) {
        const int sy = sourceRect.Top + static_cast<int>(sameSize ? y - dest.Top : (y - dest.Top) * sh / dh);
        if (sy < 0 || sy >= src.height())
            continue;
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        auto* t = reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y));
        for (int x = d.Left; x < d.Right; ++x) {
            const int sx = sourceRect.Left + static_cast<int>(sameSize ? x - dest.Left : (x - dest.Left) * sw / dw);
            if (sx < 0 || sx >= src.width())
                continue;
            t[x] = invert ? (t[x] ^ s[sx]) | kOpaque : s[sx];
        }
    }
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    if (bitmap.Empty() || FTarget.Empty())
        return;
    const TRect d = Clip({x, y, x + bitmap.Width(), y + bitmap.Height()}, FTarget.Width(), FTarget.Height());
    if (d.IsEmpty())
        return;
    const bool transparent = bitmap.Transparent();
    const QRgb key = ToQRgb(bitmap.TransparentColor());
    const QImage src = &bitmap == &FTarget ? bitmap.FImage.copy() : bitmap.FImage;
    for (int ty = d.Top; ty < d.Bottom; ++ty) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(ty - y));
        auto* t = reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(ty));
        for (int tx = d.Left; tx < d.Right; ++tx) {
            const QRgb p = s[tx - x] | kOpaque;
            if (transparent) {
                if (p != key)
                    t[tx] = p;
            } else if (FCopyMode == cmSrcCopy) {
                t[tx] = p;
            } else if (FCopyMode == cmSrcInvert) {
                t[tx] = (t[tx] ^ p) | kOpaque;
            } else {
                t[tx] = kOpaque;
            }
        }
    }
}

void TCanvas::BrushCopy(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TColor color)
{
    if (dest.IsEmpty() || sourceRect.IsEmpty() || FTarget.Empty() || source.Empty())
        return;
    const TRect d = Clip(dest, FTarget.Width(), FTarget.Height());
    const QRgb key = ToQRgb(color);
    const QRgb brush = ToQRgb(FBrush.Color);
    const QImage src = &source == &FTarget ? source.FImage.copy() : source.FImage;
    const std::int64_t dw = dest.Width(), dh = dest.Height();
    const std::int64_t sw = sourceRect.Width(), sh = sourceRect.Height();
    for (int y = d.Top; y < d.Bottom; ++y) {
        const int sy = sourceRect.Top + static_cast<int>((y - dest.Top) * sh / dh);
        if (sy < 0 || sy >= src.height())
            continue;
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        auto* t = reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y));
        for (int x = d.Left; x < d.Right; ++x) {
            const int sx = sourceRect.Left + static_cast<int>((x - dest.Left) * sw / dw);
            if (sx < 0 || sx >= src.width())
                continue;
            const QRgb p = s[sx] | kOpaque;
            t[x] = p == key ? brush : p;
        }
    }
}

template <typename InFigure>
void TCanvas::FillFigure(const TRect& bounds, InFigure inFigure)
{
    if (bounds.IsEmpty() || FTarget.Empty())
        return;
    const TRect r = Clip(bounds, FTarget.Width(), FTarget.Height());
    if (r.IsEmpty())
        return;
    const bool pen = FPen.Style != psClear;
    const bool brush = FBrush.Style != bsClear;
    const QRgb penColor = ToQRgb(FPen.Color);
    const TBitmap* pattern = FBrush.Bitmap;
    const bool usePattern = pattern != nullptr && !pattern->Empty();
    if (pattern != nullptr && !usePattern && !pen)
        return;
    const QRgb brushColor = ToQRgb(FBrush.Color);
    for (int y = r.Top; y < r.Bottom; ++y) {
        auto* t = reinterpret_cast<QRgb*>(FTarget.FImage.scanLine(y));
        for (int x = r.Left; x < r.Right; ++x) {
            if (!inFigure(x, y))
                continue;
            if (pen && (!inFigure(x - 1, y) || !inFigure(x + 1, y) || !inFigure(x, y - 1) || !inFigure(x, y + 1))) {
                t[x] = penColor;
            } else if (brush) {
                if (usePattern)
                    t[x] = reinterpret_cast<const QRgb*>(
                        pattern->FImage.constScanLine(y % pattern->Height()))[x % pattern->Width()];
                else if (pattern == nullptr)
                    t[x] = brushColor;
            }
        }
    }
}

void TCanvas::Ellipse(const TRect& bounds)
{
    const EllipseTest ellipse(bounds);
    FillFigure(bounds, [&](int x, int y) {
        return x >= bounds.Left && x < bounds.Right && y >= bounds.Top && y < bounds.Bottom && ellipse.Contains(x, y);
    });
}

void TCanvas::Pie(const TRect& bounds, int x1, int y1, int x2, int y2)
{
    const EllipseTest ellipse(bounds);
    const SectorTest sector({2 * std::int64_t{x1} - ellipse.cx2, 2 * std::int64_t{y1} - ellipse.cy2},
                            {2 * std::int64_t{x2} - ellipse.cx2, 2 * std::int64_t{y2} - ellipse.cy2});
    FillFigure(bounds, [&](int x, int y) {
        if (x < bounds.Left || x >= bounds.Right || y < bounds.Top || y >= bounds.Bottom || !ellipse.Contains(x, y))
            return false;
        return sector.Contains({2 * std::int64_t{x} + 1 - ellipse.cx2, 2 * std::int64_t{y} + 1 - ellipse.cy2});
    });
}

int TCanvas::TextWidth(const QString& text) { return QFontMetrics(FFont.ToQFont()).horizontalAdvance(text); }

int TCanvas::TextHeight(const QString&) { return QFontMetrics(FFont.ToQFont()).height(); }

void TCanvas::TextOut(int x, int y, const QString& text) { DrawText(nullptr, x, y, text); }

void TCanvas::TextRect(const TRect& clip, int x, int y, const QString& text) { DrawText(&clip, x, y, text); }

void TCanvas::DrawText(const TRect* clip, int x, int y, const QString& text)
{
    if (FTarget.Empty())
        return;
    const QFont font = FFont.ToQFont();
    const QFontMetrics metrics(font);
    const bool opaque = FBackgroundMode == bkOpaque && FBrush.Style == bsSolid;
    if (opaque) {
        const TRect cell = clip != nullptr ? *clip
                                           : TRect{x, y, x + metrics.horizontalAdvance(text), y + metrics.height()};
        const TBitmap* pattern = FBrush.Bitmap;
        FBrush.Bitmap = nullptr;  // text backgrounds are always the plain brush colour
        FillRect(cell);
        FBrush.Bitmap = pattern;
    }
    if (text.isEmpty() || (clip != nullptr && clip->IsEmpty()))
        return;
    QPainter painter(&FTarget.FImage);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    if (clip != nullptr)
        painter.setClipRect(QRect(clip->Left, clip->Top, clip->Width(), clip->Height()));
    painter.setFont(font);
    painter.setPen(ToQColor(FFont.Color()));
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

TColor TCanvas::Pixel(int x, int y) const { return FTarget.Pixel(x, y); }
