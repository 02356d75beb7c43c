// How a TLSVGauge draws itself: composed off-screen on a black image, the bar or pie
// drawn on an overlay that is XOR-ed in, the text inverted over it and recoloured, and
// the result copied to the window in one go.

#include "gauge/cm_LSVGauges.h"

#include "gauge/GaugeMath.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

Q_LOGGING_CATEGORY(lcGauge, "duskvane.gauge")

namespace {

TBrush SolidBrush(TColor color) { return TBrush{color, bsSolid, nullptr}; }

TBrush PatternBrush(const TBitmap& pattern) { return TBrush{clWhite, bsSolid, &pattern}; }

}  // namespace

void TLSVGauge::Paint(TCanvas& control)
{
    // The image and the overlay are locals, so both are released on every path.
    TBitmap image;
    TRect r{0, 0, width(), height()};
    const bool framed = FBorderStyle == bsSingle && FKind != lgkPie;
    if (framed) {
        image.SetSize(width() - 1, height() - 1);
        r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    } else {
        image.SetSize(width(), height());
    }
    ClearToBlack(image);
    {
        TBltBitmap overlay;
        overlay.MakeLike(image);
        ClearToBlack(overlay);
        switch (FKind) {
        case lgkHorizontalBar:
        case lgkVerticalBar:
            PaintBar(overlay, r);
            break;
        case lgkPie3D:
        case lgkPie:
            PaintPie(overlay, r);
            break;
        }
        // XOR onto black: the image becomes the overlay.
        image.Canvas().SetCopyMode(cmSrcInvert);
        image.Canvas().Draw(0, 0, overlay);
        image.Canvas().SetCopyMode(cmSrcCopy);
        if (FShowText)
            PaintText(image, r);
    }
    control.SetCopyMode(cmSrcCopy);
    if (framed) {
        control.Brush() = SolidBrush(FBorderColor);
        control.FrameRect(TRect{0, 0, width(), height()});
    }
    control.CopyRect(r, image.Canvas(), r);
}

void TLSVGauge::ClearToBlack(TBitmap& bitmap)
{
    TCanvas& canvas = bitmap.Canvas();
    const TRect all{0, 0, width(), height()};
    canvas.SetCopyMode(cmBlackness);
    canvas.CopyRect(all, canvas, all);
    canvas.SetCopyMode(cmSrcCopy);
}

void TLSVGauge::SelectBackBrush(TCanvas& canvas)
{
    if (FTextureOnBack.Empty())
        canvas.Brush() = SolidBrush(FBackColor);
    else
        canvas.Brush() = PatternBrush(FTransparentBack ? FTransparentBackImage : FTextureOnBack);
}

void TLSVGauge::PrepareTransparentBack()
{
    if (FTextureOnBack.Empty())
        return;
    FTransparentBackImage.MakeLike(FTextureOnBack);
    TCanvas& canvas = FTransparentBackImage.Canvas();
    canvas.Brush() = SolidBrush(FBackColor);
    canvas.FillRect(TRect{0, 0, FTransparentBackImage.Width(), FTransparentBackImage.Height()});
    TBitmap copy;
    copy.Assign(FTextureOnBack);
    copy.SetTransparent(true);
    // Tiles the copy over the texture's own size; with equal sizes only (0, 0) lands.
    for (int y = 0; y <= FTextureOnBack.Height(); y += copy.Height())
        for (int x = 0; x <= FTextureOnBack.Width(); x += copy.Width())
            canvas.Draw(x, y, copy);
}

void TLSVGauge::PrepareTransparentFore(TBitmap& source)
{
    if (source.Empty())
        return;
    FTransparentForeImage.MakeLike(source);
    TCanvas& canvas = FTransparentForeImage.Canvas();
    SelectBackBrush(canvas);
    canvas.FillRect(TRect{0, 0, source.Width(), source.Height()});
    canvas.Brush() = SolidBrush(clWhite);
    TBitmap copy;
    copy.Assign(source);
    copy.SetTransparent(true);
    for (int y = 0; y <= source.Height(); y += copy.Height())
        for (int x = 0; x <= source.Width(); x += copy.Width())
            canvas.Draw(x, y, copy);
    FTransparentForeIsCapped = &source == &FEdgedForeImage;
}

const TBitmap& TLSVGauge::TransparentForePattern()
{
    // An end-capped paint leaves the capped texture here; once the caps are gone
    // (Edge back to 0, another kind) the plain texture must come back.
    if (FTransparentForeIsCapped)
        PrepareTransparentFore(FTextureOnFore);
    return FTransparentForeImage;
}

std::int32_t TLSVGauge::BlockRounded(std::int32_t extent, std::int32_t textureLength) const
{
    if (!FForeAsBlocks)
        return FFillLength;
    const std::int32_t block = FForeBlockSize != 0 ? FForeBlockSize : textureLength;
    if (FFillLength == extent || block == 0)
        return FFillLength;
    return block * (FFillLength / block);
}

void TLSVGauge::PaintBar(TBltBitmap& overlay, const TRect& r)
{
    FFillLength = 0;
    FDrawnLength = 0;
    // One more than the rectangle's extent: with a frame, exactly R.Right and R.Bottom.
    const std::int32_t w = r.Right - r.Left + 1;
    const std::int32_t h = r.Bottom - r.Top + 1;
    TCanvas& canvas = overlay.Canvas();

    SelectBackBrush(canvas);
    canvas.FillRect(r);
    canvas.Brush() = SolidBrush(FForeColor);
    const bool textured = !FTextureOnFore.Empty();

    if (FKind == lgkHorizontalBar) {
        if (FRunningStrip) {
            PaintRunningStrip(overlay, r);
            return;
        }
        FFillLength = static_cast<std::int32_t>(std::min<std::int64_t>(gauge_math::ExtendedFillLength(PercentFilled(), w), w));
        if (FFillLength <= 0)
            return;
        if (!textured) {
            // The right edge is the fill length itself, not R.Left plus it.
            canvas.FillRect(TRect{r.Left, r.Top, FFillLength, h});
            return;
        }
        const TBitmap* pattern;
        if (FTransparentFore) {
            if (FEdge > 0) {
                BuildEdgedFore();
                PrepareTransparentFore(FEdgedForeImage);
                pattern = &FTransparentForeImage;
            } else {
                pattern = &TransparentForePattern();
            }
        } else if (FEdge > 0) {
            BuildEdgedFore();
            pattern = &FEdgedForeImage;
        } else {
            pattern = &FTextureOnFore;
        }
        FDrawnLength = BlockRounded(w, FTextureOnFore.Width());
        canvas.Brush() = PatternBrush(*pattern);
        canvas.FillRect(TRect{r.Left, r.Top, FDrawnLength, h});
        if (FEdge > 0 && FEdgedGapEnd > FEdgedGapStart) {
            // No middle part to repeat: between the caps the bar's background shows.
            SelectBackBrush(canvas);
            canvas.FillRect(TRect{std::max(r.Left, FEdgedGapStart), r.Top, std::min(FDrawnLength, FEdgedGapEnd), h});
        }
        canvas.Brush().Bitmap = nullptr;
        return;
    }

    // lgkVerticalBar: grows from the bottom.
    if (FRunningStrip) {
        PaintRunningStrip(overlay, r);
        return;
    }
    const std::int64_t fill = gauge_math::ExtendedFillLength(PercentFilled(), h);
    FFillLength = static_cast<std::int32_t>(fill > h ? h - 1 : fill);
    if (FFillLength <= 0)
        return;
    if (!textured) {
        canvas.FillRect(TRect{r.Left, h - FFillLength, w, h});
        return;
    }
    const TBitmap& pattern = FTransparentFore ? TransparentForePattern() : FTextureOnFore;
    FDrawnLength = BlockRounded(h, FTextureOnFore.Height());
    if (FEdge > 0) {
        BuildEdgedFore();
        FEdgedForeImage.SetTransparent(FTransparentFore);
        // Drawn at x 0, not R.Left.
        const int top = h - FDrawnLength;
        canvas.Draw(0, top, FEdgedForeImage);
        if (FEdgedGapEnd > FEdgedGapStart) {
            SelectBackBrush(canvas);
            canvas.FillRect(TRect{r.Left, std::max(r.Top, top + FEdgedGapStart),
                                  std::min(r.Right, FEdgedForeImage.Width()), std::min(r.Bottom, top + FEdgedGapEnd)});
        }
    } else {
        canvas.Brush() = PatternBrush(pattern);
        canvas.FillRect(TRect{r.Left, h - FDrawnLength, w, h});
    }
    canvas.Brush().Bitmap = nullptr;
}

void TLSVGauge::BuildEdgedFore()
{
    TBitmap& texture = FTextureOnFore;
    const int tw = texture.Width(), th = texture.Height();
    const bool horizontal = FKind == lgkHorizontalBar;
    if (horizontal && width() < FFillLength)
        FFillLength = width();
    const int length = FFillLength;
    const int edge = FEdge;

    TBltBitmap middle;
    if (horizontal) {
        middle.SetSize(tw - 2 * edge, th);
        middle.Canvas().CopyRect(TRect{0, 0, middle.Width(), th}, texture.Canvas(), TRect{edge, 0, edge + middle.Width(), th});
    } else {
        middle.SetSize(tw, th - 2 * edge);
        middle.Canvas().CopyRect(TRect{0, 0, tw, middle.Height()}, texture.Canvas(), TRect{0, edge, tw, edge + middle.Height()});
    }

    // Start from black so that nothing of an earlier, longer build lingers.
    FEdgedForeImage.SetSize(0, 0);
    if (horizontal)
        FEdgedForeImage.SetSize(length, th);
    else
        FEdgedForeImage.SetSize(tw, length);
    TCanvas& canvas = FEdgedForeImage.Canvas();

    int cap;
    bool middleFilled = false;
    if (length > 2 * edge) {
        cap = edge;
        if (!middle.Empty()) {
            canvas.Brush() = PatternBrush(middle);
            canvas.FillRect(TRect{0, 0, FEdgedForeImage.Width(), FEdgedForeImage.Height()});
            canvas.Brush().Bitmap = nullptr;
            middleFilled = true;
        }
    } else {
        cap = length / 2 + 1;  // the two caps meet and overlap by one or two pixels
    }

    // The far cap first, so that where the caps overlap the near one wins.
    if (horizontal) {
        canvas.CopyRect(TRect{length - cap, 0, length, th}, texture.Canvas(), TRect{tw - cap, 0, tw, th});
        canvas.CopyRect(TRect{0, 0, cap, th}, texture.Canvas(), TRect{0, 0, cap, th});
    } else {
        canvas.CopyRect(TRect{0, length - cap, tw, length}, texture.Canvas(), TRect{0, th - cap, tw, th});
        canvas.CopyRect(TRect{0, 0, tw, cap}, texture.Canvas(), TRect{0, 0, tw, cap});
    }

    // With an edge of half the texture or more there is nothing to repeat between the
    // caps; remember that stretch so the bar shows its background there.
    const int textureLength = horizontal ? tw : th;
    const int covered = std::min(cap, textureLength);
    FEdgedGapStart = FEdgedGapEnd = 0;
    if (!middleFilled && length - covered > covered) {
        FEdgedGapStart = covered;
        FEdgedGapEnd = length - covered;
    }
}

void TLSVGauge::PaintRunningStrip(TBltBitmap& overlay, const TRect& r)
{
    const std::int32_t step = FRuningStep;
    if (step < 1)
        return;
    FTextureOnFore.SetTransparent(FTransparentFore);
    TCanvas& canvas = overlay.Canvas();
    const int tw = FTextureOnFore.Width(), th = FTextureOnFore.Height();

    if (FKind == lgkHorizontalBar) {
        canvas.Draw(r.Left + FRunOffset, r.Top, FTextureOnFore);
        const int cycle = tw / step;
        const int n = (tw + r.Left + FRunOffset - r.Right) / step;
        if (n <= 0)
            return;
        // What ran past the far end, in whole steps, comes round again at the near end.
        TBitmap piece;
        piece.SetSize(step * n, th);
        piece.SetTransparent(FTransparentFore);
        piece.Canvas().CopyRect(TRect{0, 0, step * n, th}, FTextureOnFore.Canvas(), TRect{tw - step * n, 0, tw, th});
        canvas.Draw(r.Left, r.Top, piece);
        if (n >= cycle)
            FRunOffset = 0;
        return;
    }

    canvas.Draw(r.Left, r.Bottom - FRunOffset - th, FTextureOnFore);
    const int cycle = th / step;
    const int n = (r.Top - (r.Bottom - FRunOffset - th)) / step;
    if (n <= 0)
        return;
    TBitmap piece;
    piece.SetSize(tw, step * n);
    piece.SetTransparent(FTransparentFore);
    piece.Canvas().CopyRect(TRect{0, 0, tw, step * n}, FTextureOnFore.Canvas(), TRect{0, 0, tw, step * n});
    canvas.Draw(r.Left, r.Bottom - step * n, piece);
    if (n >= cycle)
        FRunOffset = 0;
}

void TLSVGauge::PaintPie(TBltBitmap& overlay, const TRect& r)
{
    TCanvas& canvas = overlay.Canvas();
    const int pw = r.Right - r.Left;
    int ph = r.Bottom - r.Top;
    if (FKind == lgkPie3D)
        ph -= FPie3DHeight;

    SelectBackBrush(canvas);
    canvas.FillRect(r);
    if (FKind == lgkPie && FBorderStyle == bsSingle) {
        // The background brush is still selected, so only the outline shows.
        canvas.Pen() = TPen{FBorderColor, psSolid};
        canvas.Ellipse(TRect{r.Left, r.Top, pw - 1, ph - 1});
    }
    canvas.Pen().Style = psClear;
    canvas.Brush().Bitmap = nullptr;

    const std::int32_t percent = PercentFilled();
    if (percent <= 0)
        return;
    // A side taller than the gauge leaves no room for the face: background only.
    if (ph <= 0)
        return;

    const int rx = pw / 2;
    const int ry = ph / 2;
    const auto angle = static_cast<double>((static_cast<long double>(percent) / 50.0L + 0.5L) * std::numbers::pi_v<long double>);
    const auto xs = static_cast<int>(gauge_math::RoundHalfEven(rx * (1.0 - std::cos(angle))));
    const auto ys = static_cast<int>(gauge_math::RoundHalfEven(ry * (1.0 - std::sin(angle))));

    if (FKind == lgkPie3D) {
        // Layer on layer, each a pixel lower; the face goes on top of them at the end.
        canvas.Brush() = SolidBrush(FPie3DColor);
        for (int i = 0; i < FPie3DHeight; ++i)
            canvas.Pie(TRect{r.Left + 1, r.Top + 1 + i, pw - 1, ph - 1 + i}, xs, ys + i, rx, i);
    }

    if (FTextureOnFore.Empty())
        canvas.Brush() = SolidBrush(FForeColor);
    else
        canvas.Brush() = PatternBrush(FTransparentFore ? TransparentForePattern() : FTextureOnFore);
    canvas.Pie(TRect{r.Left + 1, r.Top + 1, pw - 1, ph - 1}, xs, ys, rx, 0);
    canvas.Brush().Bitmap = nullptr;
}

void TLSVGauge::PaintText(TBitmap& image, const TRect& r)
{
    gauge_math::FormatFailure failure = gauge_math::FormatFailure::None;
    const std::optional<QString> formatted =
        gauge_math::FormatWithInteger(FText, PercentFilled(), gauge_math::kMaxGaugeTextLength, &failure);
    if (!formatted) {
        // A paint runs many times a second: say it once per template, draw no text.
        if (FText != FLastBadTemplate) {
            if (failure == gauge_math::FormatFailure::TooLong)
                qCWarning(lcGauge).nospace()
                    << "gauge text template gives a text longer than any gauge can show ("
                    << gauge_math::kMaxGaugeTextLength << " characters), no text drawn: " << FText.left(100);
            else
                qCWarning(lcGauge) << "gauge text template does not fit one integer argument, no text drawn:"
                                   << FText;
            FLastBadTemplate = FText;
        }
        return;
    }
    QString text = *formatted;

    TCanvas& canvas = image.Canvas();
    canvas.Font().Assign(FFont);
    const int tw = canvas.TextWidth(text);
    const int th = canvas.TextHeight(text);

    // Centred on the fill, the text is drawn only where it fits with a pixel to spare.
    if (FTextInCenterFore) {
        if (FKind == lgkHorizontalBar && FFillLength - tw - 1 < 0)
            text.clear();
        if (FKind == lgkVerticalBar && FFillLength - th - 1 < 0)
            text.clear();
    }

    int x;
    switch (FHorTextAlignment) {
    case taLeftJustify:
        x = r.Left + 1;
        break;
    case taRightJustify:
        x = r.Right - tw - 1;
        break;
    default:
        if (FTextInCenterFore && FKind == lgkHorizontalBar)
            x = (FFillLength - tw) / 2 + r.Left;
        else
            x = (r.Right - r.Left + 1 - tw) / 2;
        break;
    }
    const int bottom = FKind == lgkPie3D ? r.Bottom - FPie3DHeight : r.Bottom;
    int y;
    switch (FVerTextAlignment) {
    case taTop:
        y = r.Top + 1;
        break;
    case taBottom:
        y = bottom - th - 1;
        break;
    default:
        if (FTextInCenterFore && FKind == lgkVerticalBar)
            y = (r.Bottom - th) - (FFillLength - th) / 2;
        else
            y = (bottom - r.Top + 1 - th) / 2;
        break;
    }
    // An italic font leans past its advance width.
    const int x2 = x + tw + ((FFont.Style() & fsItalic) != 0 ? tw / 3 : 0);
    const int y2 = y + th;

    if (FFont.FixTextColor()) {
        canvas.SetBackgroundMode(bkTransparent);
        canvas.TextOut(x, y, text);
        canvas.SetBackgroundMode(bkOpaque);
        return;
    }

    TBitmap textBitmap;
    textBitmap.SetSize(image.Width(), image.Height());
    ClearToBlack(textBitmap);
    TCanvas& textCanvas = textBitmap.Canvas();
    textCanvas.Brush().Style = bsClear;
    textCanvas.Font().Assign(FFont);
    textCanvas.Font().SetColor(clWhite);
    textCanvas.TextRect(r, x, y, text);

    // White text XOR-ed in inverts every pixel under it.
    canvas.SetCopyMode(cmSrcInvert);
    canvas.Draw(0, 0, textBitmap);
    canvas.SetCopyMode(cmSrcCopy);

    const TColor brush = ColorToRGB(canvas.Brush().Color);
    const TColor foreKey = ColorToRGB(FForeColor) ^ brush;
    const TColor backKey = ColorToRGB(FBackColor) ^ 0xFFFFFFu;
    const TColor sideKey = ColorToRGB(FPie3DColor) ^ brush;
    const TColor onFilled = FFont.ColorOnFilled();
    const TColor onBack = FFont.ColorOnBackground();
    const TRect area{x, y, x2, y2};
    const int fill = FFillLength;

    if (FRunningStrip) {
        RecolorTextArea(textBitmap, image, area, foreKey, onFilled);
        RecolorTextArea(textBitmap, image, area, backKey, onBack);
        return;
    }
    switch (FKind) {
    case lgkHorizontalBar:
        if (x > fill) {
            RecolorTextArea(textBitmap, image, area, backKey, onBack);
        } else if (fill > x2) {
            RecolorTextArea(textBitmap, image, area, foreKey, onFilled);
        } else {
            RecolorTextArea(textBitmap, image, TRect{x, y, fill, y2}, foreKey, onFilled);
            RecolorTextArea(textBitmap, image, TRect{fill, y, x2, y2}, backKey, onBack);
        }
        break;
    case lgkVerticalBar: {
        const int top = image.Height() - fill;  // the fill's top row
        if (top > y2) {
            RecolorTextArea(textBitmap, image, area, backKey, onBack);
        } else if (top < y) {
            RecolorTextArea(textBitmap, image, area, foreKey, onFilled);
        } else {
            RecolorTextArea(textBitmap, image, TRect{x, top, x2, y2}, foreKey, onFilled);
            RecolorTextArea(textBitmap, image, TRect{x, y, x2, top + 1}, backKey, onBack);
        }
        break;
    }
    case lgkPie3D:
        RecolorTextArea(textBitmap, image, area, foreKey, onFilled);
        RecolorTextArea(textBitmap, image, area, sideKey, onFilled);
        RecolorTextArea(textBitmap, image, area, backKey, onBack);
        break;
    case lgkPie:
        RecolorTextArea(textBitmap, image, area, foreKey, onFilled);
        RecolorTextArea(textBitmap, image, area, backKey, onBack);
        break;
    }
}

void TLSVGauge::RecolorTextArea(TBitmap& textBitmap, TBitmap& image, const TRect& q, TColor key, TColor color)
{
    textBitmap.SetSize(q.Width(), q.Height());
    if (textBitmap.Empty())
        return;
    TCanvas& textCanvas = textBitmap.Canvas();
    textCanvas.Brush() = SolidBrush(color);
    textCanvas.BrushCopy(TRect{0, 0, q.Width(), q.Height()}, image, q, key);
    image.Canvas().Draw(q.Left, q.Top, textBitmap);
}
