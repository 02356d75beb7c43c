#pragma once

// A small raster canvas in the manner of the classic Windows drawing model, over QImage.
// The gauge's drawing code is written against copy modes, pattern brushes laid from the
// bitmap's origin, transparent bitmaps keyed on their bottom-left pixel and colour-keyed
// copies; this layer gives exactly those, pixel for pixel, with no antialiasing anywhere.

#include <QFont>
#include <QImage>
#include <QString>
#include <QColor>

#include <cstdint>
#include <functional>

// 0x00BBGGRR for a plain colour; 0x800000nn for system colour nn.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;

constexpr TColor MakeColor(int r, int g, int b)
{
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Resolves a system colour through the application's palette; plain colours pass through.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
// The pixel value stored in our bitmaps (opaque 0xffRRGGBB).
QRgb ToQRgb(TColor color);
TColor ColorFromQRgb(QRgb pixel);

// Right and bottom are exclusive, as everywhere in this drawing model.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

using TFontStyles = std::uint8_t;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

inline constexpr std::uint8_t DEFAULT_FONT_CHARSET = 1;

// A font's own attributes plus a change notification. Copy-constructing copies the
// attributes but never the listener; assignment is Assign(), which notifies.
class TFont {
public:
    TFont() = default;
    TFont(const TFont& other);
    TFont& operator=(const TFont&) = delete;
    virtual ~TFont() = default;

    // Copies name, height, style, colour, character set and pitch, then notifies once.
    void Assign(const TFont& source);

    const QString& Name() const { return FName; }
    void SetName(const QString& name);
    // Negative: character height in pixels; positive: cell height in pixels.
    int Height() const { return FHeight; }
    void SetHeight(int height);
    // Points at 96 pixels per inch, the resolution the program is laid out for.
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    std::uint8_t Charset() const { return FCharset; }
    void SetCharset(std::uint8_t charset);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch pitch);

    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }

    // Always without antialiasing: text pixels must be exactly the pen colour.
    QFont ToQFont() const;

protected:
    void Changed();

private:
    QString FName = QStringLiteral("MS Sans Serif");
    int FHeight = -11;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    std::uint8_t FCharset = DEFAULT_FONT_CHARSET;
    TFontPitch FPitch = fpDefault;
    std::function<void()> FOnChange;
};

enum TCopyMode : std::uint8_t { cmBlackness, cmSrcCopy, cmSrcInvert };
enum TBrushStyle : std::uint8_t { bsSolid, bsClear };
enum TPenStyle : std::uint8_t { psSolid, psClear };
enum TBackgroundMode : std::uint8_t { bkOpaque, bkTransparent };

class TBitmap;

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    // A pattern brush when set and not empty; laid from the target bitmap's origin.
    const TBitmap* Bitmap = nullptr;
};

// One-pixel pens only: the gauge never draws wider lines.
struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& target) : FTarget(target) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TCopyMode CopyMode() const { return FCopyMode; }
    void SetCopyMode(TCopyMode mode) { FCopyMode = mode; }
    TBrush& Brush() { return FBrush; }
    TPen& Pen() { return FPen; }
    TFont& Font() { return FFont; }
    TBackgroundMode BackgroundMode() const { return FBackgroundMode; }
    void SetBackgroundMode(TBackgroundMode mode) { FBackgroundMode = mode; }

    // Brush fill; the copy mode does not apply.
    void FillRect(const TRect& rect);
    // One-pixel outline inside rect, in the brush.
    void FrameRect(const TRect& rect);
    // Copies source's rectangle onto dest with the copy mode (nearest pixel if sizes
    // differ). Source pixels outside the source bitmap leave their destination alone.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    // A transparent bitmap skips its transparent colour; any other is copied with the
    // copy mode.
    void Draw(int x, int y, const TBitmap& bitmap);
    // Copies source's rectangle onto dest, every pixel of colour `color` replaced by the
    // brush colour.
    void BrushCopy(const TRect& dest, const TBitmap& source, const TRect& sourceRect, TColor color);

    // Filled figures take every pixel whose centre lies inside the figure; with a pen,
    // the figure's border pixels (those with a side neighbour outside) take the pen.
    void Ellipse(const TRect& bounds);
    // The part of the ellipse from the radial through (x1, y1) counter-clockwise to the
    // radial through (x2, y2); the whole ellipse when both radials point the same way.
    void Pie(const TRect& bounds, int x1, int y1, int x2, int y2);

    int TextWidth(const QString& text);
    int TextHeight(const QString& text);
    // Text with its top-left cell corner at (x, y), in the font's colour; the cell is
    // first filled with the brush colour when the background is opaque and the brush solid.
    void TextOut(int x, int y, const QString& text);
    // As TextOut, clipped to clip; an opaque background fills all of clip.
    void TextRect(const TRect& clip, int x, int y, const QString& text);

    TColor Pixel(int x, int y) const;

private:
    template <typename InFigure>
    void FillFigure(const TRect& bounds, InFigure inFigure);
    void DrawText(const TRect* clip, int x, int y, const QString& text);

    TBitmap& FTarget;
    TCopyMode FCopyMode = cmSrcCopy;
    TBrush FBrush;
    TPen FPen;
    TFont FFont;
    TBackgroundMode FBackgroundMode = bkOpaque;
};

// A 32-bit bitmap that owns its pixels and its canvas. Not copyable: use Assign.
class TBitmap {
public:
    TBitmap() = default;
    explicit TBitmap(const QImage& image);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    virtual ~TBitmap() = default;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
    // Resizing keeps the overlapping pixels; new pixels are black.
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);

    // Copies the picture only; this bitmap's transparency setting stays.
    void Assign(const TBitmap& source)
    {
        FImage = source.FImage;
        FWidth = source.FWidth;
        FHeight = source.FHeight;
    }
    void Assign(const QImage& image);
    const QImage& Image() const { return FImage; }

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent) { FTransparent = transparent; }
    // Automatic transparent colour: the bottom-left pixel.
    TColor TransparentColor() const;

    TColor Pixel(int x, int y) const;
    TCanvas& Canvas() { return FCanvas; }

private:
    friend class TCanvas;
    // A bitmap may be w × 0 on its way to w × h; the pixels exist only when both are set.
    int FWidth = 0;
    int FHeight = 0;
    QImage FImage;
    bool FTransparent = false;
    TCanvas FCanvas{*this};
};
