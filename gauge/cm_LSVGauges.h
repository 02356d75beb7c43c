#pragma once

// The value gauge: one integer between two bounds, drawn as a textured bar or a pie with
// an optional text. Writers compare, store and repaint at once; Progress clamps and never
// fails; a bound written across the other bound throws EInvalidOperation.

#include "gauge/GaugeCanvas.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <stdexcept>

enum TLSVGaugeKind : std::uint8_t { lgkHorizontalBar, lgkVerticalBar, lgkPie3D, lgkPie };
enum TBorderStyle : std::uint8_t { bsNone, bsSingle };
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TLSVVerAlignment : std::uint8_t { taTop, taCentered, taBottom };

// "Value must be between %d and %d", shown by the application's error box.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The gauge's font: the usual attributes plus the text colours over the filled and the
// unfilled part. Assign() copies the usual attributes only; the three colours stay.
class TGFont : public TFont {
public:
    TGFont() = default;
    TGFont(const TGFont&) = default;

    TColor ColorOnBackground() const { return FColorOnBackground; }
    void SetColorOnBackground(TColor color);
    TColor ColorOnFilled() const { return FColorOnFilled; }
    void SetColorOnFilled(TColor color);
    bool FixTextColor() const { return FFixTextColor; }
    void SetFixTextColor(bool fix);

private:
    TColor FColorOnBackground = clBlack;
    TColor FColorOnFilled = clWhite;
    bool FFixTextColor = false;
};

class TBltBitmap : public TBitmap {
public:
    using TBitmap::TBitmap;
    // Takes the other bitmap's width, then its height; the pixels are not copied.
    void MakeLike(const TBitmap& other);
};

class TLSVGauge : public QWidget {
    Q_OBJECT

public:
    explicit TLSVGauge(QWidget* parent = nullptr);
    ~TLSVGauge() override;

    std::int32_t MinValue() const { return FMinValue; }
    void SetMinValue(std::int32_t value);
    std::int32_t MaxValue() const { return FMaxValue; }
    void SetMaxValue(std::int32_t value);
    std::int32_t Progress() const { return FProgress; }
    void SetProgress(std::int32_t value);
    // 0 to 100 while the bounds are in order; 0 for equal bounds.
    std::int32_t PercentFilled() const;

    TLSVGaugeKind Kind() const { return FKind; }
    void SetKind(TLSVGaugeKind kind);
    bool ShowText() const { return FShowText; }
    void SetShowText(bool show);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    TColor ForeColor() const { return FForeColor; }
    void SetForeColor(TColor color);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor color);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor color);
    bool Frame3D() const { return FFrame3D; }
    void SetFrame3D(bool frame);
    // A format template with one integer argument (the percentage) when ShowText is on;
    // otherwise any string the owner wants to keep with the value.
    const QString& Text() const { return FText; }
    void SetText(const QString& text);
    TAlignment HorTextAlignment() const { return FHorTextAlignment; }
    void SetHorTextAlignment(TAlignment alignment);
    TLSVVerAlignment VerTextAlignment() const { return FVerTextAlignment; }
    void SetVerTextAlignment(TLSVVerAlignment alignment);
    // Any change of the font, through here or through SetFont, repaints the gauge.
    TGFont& Font() { return FFont; }
    const TGFont& Font() const { return FFont; }
    void SetFont(const TGFont& font);

    // The textures are copied; the caller keeps its own image.
    const QImage& TextureOnBack() const { return FTextureOnBack.Image(); }
    void SetTextureOnBack(const QImage& image);
    const QImage& TextureOnFore() const { return FTextureOnFore.Image(); }
    void SetTextureOnFore(const QImage& image);
    bool TransparentFore() const { return FTransparentFore; }
    void SetTransparentFore(bool transparent);
    bool TransparentBack() const { return FTransparentBack; }
    void SetTransparentBack(bool transparent);

    // Stored as given and used from the next paint on.
    bool ForeAsBlocks() const { return FForeAsBlocks; }
    void SetForeAsBlocks(bool blocks) { FForeAsBlocks = blocks; }
    std::int32_t ForeBlockSize() const { return FForeBlockSize; }
    void SetForeBlockSize(std::int32_t size) { FForeBlockSize = size; }
    std::int32_t Pie3DHeight() const { return FPie3DHeight; }
    void SetPie3DHeight(std::int32_t height) { FPie3DHeight = height; }
    TColor Pie3DColor() const { return FPie3DColor; }
    void SetPie3DColor(TColor color) { FPie3DColor = color; }
    std::int32_t Edge() const { return FEdge; }
    void SetEdge(std::int32_t edge) { FEdge = edge; }
    bool RunningStrip() const { return FRunningStrip; }
    void SetRunningStrip(bool running) { FRunningStrip = running; }
    std::int32_t RuningStep() const { return FRuningStep; }
    void SetRuningStep(std::int32_t step) { FRuningStep = step; }

    bool TextInCenterFore() const { return FTextInCenterFore; }
    void SetTextInCenterFore(bool center);

    // While loading, the bound writers skip their order check so stored settings can be
    // applied one by one; everything else behaves as usual.
    void BeginLoading() { ++FLoading; }
    void EndLoading()
    {
        if (FLoading > 0)
            --FLoading;
    }
    bool Loading() const { return FLoading > 0; }
    class LoadingScope {
    public:
        explicit LoadingScope(TLSVGauge& gauge) : FGauge(gauge) { FGauge.BeginLoading(); }
        ~LoadingScope() { FGauge.EndLoading(); }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        TLSVGauge& FGauge;
    };

    // How many times the gauge has painted itself on its window.
    int PaintCount() const { return FPaintCount; }
    // The gauge composed exactly as its window shows it, width × height.
    QImage RenderImage();

    // Internal state, readable for inspection.
    std::int32_t FillLength() const { return FFillLength; }
    std::int32_t DrawnLength() const { return FDrawnLength; }
    std::int32_t RunOffset() const { return FRunOffset; }
    const TBltBitmap& EdgedForeImage() const { return FEdgedForeImage; }
    const TBltBitmap& TransparentBackImage() const { return FTransparentBackImage; }
    const TBltBitmap& TransparentForeImage() const { return FTransparentForeImage; }

signals:
    // Progress or Text took a different value (the main window's tick follows it).
    void ValueChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Repaint();
    void HandleFontChange();
    void SyncFrameOutline();

    void Paint(TCanvas& control);
    void ClearToBlack(TBitmap& bitmap);
    void PrepareTransparentBack();
    void PrepareTransparentFore(TBitmap& source);
    void SelectBackBrush(TCanvas& canvas);
    const TBitmap& TransparentForePattern();
    void PaintBar(TBltBitmap& overlay, const TRect& r);
    std::int32_t BlockRounded(std::int32_t extent, std::int32_t textureLength) const;
    void PaintText(TBitmap& image, const TRect& r);
    void RecolorTextArea(TBitmap& textBitmap, TBitmap& image, const TRect& q, TColor key, TColor color);
    void PaintPie(TBltBitmap& overlay, const TRect& r);
    void BuildEdgedFore();
    void PaintRunningStrip(TBltBitmap& overlay, const TRect& r);

    std::int32_t FMinValue = 0;
    std::int32_t FMaxValue = 100;
    std::int32_t FProgress = 0;
    TLSVGaugeKind FKind = lgkHorizontalBar;
    bool FShowText = true;
    TBorderStyle FBorderStyle = bsSingle;
    TColor FForeColor = clNavy;
    TColor FBackColor = clWhite;
    TColor FBorderColor = clBlack;
    bool FFrame3D = true;
    QString FText = QStringLiteral("%d%%");
    TAlignment FHorTextAlignment = taCenter;
    TLSVVerAlignment FVerTextAlignment = taCentered;
    TGFont FFont;
    std::int32_t FEdge = 0;
    TBltBitmap FTextureOnBack;
    TBltBitmap FTextureOnFore;
    TBltBitmap FEdgedForeImage;
    TBltBitmap FTransparentBackImage;
    TBltBitmap FTransparentForeImage;
    bool FTransparentBack = false;
    bool FTransparentFore = false;
    bool FForeAsBlocks = false;
    std::int32_t FForeBlockSize = 0;
    bool FTextInCenterFore = false;
    std::int32_t FPie3DHeight = 20;
    TColor FPie3DColor = clBlack;
    bool FRunningStrip = false;
    std::int32_t FRuningStep = 1;
    std::int32_t FRunOffset = 0;
    std::int32_t FFillLength = 0;
    std::int32_t FDrawnLength = 0;

    // Whether TransparentForeImage currently holds the end-capped texture rather than
    // TextureOnFore, and the uncovered stretch of EdgedForeImage when the texture has no
    // middle part to repeat.
    bool FTransparentForeIsCapped = false;
    int FEdgedGapStart = 0;
    int FEdgedGapEnd = 0;

    int FLoading = 0;
    int FPaintCount = 0;
    QString FLastBadTemplate;
    QPointer<QWidget> FFrameOutline;
};

// The same types under the program's namespace, for code that lives there.
namespace duskvane {
using ::EInvalidOperation;
using ::TBltBitmap;
using ::TColor;
using ::TGFont;
using ::TLSVGauge;
using ::TLSVGaugeKind;
using ::TBorderStyle;
using ::TAlignment;
using ::TLSVVerAlignment;
using enum ::TLSVGaugeKind;
using enum ::TBorderStyle;
using enum ::TAlignment;
using enum ::TLSVVerAlignment;
}  // namespace duskvane
