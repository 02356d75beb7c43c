/*
 * Paints gauges of chosen sizes into images with RenderImage and compares single pixels, whole
 * areas or sets of colours with values worked out by hand. MakeGauge supplies a gauge without
 * text; a test then sets textures, colours and progress, paints, and reads the result through At.
 * Coordinate textures store their own position in each pixel, so a wrong offset, repeat or layer
 * appears as a wrong colour. The sunken frame lies outside the gauge's own area, so its tests grab
 * a shown parent window instead of calling RenderImage.
 */
#include "GaugeTestSupport.h"

#include "gauge/LampTextures.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <vector>

namespace {

// In Format_RGB32, QImage::fill with a number writes that number into each pixel unchanged, so the
// QRgb from ToQRgb can be stored directly.
QImage SolidTexture(int width, int height, TColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ToQRgb(color));
    return image;
}

// QRgb keeps red in the high colour byte and TColor keeps blue there (clNavy is 0x800000).
// Converting here lets pixels be compared directly with the cl constants and with Coordinate.
TColor At(const QImage& image, int x, int y) { return ColorFromQRgb(image.pixel(x, y)); }

// The tag goes into the blue channel, so the two textures differ even at the same x and y. With
// equal tags, swapped layers would go unnoticed.
constexpr int kBackTag = 0x11;
constexpr int kForeTag = 0x99;

// Text is off because glyphs would cover pixels that the tests compare. MaxValue goes first: a new
// gauge spans 0 to 100 and SetMinValue throws above MaxValue, so bounds of 120 and 150 are
// accepted only in this order. A maximum below 0 is refused here, because MinValue is still 0.
std::unique_ptr<TLSVGauge> MakeGauge(int width, int height, std::int32_t min = 0, std::int32_t max = 100)
{
    auto gauge = std::make_unique<TLSVGauge>();
    gauge->resize(width, height);
    gauge->SetShowText(false);
    gauge->SetMaxValue(max);
    gauge->SetMinValue(min);
    return gauge;
}

// ---- bars ----

struct FramedCase {
    std::int32_t progress;
    int lastFilledColumn;  // 0: nothing filled
    // One more than lastFilledColumn when anything is filled, because the fill stops before the
    // column with this number.
    std::int32_t fillLength;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FramedCase& c) { return os << "Progress " << c.progress; }

class GaugeMainWindowBar : public ::testing::TestWithParam<FramedCase> {};

// For Progress 12 in 0 to 23 the percentage is 12 × 100 / 23 = 52, and 52 % of W = 91 is 47.32,
// cut to 47. The border covers column 0, so columns 1 to 46 show the fore texture and 47 to 90 the
// back texture.
TEST_P(GaugeMainWindowBar, FillsTheInnerColumnsUpToTheFillLength)
{
    const FramedCase c = GetParam();
    auto gauge = MakeGauge(92, 20, 0, 23);
    gauge->SetBorderColor(clRed);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(CoordinateTexture(92, 20, kForeTag));
    gauge->SetProgress(c.progress);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->FillLength(), c.fillLength);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 92; ++x) {
            TColor expected;
            if (x == 0 || x == 91 || y == 0 || y == 19)
                expected = clRed;
            else if (x <= c.lastFilledColumn)
                expected = Coordinate(x, y, kForeTag);
            else
                expected = Coordinate(x, y, kBackTag);
            ASSERT_EQ(At(image, x, y), expected) << "pixel " << x << "," << y;
        }
    }
}

// The first and last cases are the two ends: nothing filled, and 100 % of 91, which reaches column
// 90, the last one inside the border.
INSTANTIATE_TEST_SUITE_P(HourGauge, GaugeMainWindowBar,
                         ::testing::Values(FramedCase{0, 0, 0}, FramedCase{12, 46, 47}, FramedCase{23, 90, 91}));

// The red BorderColor must have no effect under bsNone; a border drawn anyway would turn pixel (0,
// 0) red. The fill of 46 takes columns 0 to 45, so columns 45 and 46 are the two sides of the
// split.
TEST(GaugeBar, WithoutABorderTheBarAndTexturesStartAtColumnZero)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetBorderStyle(bsNone);
    gauge->SetBorderColor(clRed);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(CoordinateTexture(92, 20, kForeTag));
    gauge->SetProgress(50);
    const QImage image = gauge->RenderImage();
    // W is one more than the width: 93 × 50 % = 46.
    EXPECT_EQ(gauge->FillLength(), 46);
    EXPECT_EQ(At(image, 0, 0), Coordinate(0, 0, kForeTag));
    EXPECT_EQ(At(image, 45, 19), Coordinate(45, 19, kForeTag));
    EXPECT_EQ(At(image, 46, 0), Coordinate(46, 0, kBackTag));
    EXPECT_EQ(At(image, 91, 19), Coordinate(91, 19, kBackTag));
}

struct PlainCase {
    int extent;  // W of a framed gauge: its width less one
    std::int32_t percent;
    std::int32_t fillLength;
};

std::ostream& operator<<(std::ostream& os, const PlainCase& c) { return os << c.percent << "% of " << c.extent; }

class GaugePlainBar : public ::testing::TestWithParam<PlainCase> {};

TEST_P(GaugePlainBar, FillsInForeColorUpToTheFillLengthItself)
{
    const PlainCase c = GetParam();
    // W of a framed gauge is its width less one, so the width has to be W + 1.
    auto gauge = MakeGauge(c.extent + 1, 10);
    gauge->SetForeColor(clGreen);
    gauge->SetBackColor(clYellow);
    gauge->SetProgress(c.percent);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->FillLength(), c.fillLength);
    // The fill's right edge is the fill length, so a framed bar shows one column less.
    for (int x = 1; x < c.extent; ++x)
        ASSERT_EQ(At(image, x, 5), x < c.fillLength ? clGreen : clYellow) << "column " << x;
}

// Four products that are whole on paper come out one lower: 5 % of 20 gives 0, 10 % of 90 gives 8,
// 20 % of 100 gives 19 and 80 % of 90 gives 71. Plain integer arithmetic, W * percent / 100, would
// fail them. 50 % of 91 is 45.5, cut to 45, and 100 % keeps the full 149.
INSTANTIATE_TEST_SUITE_P(ExtendedPrecision, GaugePlainBar,
                         ::testing::Values(PlainCase{20, 5, 0}, PlainCase{90, 10, 8}, PlainCase{91, 50, 45},
                                           PlainCase{100, 20, 19}, PlainCase{90, 80, 71}, PlainCase{149, 100, 149}));

// Both textures repeat from pixel (0, 0) under the border, not from column 1 or from the edge of
// the fill. Column 47, the first one of the background, therefore shows column 47 % 7 = 5 of the
// back texture.
TEST(GaugeBar, ASmallTextureRepeatsFromTheControlsTopLeftCorner)
{
    auto gauge = MakeGauge(92, 20, 0, 23);
    gauge->SetTextureOnBack(CoordinateTexture(7, 5, kBackTag));
    gauge->SetTextureOnFore(CoordinateTexture(6, 4, kForeTag));
    gauge->SetProgress(12);
    const QImage image = gauge->RenderImage();
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 91; ++x)
            ASSERT_EQ(At(image, x, y), x <= 46 ? Coordinate(x % 6, y % 4, kForeTag) : Coordinate(x % 7, y % 5, kBackTag))
                << "pixel " << x << "," << y;
}

// A fore texture whose every third column has the colour of its bottom-left pixel.
QImage HoledForeTexture()
{
    QImage image = SolidTexture(92, 20, clGreen);
    // Column 0 has to be among the holes: the bottom-left pixel (0, 19) supplies the key colour.
    // Starting at column 1 would make green the key and turn the solid columns into the holes.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 92; x += 3)
            image.setPixel(x, y, ToQRgb(clFuchsia));
    return image;
}

// At 100 % the fill covers the whole inside of the border, so each inner pixel comes from the fore
// image. A hole must show the back pixel of the same position, for example (3, y) in column 3.
TEST(GaugeTransparency, TheForeTexturesKeyColourShowsTheBackTexture)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(HoledForeTexture());
    gauge->SetTransparentFore(true);
    gauge->SetProgress(100);
    const QImage image = gauge->RenderImage();
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 91; ++x)
            ASSERT_EQ(At(image, x, y), x % 3 == 0 ? Coordinate(x, y, kBackTag) : clGreen) << "pixel " << x << "," << y;
}

// Column 3 is a hole and column 4 is solid. A new gauge has a white BackColor, and a later change
// of it must also reach the holes that were white before.
TEST(GaugeTransparency, WithoutABackTextureTheHolesShowTheCurrentBackColor)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnFore(HoledForeTexture());
    gauge->SetTransparentFore(true);
    gauge->SetProgress(100);
    EXPECT_EQ(At(gauge->RenderImage(), 3, 5), clWhite);
    EXPECT_EQ(At(gauge->RenderImage(), 4, 5), clGreen);
    gauge->SetBackColor(clYellow);
    EXPECT_EQ(At(gauge->RenderImage(), 3, 5), clYellow);
}

// QImage::cacheKey changes when an image is replaced or modified, so equal keys after two paints
// mean that painting left both prepared images alone.
TEST(GaugeTransparency, ThePreparedImagesAreRebuiltByWritersNotByPaints)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(HoledForeTexture());
    gauge->SetTransparentBack(true);
    gauge->SetTransparentFore(true);
    gauge->SetProgress(60);
    const qint64 back = gauge->TransparentBackImage().Image().cacheKey();
    const qint64 fore = gauge->TransparentForeImage().Image().cacheKey();
    gauge->RenderImage();
    gauge->RenderImage();
    EXPECT_EQ(gauge->TransparentBackImage().Image().cacheKey(), back);
    EXPECT_EQ(gauge->TransparentForeImage().Image().cacheKey(), fore);

    // A new back texture reaches the fore's holes at once.
    gauge->SetTransparentBack(false);
    gauge->SetTextureOnBack(SolidTexture(92, 20, clTeal));
    // Read before the next RenderImage, so the teal has to be in the prepared image without the
    // help of a paint.
    EXPECT_EQ(gauge->TransparentForeImage().Pixel(3, 5), clTeal);
    EXPECT_EQ(At(gauge->RenderImage(), 3, 5), clTeal);
}

TEST(GaugeTransparency, TheBackTexturesKeyColourShowsBackColor)
{
    auto gauge = MakeGauge(92, 20);
    QImage back = CoordinateTexture(92, 20, kBackTag);
    // The key is (0, 19) with the back tag. The columns between the holes have a red value of x,
    // which is not 0 there, so none of their pixels matches the key by chance.
    const QRgb key = back.pixel(0, 19);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 92; x += 4)
            back.setPixel(x, y, key);
    gauge->SetBackColor(clAqua);
    gauge->SetTextureOnBack(back);
    gauge->SetTransparentBack(true);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(At(image, 4, 7), clAqua);
    EXPECT_EQ(At(image, 5, 7), Coordinate(5, 7, kBackTag));
    // Prepared when the colour changes, not left for the next paint to notice.
    gauge->SetBackColor(clLime);
    EXPECT_EQ(gauge->TransparentBackImage().Pixel(8, 3), clLime);
    EXPECT_EQ(At(gauge->RenderImage(), 8, 3), clLime);
}

struct BlockCase {
    // 0 takes the fore texture's width as the block size.
    std::int32_t blockSize;
    int textureWidth;
    std::int32_t progress;
    std::int32_t drawnLength;
};

std::ostream& operator<<(std::ostream& os, const BlockCase& c)
{
    return os << "block " << c.blockSize << " texture " << c.textureWidth << " progress " << c.progress;
}

class GaugeBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(GaugeBlocks, RoundTheTexturedFillDownToWholeBlocks)
{
    const BlockCase c = GetParam();
    auto gauge = MakeGauge(92, 20, 0, 23);
    gauge->SetTextureOnFore(SolidTexture(c.textureWidth, 20, clGreen));
    gauge->SetForeAsBlocks(true);
    gauge->SetForeBlockSize(c.blockSize);
    gauge->SetProgress(c.progress);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->DrawnLength(), c.drawnLength);
    for (int x = 1; x < 91; ++x)
        ASSERT_EQ(At(image, x, 9), x < c.drawnLength ? clGreen : clWhite) << "column " << x;
}

// Progress 12 fills 47 columns: blocks of 10 leave 40, blocks of the texture's 6 leave 42, a block
// of 92 leaves nothing and blocks of 1 leave all 47. A full gauge is not rounded: its 91 columns
// stay 91 instead of 90, so the bar still reaches its far end.
INSTANTIATE_TEST_SUITE_P(Blocks, GaugeBlocks,
                         ::testing::Values(BlockCase{10, 92, 12, 40}, BlockCase{10, 92, 23, 91},
                                           BlockCase{0, 6, 12, 42}, BlockCase{0, 92, 12, 0}, BlockCase{1, 92, 12, 47}));

// A plain test can share the name GaugeBlocks with the fixture because the instantiated suite is
// called Blocks/GaugeBlocks. Without a fore texture the fill keeps its 47 columns, so navy runs
// through column 46 and does not stop at 40.
TEST(GaugeBlocks, APlainColourFillIgnoresBlocks)
{
    auto gauge = MakeGauge(92, 20, 0, 23);
    gauge->SetForeAsBlocks(true);
    gauge->SetForeBlockSize(10);
    gauge->SetProgress(12);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(At(image, 46, 9), clNavy);
    EXPECT_EQ(At(image, 47, 9), clWhite);
}

TEST(GaugeVerticalBar, GrowsFromTheBottom)
{
    auto gauge = MakeGauge(30, 50);
    gauge->SetKind(lgkVerticalBar);
    gauge->SetForeColor(clGreen);
    gauge->SetProgress(50);
    QImage image = gauge->RenderImage();
    // H = 49, fill 24: rows 25 to 48.
    EXPECT_EQ(gauge->FillLength(), 24);
    for (int y = 1; y < 49; ++y)
        for (int x = 1; x < 29; ++x)
            ASSERT_EQ(At(image, x, y), y >= 25 ? clGreen : clWhite) << "pixel " << x << "," << y;

    // Rounding to 21 takes rows away at the top, so the bar still stands on the bottom and now
    // starts at row 49 - 21 = 28, with texture row 0. Pixel (12, 48) shows column 12 % 5 = 2 and,
    // 20 rows further down, row 20 % 7 = 6.
    gauge->SetTextureOnFore(CoordinateTexture(5, 7, kForeTag));
    gauge->SetForeAsBlocks(true);
    gauge->SetForeBlockSize(0);  // the texture's height, 7: 24 rounds to 21
    image = gauge->RenderImage();
    EXPECT_EQ(gauge->DrawnLength(), 21);
    EXPECT_EQ(At(image, 3, 27), clWhite);
    EXPECT_EQ(At(image, 3, 28), Coordinate(3, 0, kForeTag));
    EXPECT_EQ(At(image, 12, 48), Coordinate(2, 6, kForeTag));
}

// ---- text ----

std::set<TColor> ColorsIn(const QImage& image, int x0, int x1, int y0, int y1)
{
    // The limits x1 and y1 are exclusive, so 1, 149, 1, 19 is the inside of a framed 150 × 20
    // gauge. Comparing the whole set fails on a missing colour as well as on a stray one, such as
    // a smoothed glyph edge.
    std::set<TColor> colors;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            colors.insert(At(image, x, y));
    return colors;
}

// Uses the same exclusive limits as ColorsIn. Callers compare the result with 0 or a small number,
// since the exact count of glyph pixels depends on the font.
int Count(const QImage& image, TColor color, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += At(image, x, y) == color ? 1 : 0;
    return n;
}

TEST(GaugeText, ANewGaugeShowsItsPercentageBlackOnWhite)
{
    TLSVGauge gauge;
    const QImage image = gauge.RenderImage();
    EXPECT_EQ(ColorsIn(image, 1, 149, 1, 19), (std::set<TColor>{clWhite, clBlack}));
    // The text sits in the middle, away from the left and right ends.
    EXPECT_GT(Count(image, clBlack, 60, 90, 1, 19), 5);
    EXPECT_EQ(Count(image, clBlack, 1, 40, 1, 19), 0);
    EXPECT_EQ(Count(image, clBlack, 110, 149, 1, 19), 0);
}

// The text changes colour at the fill's edge, even in the middle of a glyph. W is 149 and 50 % of
// it is 74.5, cut to 74, which puts the edge inside the centred text. A crossing glyph painted in
// one colour would add a third colour to one of the sets.
TEST(GaugeText, OverTheFillTheTextTakesColorOnFilledAndElsewhereColorOnBackground)
{
    TLSVGauge gauge;
    gauge.SetProgress(50);
    QImage image = gauge.RenderImage();
    ASSERT_EQ(gauge.FillLength(), 74);
    EXPECT_EQ(ColorsIn(image, 1, 74, 1, 19), (std::set<TColor>{clNavy, clWhite}));
    EXPECT_EQ(ColorsIn(image, 74, 149, 1, 19), (std::set<TColor>{clWhite, clBlack}));
    EXPECT_GT(Count(image, clWhite, 60, 74, 1, 19), 0);
    EXPECT_GT(Count(image, clBlack, 74, 90, 1, 19), 0);

    // White and black also occur as background and border, so this round uses yellow and red,
    // which nothing but the text can bring into the picture.
    gauge.Font().SetColorOnFilled(clYellow);
    gauge.Font().SetColorOnBackground(clRed);
    image = gauge.RenderImage();
    EXPECT_EQ(ColorsIn(image, 1, 74, 1, 19), (std::set<TColor>{clNavy, clYellow}));
    EXPECT_EQ(ColorsIn(image, 74, 149, 1, 19), (std::set<TColor>{clWhite, clRed}));
}

// H is 39 and the fill 19.5, cut to 19, so the fill starts at row 20. The text is made large
// enough to have ink on both sides of that row, because each set must contain its own text colour.
TEST(GaugeText, AVerticalBarSplitsTheTextAtTheFillsTopRow)
{
    auto gauge = MakeGauge(60, 40);
    gauge->SetKind(lgkVerticalBar);
    gauge->SetShowText(true);
    gauge->SetText(QStringLiteral("8888"));
    gauge->Font().SetHeight(-20);
    gauge->Font().SetColorOnFilled(clYellow);
    gauge->Font().SetColorOnBackground(clRed);
    gauge->SetProgress(50);
    const QImage image = gauge->RenderImage();
    const int top = 39 - gauge->FillLength();  // the image is 39 rows high
    EXPECT_EQ(ColorsIn(image, 1, 59, top, 39), (std::set<TColor>{clNavy, clYellow}));
    EXPECT_EQ(ColorsIn(image, 1, 59, 1, top), (std::set<TColor>{clWhite, clRed}));
}

TEST(GaugeText, APlainTemplateIsShownWhateverThePercentage)
{
    // Fore and back alike, so that only the text tells the images apart.
    auto make = [](const char* text, std::int32_t progress) {
        // Progress changes both the fill and the text. With the fill as white as the background
        // and the text black on both, only the characters remain visible, so "0" at 50 must equal
        // "%d" at 0 in each pixel.
        auto gauge = MakeGauge(150, 20);
        gauge->SetShowText(true);
        gauge->SetForeColor(clWhite);
        gauge->Font().SetColorOnFilled(clBlack);
        gauge->SetText(QString::fromUtf8(text));
        gauge->SetProgress(progress);
        return gauge->RenderImage();
    };
    const QImage zeroAtHalf = make("0", 50);
    EXPECT_EQ(zeroAtHalf, make("%d", 0));
    // These two comparisons rule out that the images above are equal only because no text was
    // drawn at all.
    EXPECT_NE(zeroAtHalf, make("%d", 50));
    EXPECT_NE(zeroAtHalf, make("", 50));
}

TEST(GaugeText, ATemplateThatDoesNotFitDrawsNoTextAndDoesNotFail)
{
    ShownGauge shown;
    TLSVGauge& gauge = *shown.gauge;
    gauge.SetProgress(40);
    gauge.SetShowText(false);
    // The reference is painted at the same progress as the images compared with it, since another
    // fill length would make them differ without any text.
    const QImage withoutText = gauge.RenderImage();
    gauge.SetShowText(true);
    for (const char* bad : {"%s", "%d and %d", "%5.1f", "100%"}) {
        EXPECT_NO_THROW(gauge.SetText(QString::fromUtf8(bad)));
        EXPECT_EQ(gauge.RenderImage(), withoutText) << bad;
    }
    // With the last bad template still in place, a change of progress must paint once as usual.
    EXPECT_EQ(shown.PaintsFrom([](TLSVGauge& g) { g.SetProgress(90); }), 1);
}

// Warnings of the gauge's logging category while it lives.
struct GaugeWarnings {
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture anything
    // and finds the list through this static pointer. Only one GaugeWarnings may therefore live at
    // a time.
    static inline std::vector<QString>* sink = nullptr;
    std::vector<QString> messages;
    QtMessageHandler previous;
    GaugeWarnings()
    {
        sink = &messages;
        // Messages of other types or categories are dropped while this handler is installed; they
        // are not passed on to the previous one.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && context.category && QByteArray(context.category) == "duskvane.gauge")
                sink->push_back(text);
        });
    }
    ~GaugeWarnings()
    {
        // The handler goes before the pointer is cleared. In the opposite order a warning arriving
        // in between would be written through a null sink.
        qInstallMessageHandler(previous);
        sink = nullptr;
    }
};

TEST(GaugeText, ATemplateLongerThanAnyGaugeDrawsNoTextAndWarnsOnce)
{
    auto gauge = MakeGauge(150, 20);
    gauge->SetProgress(40);
    const QImage withoutText = gauge->RenderImage();
    gauge->SetShowText(true);
    QString exploding;
    // Each piece asks for a field 999999 characters wide, so 300 of them would come to 299,999,700
    // characters.
    for (int i = 0; i < 300; ++i)
        exploding += QStringLiteral("%0:999999d");
    // Installed before SetText, so a warning is counted whether the setter or a paint logs it.
    // Three paints of the same template may add up to one warning only.
    const GaugeWarnings warnings;
    gauge->SetText(exploding);
    for (int paint = 0; paint < 3; ++paint)
        EXPECT_EQ(gauge->RenderImage(), withoutText);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_TRUE(warnings.messages[0].contains(QStringLiteral("longer than any gauge"))) << warnings.messages[0].toStdString();

    // An ordinary template afterwards draws again.
    gauge->SetText(QStringLiteral("%d%%"));
    EXPECT_NE(gauge->RenderImage(), withoutText);
}

// At 5 % the fill is 7 columns (149 × 5 % = 7.45), too narrow for the text, which is then left out
// completely and not clipped. At 100 % it fits and appears in white, the default ColorOnFilled.
TEST(GaugeText, CentredOnTheFillItNeedsRoomInsideTheFill)
{
    auto gauge = MakeGauge(150, 20);
    gauge->SetProgress(5);
    const QImage withoutText = gauge->RenderImage();
    gauge->SetShowText(true);
    gauge->SetTextInCenterFore(true);
    EXPECT_EQ(gauge->RenderImage(), withoutText);

    gauge->SetProgress(100);
    const QImage full = gauge->RenderImage();
    EXPECT_GT(Count(full, clWhite, 1, 149, 1, 19), 0);

    // The running strip leaves the fill length at 0: never any text.
    gauge->SetShowText(false);
    gauge->SetRunningStrip(true);
    const QImage strip = gauge->RenderImage();
    gauge->SetShowText(true);
    EXPECT_EQ(gauge->RenderImage(), strip);
}

// FixTextColor uses Font.Color on both sides of the fill's edge, so red occurs in both inner sets.
// Glyphs of height 40 do not fit into 20 rows; without clipping they would bring red into the
// border rows, which must be blue throughout.
TEST(GaugeText, AFixedColourIsDrawnPlainlyAndStaysInsideTheBorder)
{
    auto gauge = MakeGauge(150, 20);
    gauge->SetShowText(true);
    gauge->SetBorderColor(clBlue);
    gauge->Font().SetColor(clRed);
    gauge->Font().SetFixTextColor(true);
    gauge->Font().SetHeight(-40);  // taller than the gauge
    gauge->SetProgress(50);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(ColorsIn(image, 1, 74, 1, 19), (std::set<TColor>{clNavy, clRed}));
    EXPECT_EQ(ColorsIn(image, 74, 149, 1, 19), (std::set<TColor>{clWhite, clRed}));
    EXPECT_EQ(ColorsIn(image, 0, 150, 0, 1), (std::set<TColor>{clBlue}));
    EXPECT_EQ(ColorsIn(image, 0, 150, 19, 20), (std::set<TColor>{clBlue}));
    EXPECT_EQ(ColorsIn(image, 0, 1, 0, 20), (std::set<TColor>{clBlue}));
}

// With an all-black back texture on a white BackColor, every non-text pixel inside the
// recoloured rectangle matches the back key and shows where that rectangle ends.
int RightmostRecoloured(bool italic)
{
    auto gauge = MakeGauge(150, 20);
    gauge->SetShowText(true);
    gauge->SetTextureOnBack(SolidTexture(150, 20, clBlack));
    gauge->Font().SetColorOnBackground(clRed);
    if (italic)
        gauge->Font().SetStyle(fsItalic);
    const QImage image = gauge->RenderImage();
    // Stays -1 if no red pixel is found, so missing text fails the caller's comparison.
    int rightmost = -1;
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 149; ++x)
            if (At(image, x, y) == clRed)
                rightmost = std::max(rightmost, x);
    return rightmost;
}

// Measures the text that a new gauge shows at progress 0. The expected positions thus follow the
// fonts of the machine and are not fixed numbers. Nothing is drawn, so a bitmap of one pixel is
// enough.
int TextWidthOf(TFontStyles style)
{
    TGFont font;
    font.SetColor(clBlack);
    font.SetStyle(style);
    TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas().Font().Assign(font);
    return scratch.Canvas().TextWidth(QStringLiteral("0%"));
}

// The text is centred by its measured width, and the italic extra is then added on the right only.
// With a width of 18, x is (149 - 18) / 2 = 65: the plain rectangle ends at column 82, the italic
// one 18 / 3 = 6 columns later at 88.
TEST(GaugeText, AnItalicFontWidensTheRecolouredRectangleByAThird)
{
    const int plainWidth = TextWidthOf(0);
    const int plainX = (149 - plainWidth) / 2;
    EXPECT_EQ(RightmostRecoloured(false), plainX + plainWidth - 1);
    const int italicWidth = TextWidthOf(fsItalic);
    const int italicX = (149 - italicWidth) / 2;
    EXPECT_EQ(RightmostRecoloured(true), italicX + italicWidth + italicWidth / 3 - 1);
}

// ---- pies ----

struct PieCase {
    std::int32_t percent;
    // Whether the sample point of each quarter is filled, listed clockwise from twelve o'clock.
    bool upperRight, lowerRight, lowerLeft, upperLeft;
};

std::ostream& operator<<(std::ostream& os, const PieCase& c) { return os << c.percent << "%"; }

class GaugePie : public ::testing::TestWithParam<PieCase> {};

// The four sample points lie 25 pixels from the middle in both directions, well inside the ellipse
// and away from the quarter lines, so rounding at the wedge's edges cannot change the result.
TEST_P(GaugePie, GrowsClockwiseFromTwelveOClock)
{
    const PieCase c = GetParam();
    auto gauge = MakeGauge(101, 101);
    gauge->SetKind(lgkPie);
    gauge->SetBorderStyle(bsNone);
    gauge->SetProgress(c.percent);
    const QImage image = gauge->RenderImage();
    auto color = [](bool filled) { return filled ? clNavy : clWhite; };
    EXPECT_EQ(At(image, 75, 25), color(c.upperRight));
    EXPECT_EQ(At(image, 75, 75), color(c.lowerRight));
    EXPECT_EQ(At(image, 25, 75), color(c.lowerLeft));
    EXPECT_EQ(At(image, 25, 25), color(c.upperLeft));
    EXPECT_EQ(At(image, 1, 1), clWhite);  // outside the ellipse, always
    EXPECT_EQ(At(image, 100, 50), clWhite);
}

// At 0 % and 100 % the wedge starts and ends in the same direction, yet one must be empty and the
// other full.
INSTANTIATE_TEST_SUITE_P(Quarters, GaugePie,
                         ::testing::Values(PieCase{0, false, false, false, false}, PieCase{25, true, false, false, false},
                                           PieCase{50, true, true, false, false}, PieCase{75, true, true, true, false},
                                           PieCase{100, true, true, true, true}));

// Columns 48 and 52 lie two pixels on either side of the middle, which leaves the dividing line
// itself some room for rounding.
TEST(GaugePie, HalfFilledIsTheRightHalfOfTheEllipse)
{
    auto gauge = MakeGauge(101, 101);
    gauge->SetKind(lgkPie);
    gauge->SetBorderStyle(bsNone);
    gauge->SetProgress(50);
    const QImage image = gauge->RenderImage();
    for (int y = 10; y <= 90; ++y) {
        ASSERT_EQ(At(image, 52, y), clNavy) << y;
        ASSERT_EQ(At(image, 48, y), clWhite) << y;
    }
    for (int x = 51; x <= 98; ++x)
        ASSERT_EQ(At(image, x, 50), clNavy) << x;
}

// The right and bottom bounds are exclusive, so the outline touches columns and rows 0 and 99,
// while column 100 stays background. A white corner at (0, 0) rules out a rectangular frame.
TEST(GaugePie, AFramedFlatPieHasAnEllipticOutlineInsteadOfARectangle)
{
    auto gauge = MakeGauge(101, 101);
    gauge->SetKind(lgkPie);
    gauge->SetBorderColor(clRed);
    const QImage image = gauge->RenderImage();
    // Outline bounded by (0, 0, 100, 100).
    EXPECT_EQ(At(image, 50, 0), clRed);
    EXPECT_EQ(At(image, 0, 50), clRed);
    EXPECT_EQ(At(image, 99, 50), clRed);
    EXPECT_EQ(At(image, 50, 99), clRed);
    EXPECT_EQ(At(image, 0, 0), clWhite);
    EXPECT_EQ(At(image, 100, 50), clWhite);
    EXPECT_EQ(At(image, 50, 50), clWhite);
}

// The default side height of 20 leaves 101 of the 121 rows for the face. At column 75 the face
// ends near row 93 and its side near row 113, so row 100 is red and row 118 is background again.
TEST(GaugePie3D, TheSideBandShowsBelowTheFilledWedgeOnly)
{
    auto gauge = MakeGauge(101, 121);
    gauge->SetKind(lgkPie3D);
    gauge->SetBorderStyle(bsNone);
    gauge->SetPie3DColor(clRed);
    gauge->SetProgress(50);
    QImage image = gauge->RenderImage();
    EXPECT_EQ(At(image, 75, 60), clNavy);   // face
    EXPECT_EQ(At(image, 75, 100), clRed);   // side, below the face's edge
    EXPECT_EQ(At(image, 75, 118), clWhite); // below the band
    EXPECT_EQ(At(image, 25, 100), clWhite); // the unfilled half has no side
    EXPECT_EQ(At(image, 25, 60), clWhite);

    gauge->SetProgress(100);
    image = gauge->RenderImage();
    EXPECT_EQ(At(image, 25, 100), clRed);
    EXPECT_EQ(At(image, 50, 110), clRed);
    EXPECT_EQ(At(image, 25, 60), clNavy);

    gauge->SetProgress(0);
    EXPECT_EQ(ColorsIn(gauge->RenderImage(), 0, 101, 0, 121), (std::set<TColor>{clWhite}));
}

// A side of 500 in a gauge of 121 rows leaves a negative height for the face. The paint must cope
// with that and show neither face, side nor text.
TEST(GaugePie3D, ASideTallerThanTheGaugeLeavesOnlyTheBackground)
{
    auto gauge = MakeGauge(101, 121);
    gauge->SetKind(lgkPie3D);
    gauge->SetBorderStyle(bsNone);
    gauge->SetPie3DHeight(500);
    gauge->SetProgress(70);
    gauge->SetShowText(true);
    gauge->SetText(QStringLiteral("x"));  // placed above the gauge, clipped away
    EXPECT_EQ(ColorsIn(gauge->RenderImage(), 0, 101, 0, 121), (std::set<TColor>{clWhite}));
}

// ---- end caps ----

constexpr int kCapTextureWidth = 20;

// Progress 44 gives a fill of 40, twice the fore texture's width, so the part between the caps has
// to repeat. The back texture marks where the fill ends.
std::unique_ptr<TLSVGauge> CappedGauge(std::int32_t edge, std::int32_t progress)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(CoordinateTexture(kCapTextureWidth, 20, kForeTag));
    gauge->SetEdge(edge);
    gauge->SetProgress(progress);
    return gauge;
}

struct CapCase {
    std::int32_t progress;
    std::int32_t fillLength;
    std::vector<int> textureColumns;  // the texture column each EdgedForeImage column shows
};

std::ostream& operator<<(std::ostream& os, const CapCase& c) { return os << "fill " << c.fillLength; }

// The repeat is counted from x = 0, not from the end of the near cap. For length 40, edge 4 and
// width 20 the inner part has 12 columns: x = 4 shows 4 + 4 % 12 = 8, x = 12 shows 4, and x = 36
// in the far cap shows 20 - 4 = 16. textureWidth must exceed 2 * edge; if they are equal, the
// remainder divides by zero.
std::vector<int> InnerRepeat(int length, int edge, int textureWidth)
{
    std::vector<int> columns;
    for (int x = 0; x < length; ++x) {
        if (x < edge)
            columns.push_back(x);
        else if (x >= length - edge)
            columns.push_back(textureWidth - (length - x));
        else
            columns.push_back(edge + x % (textureWidth - 2 * edge));
    }
    return columns;
}

class GaugeEndCaps : public ::testing::TestWithParam<CapCase> {};

TEST_P(GaugeEndCaps, KeepBothEndsOfTheTextureIntact)
{
    const CapCase c = GetParam();
    auto gauge = CappedGauge(4, c.progress);
    const QImage image = gauge->RenderImage();
    ASSERT_EQ(gauge->FillLength(), c.fillLength);
    const TBltBitmap& capped = gauge->EdgedForeImage();
    ASSERT_EQ(capped.Width(), c.fillLength);
    ASSERT_EQ(capped.Height(), 20);
    for (int x = 0; x < c.fillLength; ++x)
        ASSERT_EQ(capped.Pixel(x, 7), Coordinate(c.textureColumns[static_cast<std::size_t>(x)], 7, kForeTag)) << x;
    // Laid as a pattern from the image origin, up to the fill length.
    for (int x = 1; x < c.fillLength; ++x)
        ASSERT_EQ(At(image, x, 7), capped.Pixel(x, 7)) << x;
    EXPECT_EQ(At(image, c.fillLength, 7), Coordinate(c.fillLength, 7, kBackTag));
}

// Progress 6 and 5 give fills of 5 and 4. In the fill of 5 the far cap would put texture columns
// 17 to 19 at 2 to 4, but column 2 already belongs to the near cap, so 17 is lost.
INSTANTIATE_TEST_SUITE_P(Lengths, GaugeEndCaps,
                         ::testing::Values(
                             // Caps of 3 overlapping by one pixel, then by two; the near cap wins.
                             CapCase{6, 5, {0, 1, 2, 18, 19}}, CapCase{5, 4, {0, 1, 2, 19}},
                             CapCase{44, 40, InnerRepeat(40, 4, kCapTextureWidth)}));

// Two caps of 10 use up all 20 texture columns, so nothing is left to repeat between them. In the
// fill of 40 the far cap starts at column 30 with texture column 10, hence x - 20.
TEST(GaugeEndCaps, AnEdgeOfHalfTheTextureDrawsTheCapsAndTheBackgroundBetween)
{
    auto gauge = CappedGauge(10, 44);
    QImage image;
    ASSERT_NO_THROW(image = gauge->RenderImage());
    for (int x = 1; x < 10; ++x)
        ASSERT_EQ(At(image, x, 7), Coordinate(x, 7, kForeTag)) << x;
    for (int x = 10; x < 30; ++x)
        ASSERT_EQ(At(image, x, 7), Coordinate(x, 7, kBackTag)) << x;
    for (int x = 30; x < 40; ++x)
        ASSERT_EQ(At(image, x, 7), Coordinate(x - 20, 7, kForeTag)) << x;

    gauge->SetEdge(500);  // far larger than the texture
    EXPECT_NO_THROW(gauge->RenderImage());
}

// Here the caps are rows. The fill starts at row 51, and its row 36 is the first one of the far
// cap, texture row 20 - 4 = 16.
TEST(GaugeEndCaps, AVerticalBarDrawsTheCappedTextureAtColumnZero)
{
    auto gauge = MakeGauge(20, 92);
    gauge->SetKind(lgkVerticalBar);
    gauge->SetTextureOnFore(CoordinateTexture(20, 20, kForeTag));
    gauge->SetEdge(4);
    gauge->SetProgress(44);  // H = 91: fill 40
    const QImage image = gauge->RenderImage();
    ASSERT_EQ(gauge->FillLength(), 40);
    const int top = 91 - 40;
    EXPECT_EQ(At(image, 5, top), Coordinate(5, 0, kForeTag));
    EXPECT_EQ(At(image, 5, top + 3), Coordinate(5, 3, kForeTag));
    EXPECT_EQ(At(image, 5, top + 36), Coordinate(5, 16, kForeTag));
    EXPECT_EQ(At(image, 5, top - 1), clWhite);
}

// With caps the transparent image is as wide as the fill, 40. After SetEdge(0) the next paint must
// use the texture's own 20 columns again, so column 25 shows texture column 5.
TEST(GaugeEndCaps, TheTransparentForeComesBackUncappedWhenTheCapsGo)
{
    auto gauge = CappedGauge(4, 44);
    gauge->SetTransparentFore(true);
    gauge->RenderImage();
    EXPECT_EQ(gauge->TransparentForeImage().Width(), 40);
    gauge->SetEdge(0);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->TransparentForeImage().Width(), kCapTextureWidth);
    EXPECT_EQ(At(image, 25, 7), Coordinate(5, 7, kForeTag));
    EXPECT_EQ(At(image, 36, 7), Coordinate(16, 7, kForeTag));
}

// ---- running strip ----

TEST(GaugeRunningStrip, AStepBelowOneShowsOnlyTheBackground)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnBack(CoordinateTexture(92, 20, kBackTag));
    gauge->SetTextureOnFore(CoordinateTexture(92, 20, kForeTag));
    gauge->SetRunningStrip(true);
    // With a step of 0 neither the strip nor a percentage fill may appear, although Progress is 60
    // and a fore texture is set.
    gauge->SetRuningStep(0);
    gauge->SetProgress(60);
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->FillLength(), 0);
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 91; ++x)
            ASSERT_EQ(At(image, x, y), Coordinate(x, y, kBackTag));
}

// The inside of the border has 90 columns and the texture 92, so the last two run over. Rows start
// at 1 as well, which is why image row 5 shows texture row 4.
TEST(GaugeRunningStrip, WhatRunsPastTheFarEndComesBackAtTheNearEnd)
{
    auto gauge = MakeGauge(92, 20);
    gauge->SetTextureOnFore(CoordinateTexture(92, 20, kForeTag));
    gauge->SetRunningStrip(true);
    gauge->SetProgress(10);  // the strip ignores the percentage
    const QImage image = gauge->RenderImage();
    EXPECT_EQ(gauge->FillLength(), 0);
    EXPECT_EQ(gauge->RunOffset(), 0);
    // Texture drawn from column 1; its last two columns wrap round to columns 1 and 2.
    EXPECT_EQ(At(image, 1, 5), Coordinate(90, 4, kForeTag));
    EXPECT_EQ(At(image, 2, 5), Coordinate(91, 4, kForeTag));
    EXPECT_EQ(At(image, 3, 5), Coordinate(2, 4, kForeTag));
    EXPECT_EQ(At(image, 90, 5), Coordinate(89, 4, kForeTag));
}

// ---- the sunken frame ----

class GaugeFrame3D : public ::testing::Test {
protected:
    // Must be declared before gauge, whose initializer takes its address as the parent.
    QWidget window;
    TLSVGauge* gauge = new TLSVGauge(&window);  // owned by the window
    const QColor background{0x33, 0x66, 0x99};

    // The outline is painted on the window around the gauge, so the window gets a known background
    // colour, and the gauge a position that leaves room on all sides.
    void SetUp() override
    {
        window.resize(120, 70);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        gauge->setGeometry(20, 20, 50, 20);
        gauge->SetShowText(false);
        window.show();
        QApplication::processEvents();
    }

    // Handles waiting moves and repaints first, so the picture shows the state after the last
    // call. The window is grabbed because the outline lies outside the gauge.
    QImage Grab()
    {
        QApplication::processEvents();
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The frame is two outlines one pixel apart: shadow from (19, 19) to (69, 39) and highlight from
// (20, 20) to (70, 40). The gauge covers columns 20 to 69 and rows 20 to 39, which leaves the
// shadow visible at the top and left and the highlight at the right and bottom. The corners (70,
// 19) and (19, 40) belong to neither.
TEST_F(GaugeFrame3D, SurroundsTheGaugeWithASunkenOutline)
{
    const QImage image = Grab();
    const QRgb shadow = ToQRgb(clBtnShadow);
    const QRgb highlight = ToQRgb(clBtnHighlight);
    ASSERT_NE(shadow, background.rgb());
    ASSERT_NE(highlight, background.rgb());
    // Left 20, Top 20, Width 50, Height 20.
    for (int x = 19; x <= 69; ++x)
        ASSERT_EQ(image.pixel(x, 19), shadow) << x;
    for (int y = 19; y <= 39; ++y)
        ASSERT_EQ(image.pixel(19, y), shadow) << y;
    for (int x = 20; x <= 70; ++x)
        ASSERT_EQ(image.pixel(x, 40), highlight) << x;
    for (int y = 20; y <= 40; ++y)
        ASSERT_EQ(image.pixel(70, y), highlight) << y;
    EXPECT_EQ(image.pixel(70, 19), background.rgb());
    EXPECT_EQ(image.pixel(19, 40), background.rgb());
    EXPECT_EQ(image.pixel(18, 18), background.rgb());
    // The gauge itself covers the inner parts of both outlines.
    EXPECT_EQ(image.pixel(20, 20), ToQRgb(clBlack));
    EXPECT_EQ(image.pixel(30, 30), ToQRgb(clWhite));
}

// After the move the shadow's corner is (39, 29) and the highlight's (90, 50). The old corner (19,
// 19) must return to the background, so the window has to be repainted there too.
TEST_F(GaugeFrame3D, FollowsTheGaugeAndGoesWithTheFlagOrTheGauge)
{
    gauge->move(40, 30);
    QImage image = Grab();
    EXPECT_EQ(image.pixel(39, 29), ToQRgb(clBtnShadow));
    EXPECT_EQ(image.pixel(19, 19), background.rgb());

    gauge->SetFrame3D(false);
    image = Grab();
    EXPECT_EQ(image.pixel(39, 29), background.rgb());
    EXPECT_EQ(image.pixel(90, 50), background.rgb());

    gauge->SetFrame3D(true);
    EXPECT_EQ(Grab().pixel(39, 29), ToQRgb(clBtnShadow));
    gauge->hide();
    EXPECT_EQ(Grab().pixel(39, 29), background.rgb());
}

// ---- the main window's everyday gauge ----

TEST(GaugeLampBar, ShowsLitLampsUpToTheValueAndUnlitOnesAfter)
{
    // The percentage is (76 - 1) × 100 / 149 = 50. Columns 1 to 44 are lit and 45 is the first
    // unlit one.
    auto gauge = MakeGauge(92, 20, 1, 150);
    gauge->SetTextureOnBack(duskvane::LampBackgroundTexture());
    gauge->SetTextureOnFore(duskvane::LampGreenTexture());
    gauge->SetProgress(76);  // 50 %: fill 45 of 91
    const QImage image = gauge->RenderImage();
    // QImage::pixel includes the alpha byte, FF for an opaque pixel, so the constants must carry
    // it as well.
    EXPECT_EQ(image.pixel(12, 9), 0xFF54FF00u);  // lit lamp, brightest row
    EXPECT_EQ(image.pixel(44, 9), 0xFF54FF00u);
    EXPECT_EQ(image.pixel(45, 9), 0xFF383537u);  // unlit
    EXPECT_EQ(image.pixel(10, 9), 0xFF7D7A7Au);  // separator
    EXPECT_EQ(image.pixel(0, 9), 0xFF000000u);   // border
}

}  // namespace
