#include "GaugeTestSupport.h"
#include "gauge/GaugeCanvas.h"

#include <gtest/gtest.h>

namespace {

TEST(GaugeCanvasColors, ConvertBetweenTheColourValueAndPixels)
{
    EXPECT_EQ(ToQRgb(clNavy), 0xFF000080u);
    EXPECT_EQ(ToQRgb(clRed), 0xFFFF0000u);
    EXPECT_EQ(ToQColor(MakeColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(ColorFromQRgb(qRgb(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(ColorToRGB(0x02123456u), 0x123456u);
    // System colours resolve to some plain colour.
    EXPECT_EQ(ColorToRGB(clBtnShadow) & 0xFF000000u, 0u);
}

TEST(GaugeCanvasCopyModes, BlacknessInvertAndCopy)
{
    TBitmap target(CoordinateTexture(4, 4, 0x10));
    TBitmap source;
    source.SetSize(4, 4);
    source.Canvas().Brush().Color = MakeColor(0xFF, 0x0F, 0x01);
    source.Canvas().FillRect({0, 0, 4, 4});

    TCanvas& canvas = target.Canvas();
    canvas.SetCopyMode(cmSrcInvert);
    canvas.Draw(0, 0, source);
    EXPECT_EQ(target.Pixel(2, 3), Coordinate(2 ^ 0xFF, 3 ^ 0x0F, 0x10 ^ 0x01));

    canvas.SetCopyMode(cmBlackness);
    canvas.CopyRect({1, 1, 3, 3}, canvas, {1, 1, 3, 3});
    EXPECT_EQ(target.Pixel(1, 1), clBlack);
    EXPECT_EQ(target.Pixel(2, 2), clBlack);
    EXPECT_NE(target.Pixel(0, 0), clBlack);
    EXPECT_NE(target.Pixel(3, 3), clBlack);

    canvas.SetCopyMode(cmSrcCopy);
    TBitmap pattern(CoordinateTexture(4, 4, 0x77));
    canvas.CopyRect({0, 0, 2, 2}, pattern.Canvas(), {2, 2, 4, 4});
    EXPECT_EQ(target.Pixel(0, 0), Coordinate(2, 2, 0x77));
    EXPECT_EQ(target.Pixel(1, 1), Coordinate(3, 3, 0x77));
}

TEST(GaugeCanvasBrush, APatternIsLaidFromTheBitmapOriginWhateverTheRectangle)
{
    TBitmap pattern(CoordinateTexture(3, 2, 0x40));
    TBitmap target;
    target.SetSize(10, 6);
    TCanvas& canvas = target.Canvas();
    canvas.Brush().Bitmap = &pattern;
    canvas.FillRect({4, 1, 9, 5});
    for (int y = 1; y < 5; ++y)
        for (int x = 4; x < 9; ++x)
            ASSERT_EQ(target.Pixel(x, y), Coordinate(x % 3, y % 2, 0x40)) << x << "," << y;
    EXPECT_EQ(target.Pixel(3, 1), clBlack);
    EXPECT_EQ(target.Pixel(9, 1), clBlack);
}

TEST(GaugeCanvasBrush, FrameRectOutlinesInsideTheRectangle)
{
    TBitmap target;
    target.SetSize(5, 4);
    target.Canvas().Brush().Color = clRed;
    target.Canvas().FrameRect({0, 0, 5, 4});
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(target.Pixel(x, 0), clRed);
        EXPECT_EQ(target.Pixel(x, 3), clRed);
    }
    EXPECT_EQ(target.Pixel(0, 2), clRed);
    EXPECT_EQ(target.Pixel(4, 2), clRed);
    EXPECT_EQ(target.Pixel(2, 1), clBlack);
    EXPECT_EQ(target.Pixel(3, 2), clBlack);
}

TEST(GaugeCanvasDraw, ATransparentBitmapSkipsItsBottomLeftColour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(9, 9, 9));
    image.setPixel(1, 0, qRgb(200, 0, 0));
    image.setPixel(2, 1, qRgb(0, 200, 0));
    TBitmap sprite(image);
    EXPECT_EQ(sprite.TransparentColor(), MakeColor(9, 9, 9));
    sprite.SetTransparent(true);

    TBitmap target;
    target.SetSize(4, 3);
    target.Canvas().Brush().Color = clWhite;
    target.Canvas().FillRect({0, 0, 4, 3});
    target.Canvas().SetCopyMode(cmSrcInvert);  // transparent drawing ignores the copy mode
    target.Canvas().Draw(1, 1, sprite);
    EXPECT_EQ(target.Pixel(2, 1), MakeColor(200, 0, 0));
    EXPECT_EQ(target.Pixel(3, 2), MakeColor(0, 200, 0));
    EXPECT_EQ(target.Pixel(1, 1), clWhite);
    EXPECT_EQ(target.Pixel(1, 2), clWhite);
}

TEST(GaugeCanvasBrushCopy, ReplacesOnlyTheKeyColour)
{
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgb(1, 0, 0));
    image.setPixel(2, 0, qRgb(0, 0, 0));
    TBitmap source(image);
    TBitmap target;
    target.SetSize(3, 1);
    target.Canvas().Brush().Color = clYellow;
    target.Canvas().BrushCopy({0, 0, 3, 1}, source, {0, 0, 3, 1}, clBlack);
    EXPECT_EQ(target.Pixel(0, 0), clYellow);
    EXPECT_EQ(target.Pixel(1, 0), MakeColor(1, 0, 0));
    EXPECT_EQ(target.Pixel(2, 0), clYellow);
}

TEST(GaugeCanvasFigures, AnEllipseWithAPenHasAnOutlineAndABrushInside)
{
    TBitmap target;
    target.SetSize(12, 12);
    TCanvas& canvas = target.Canvas();
    canvas.Pen() = TPen{clRed, psSolid};
    canvas.Brush().Color = clWhite;
    canvas.Ellipse({0, 0, 11, 11});
    EXPECT_EQ(target.Pixel(5, 0), clRed);   // top
    EXPECT_EQ(target.Pixel(0, 5), clRed);   // left
    EXPECT_EQ(target.Pixel(10, 5), clRed);  // right, last column inside the bounds
    EXPECT_EQ(target.Pixel(5, 5), clWhite);
    EXPECT_EQ(target.Pixel(0, 0), clBlack);  // corners lie outside
    EXPECT_EQ(target.Pixel(11, 5), clBlack);
}

TEST(GaugeCanvasFigures, APieRunsCounterClockwiseFromTheFirstRadial)
{
    TBitmap target;
    target.SetSize(20, 20);
    TCanvas& canvas = target.Canvas();
    canvas.Pen().Style = psClear;
    canvas.Brush().Color = clLime;
    // From three o'clock to twelve o'clock: the upper right quarter.
    canvas.Pie({0, 0, 20, 20}, 20, 10, 10, 0);
    EXPECT_EQ(target.Pixel(15, 5), clLime);
    EXPECT_EQ(target.Pixel(5, 5), clBlack);
    EXPECT_EQ(target.Pixel(5, 15), clBlack);
    EXPECT_EQ(target.Pixel(15, 15), clBlack);
    // The same two radials swapped: everything else.
    canvas.Brush().Color = clBlue;
    canvas.Pie({0, 0, 20, 20}, 10, 0, 20, 10);
    EXPECT_EQ(target.Pixel(15, 5), clLime);
    EXPECT_EQ(target.Pixel(5, 5), clBlue);
    EXPECT_EQ(target.Pixel(15, 15), clBlue);
}

TEST(GaugeCanvasBitmap, ResizingKeepsTheOverlapAndBlackensTheRest)
{
    TBitmap bitmap(CoordinateTexture(3, 3, 5));
    bitmap.SetSize(4, 2);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Pixel(2, 1), Coordinate(2, 1, 5));
    EXPECT_EQ(bitmap.Pixel(3, 0), clBlack);
    bitmap.SetWidth(0);
    EXPECT_TRUE(bitmap.Empty());
}

}  // namespace
