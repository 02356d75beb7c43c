/*
 * Drives gauges and fonts through their setters and checks stored values, clamping, percentages,
 * exceptions and the number of paints, without looking at pixels. Progress stays inside the bounds
 * whichever setter runs, and bounds that cross are refused outside a LoadingScope, so the
 * parameterized tests set MaxValue before MinValue. Repaint tests use a gauge on a shown window
 * and compare its paint count before and after an action. No events are processed in between, so a
 * paint counts only if it happens during the call.
 */
#include "GaugeTestSupport.h"

#include "gauge/GaugeMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Other tests build on these values: the writer cases that expect no repaint write a default
// again. The second ForeColor check pins the byte order of TColor, with blue in the high byte.
TEST(GaugeCreation, StartsWithTheDocumentedValues)
{
    TLSVGauge gauge;
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.Kind(), lgkHorizontalBar);
    EXPECT_TRUE(gauge.ShowText());
    EXPECT_EQ(gauge.BorderStyle(), bsSingle);
    EXPECT_EQ(gauge.ForeColor(), clNavy);
    EXPECT_EQ(gauge.ForeColor(), 0x800000u);
    EXPECT_EQ(gauge.BackColor(), clWhite);
    EXPECT_EQ(gauge.BorderColor(), clBlack);
    EXPECT_TRUE(gauge.Frame3D());
    EXPECT_EQ(gauge.Text(), QStringLiteral("%d%%"));
    EXPECT_EQ(gauge.HorTextAlignment(), taCenter);
    EXPECT_EQ(gauge.VerTextAlignment(), taCentered);
    EXPECT_EQ(gauge.Font().Color(), clBlack);
    EXPECT_EQ(gauge.Font().ColorOnBackground(), clBlack);
    EXPECT_EQ(gauge.Font().ColorOnFilled(), clWhite);
    EXPECT_FALSE(gauge.Font().FixTextColor());
    EXPECT_EQ(gauge.Edge(), 0);
    EXPECT_TRUE(gauge.TextureOnBack().isNull());
    EXPECT_TRUE(gauge.TextureOnFore().isNull());
    EXPECT_FALSE(gauge.TransparentBack());
    EXPECT_FALSE(gauge.TransparentFore());
    EXPECT_FALSE(gauge.ForeAsBlocks());
    EXPECT_EQ(gauge.ForeBlockSize(), 0);
    EXPECT_FALSE(gauge.TextInCenterFore());
    EXPECT_EQ(gauge.Pie3DHeight(), 20);
    EXPECT_EQ(gauge.Pie3DColor(), clBlack);
    EXPECT_FALSE(gauge.RunningStrip());
    EXPECT_EQ(gauge.RuningStep(), 1);
    EXPECT_EQ(gauge.RunOffset(), 0);
    EXPECT_EQ(gauge.width(), 150);
    EXPECT_EQ(gauge.height(), 20);
    EXPECT_FALSE(gauge.Loading());
}

struct ClampCase {
    std::int32_t min, max, written, stored;
};

std::ostream& operator<<(std::ostream& os, const ClampCase& c)
{
    return os << "[" << c.min << ", " << c.max << "] <- " << c.written;
}

// GoogleTest needs this class to tie ClampCase to the tests; it has no state, and each case
// creates its own gauge.
class GaugeProgressClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(GaugeProgressClamp, StoresTheValueClampedIntoTheBounds)
{
    const ClampCase c = GetParam();
    TLSVGauge gauge;
    gauge.SetMaxValue(c.max);
    gauge.SetMinValue(c.min);
    gauge.SetProgress(c.written);
    EXPECT_EQ(gauge.Progress(), c.stored);
}

// Covers one step outside each bound, the ends of the 32-bit range and equal bounds, where each
// write ends at 5. The last case stores the smallest 32-bit value, which must survive the clamp
// unchanged.
INSTANTIATE_TEST_SUITE_P(Bounds, GaugeProgressClamp,
                         ::testing::Values(ClampCase{0, 23, -1, 0}, ClampCase{0, 23, 24, 23}, ClampCase{0, 23, 12, 12},
                                           ClampCase{0, 23, kMin32, 0}, ClampCase{0, 23, kMax32, 23},
                                           ClampCase{1, 150, 0, 1}, ClampCase{1, 150, 151, 150},
                                           ClampCase{5, 5, 4, 5}, ClampCase{5, 5, 6, 5},
                                           ClampCase{kMin32, kMax32, kMin32, kMin32}));

// With the bounds crossed no value satisfies both, so the order of the checks decides. 15 is below
// 20 and becomes 20; testing the upper bound first would give 10.
TEST(GaugeProgressClamp, TestsTheLowerBoundFirstWhenLoadingHasTheBoundsCrossed)
{
    TLSVGauge gauge;
    TLSVGauge::LoadingScope loading(gauge);
    gauge.SetMaxValue(10);
    gauge.SetMinValue(20);  // crossed while loading; MinValue also lifted Progress to 20
    gauge.SetProgress(15);  // below MinValue and above MaxValue: MinValue wins
    EXPECT_EQ(gauge.Progress(), 20);
    gauge.SetProgress(5);
    EXPECT_EQ(gauge.Progress(), 20);
}

struct PercentCase {
    std::int32_t min, max, progress, percent;
};

std::ostream& operator<<(std::ostream& os, const PercentCase& c)
{
    return os << c.progress << " in [" << c.min << ", " << c.max << "]";
}

class GaugePercentFilled : public ::testing::TestWithParam<PercentCase> {};

// The share is (Progress - MinValue) × 100 / (MaxValue - MinValue) with the fraction cut off. For
// 76 in 1 to 150 that is 7500 / 149 = 50.3, so 50; for 2 it is 100 / 149, so 0.
TEST_P(GaugePercentFilled, IsTheTruncatedShareOfTheSpan)
{
    const PercentCase c = GetParam();
    TLSVGauge gauge;
    gauge.SetMaxValue(c.max);
    gauge.SetMinValue(c.min);
    gauge.SetProgress(c.progress);
    EXPECT_EQ(gauge.PercentFilled(), c.percent);
}

// Equal bounds, as in 7 to 7, have a span of 0 and must give 0 instead of dividing by it. For -99
// in -100 to 100 the share is 100 / 200, cut to 0.
INSTANTIATE_TEST_SUITE_P(Spans, GaugePercentFilled,
                         ::testing::Values(PercentCase{1, 150, 2, 0}, PercentCase{1, 150, 76, 50},
                                           PercentCase{1, 150, 150, 100}, PercentCase{0, 23, 12, 52},
                                           PercentCase{7, 7, 7, 0},
                                           // Offset × 100 needs more than 32 bits here.
                                           PercentCase{0, kMax32, 1 << 30, 50}, PercentCase{0, kMax32, kMax32, 100},
                                           PercentCase{-100, 100, 0, 50}, PercentCase{-100, 100, -99, 0}));

TEST(GaugePercentFilled, WrapsLikeThirtyTwoBitArithmeticAcrossTheWholeRange)
{
    // Span = MaxValue - MinValue wraps to -1 and Offset to -2^31; the 64-bit quotient
    // 2^31 × 100 narrows to 0 as the gauge's 32-bit result.
    EXPECT_EQ(gauge_math::PercentOf(kMin32, kMax32, 0), 0);
    // Here Progress equals MinValue, so the offset is 0 and the result is 0 without any wrapping
    // in the offset.
    EXPECT_EQ(gauge_math::PercentOf(kMin32, kMax32, kMin32), 0);
}

class GaugeRepaint : public ::testing::Test {
protected:
    // Must come before gauge, which is a reference to the object that shown creates.
    ShownGauge shown;
    TLSVGauge& gauge = *shown.gauge;
    int PaintsFrom(const std::function<void(TLSVGauge&)>& action) { return shown.PaintsFrom(action); }
};

// The paint is counted right after SetProgress returns, so the setter has to paint at once; a
// repaint left to the event loop would count as 0.
TEST_F(GaugeRepaint, AShownGaugeHasPaintedAndRepaintsSynchronously)
{
    ASSERT_TRUE(gauge.isVisible());
    EXPECT_GT(gauge.PaintCount(), 0);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetProgress(50); }), 1);
}

// In 1 to 150 the values 1 and 2 are both 0 %, so the step to 2 is stored without a paint. 3 gives
// 200 / 149 = 1 %, and that change paints.
TEST_F(GaugeRepaint, ProgressRepaintsOnlyWhenTheWholePercentageChanges)
{
    gauge.SetMinValue(1);
    gauge.SetMaxValue(150);
    gauge.SetProgress(1);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetProgress(1); }), 0);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetProgress(2); }), 0);
    EXPECT_EQ(gauge.Progress(), 2);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetProgress(3); }), 1);
    EXPECT_EQ(gauge.PercentFilled(), 1);
    // Clamped to the value already stored: nothing at all.
    gauge.SetProgress(150);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetProgress(1000); }), 0);
}

// One write, or a short series of writes, and the paints it must cause. The name also becomes part
// of the test's name.
struct WriterCase {
    const char* name;
    std::function<void(TLSVGauge&)> action;
    int paints;
};

std::ostream& operator<<(std::ostream& os, const WriterCase& c) { return os << c.name; }

// GaugeRepaint supplies the shown gauge and the base class Test, so only the parameter interface
// is added. Inheriting from TestWithParam would bring in Test a second time.
class GaugeWriterRepaint : public GaugeRepaint, public ::testing::WithParamInterface<WriterCase> {};

// Each case starts with a new shown gauge in its default state, so a case named "same" writes a
// default value again and must not paint.
TEST_P(GaugeWriterRepaint, RepaintsExactlyWhenTheWriterSays)
{
    EXPECT_EQ(PaintsFrom(GetParam().action), GetParam().paints) << GetParam().name;
}

QImage SmallImage(QRgb color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, GaugeWriterRepaint,
    ::testing::Values(
        WriterCase{"same Text", [](TLSVGauge& g) { g.SetText(QStringLiteral("%d%%")); }, 0},
        WriterCase{"Text in other letter case", [](TLSVGauge& g) { g.SetText(QStringLiteral("%D%%")); }, 1},
        WriterCase{"ForeColor clBlack on a new gauge", [](TLSVGauge& g) { g.SetForeColor(clBlack); }, 1},
        WriterCase{"same ForeColor", [](TLSVGauge& g) { g.SetForeColor(clNavy); }, 0},
        WriterCase{"BackColor", [](TLSVGauge& g) { g.SetBackColor(clAqua); }, 1},
        WriterCase{"same BackColor", [](TLSVGauge& g) { g.SetBackColor(clWhite); }, 0},
        WriterCase{"BorderColor", [](TLSVGauge& g) { g.SetBorderColor(clRed); }, 1},
        WriterCase{"BorderStyle", [](TLSVGauge& g) { g.SetBorderStyle(bsNone); }, 1},
        WriterCase{"same BorderStyle", [](TLSVGauge& g) { g.SetBorderStyle(bsSingle); }, 0},
        WriterCase{"Kind", [](TLSVGauge& g) { g.SetKind(lgkPie); }, 1},
        WriterCase{"ShowText", [](TLSVGauge& g) { g.SetShowText(false); }, 1},
        WriterCase{"Frame3D", [](TLSVGauge& g) { g.SetFrame3D(false); }, 1},
        WriterCase{"HorTextAlignment", [](TLSVGauge& g) { g.SetHorTextAlignment(taLeftJustify); }, 1},
        WriterCase{"same VerTextAlignment", [](TLSVGauge& g) { g.SetVerTextAlignment(taCentered); }, 0},
        WriterCase{"VerTextAlignment", [](TLSVGauge& g) { g.SetVerTextAlignment(taBottom); }, 1},
        WriterCase{"TextInCenterFore", [](TLSVGauge& g) { g.SetTextInCenterFore(true); }, 1},
        WriterCase{"TextureOnBack, twice the same", [](TLSVGauge& g) {
                       // The two images are built separately but have equal pixels, and two paints
                       // are expected: a texture is not compared with the one already set, unlike
                       // the colours and flags.
                       g.SetTextureOnBack(SmallImage(0xFF102030));
                       g.SetTextureOnBack(SmallImage(0xFF102030));
                   }, 2},
        WriterCase{"TextureOnFore, twice the same", [](TLSVGauge& g) {
                       g.SetTextureOnFore(SmallImage(0xFF102030));
                       g.SetTextureOnFore(SmallImage(0xFF102030));
                   }, 2},
        WriterCase{"TransparentFore", [](TLSVGauge& g) { g.SetTransparentFore(true); }, 1},
        WriterCase{"same TransparentBack", [](TLSVGauge& g) { g.SetTransparentBack(false); }, 0},
        WriterCase{"TransparentBack", [](TLSVGauge& g) { g.SetTransparentBack(true); }, 1},
        WriterCase{"stored-only properties", [](TLSVGauge& g) {
                       // These seven setters only store their value; it becomes visible with the
                       // next paint that something else causes.
                       g.SetForeAsBlocks(true);
                       g.SetForeBlockSize(7);
                       g.SetPie3DHeight(3);
                       g.SetPie3DColor(clRed);
                       g.SetEdge(2);
                       g.SetRunningStrip(true);
                       g.SetRuningStep(4);
                   }, 0},
        WriterCase{"Font.ColorOnFilled", [](TLSVGauge& g) { g.Font().SetColorOnFilled(clYellow); }, 1},
        WriterCase{"same Font.ColorOnFilled", [](TLSVGauge& g) { g.Font().SetColorOnFilled(clWhite); }, 0},
        WriterCase{"Font.ColorOnBackground", [](TLSVGauge& g) { g.Font().SetColorOnBackground(clRed); }, 1},
        WriterCase{"Font.FixTextColor", [](TLSVGauge& g) { g.Font().SetFixTextColor(true); }, 1},
        WriterCase{"Font.Height", [](TLSVGauge& g) { g.Font().SetHeight(-13); }, 1},
        WriterCase{"Font.Color", [](TLSVGauge& g) { g.Font().SetColor(clRed); }, 1},
        WriterCase{"Font assigned", [](TLSVGauge& g) { g.SetFont(TGFont()); }, 1}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
        // GoogleTest accepts letters, digits and underscores in a test name, so spaces, commas and
        // dots are dropped: "same Text" becomes "sameText". The shortened names must remain
        // unique.
        std::string name;
        for (const char* p = info.param.name; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// Each of the three writes would paint on a visible gauge; hidden, it must count 0 paints and
// still keep the values.
TEST_F(GaugeRepaint, AHiddenGaugeStoresButDoesNotPaint)
{
    gauge.hide();
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) {
                  g.SetProgress(70);
                  g.SetForeColor(clRed);
                  g.SetMinValue(10);
              }),
              0);
    EXPECT_EQ(gauge.Progress(), 70);
    EXPECT_EQ(gauge.MinValue(), 10);
}

// Raising MinValue to 20 lifts Progress with it, in a single paint for both changes. Writing the
// same bound again does nothing.
TEST_F(GaugeRepaint, RaisingMinValueAboveProgressLiftsItAndRepaints)
{
    gauge.SetProgress(10);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetMinValue(20); }), 1);
    EXPECT_EQ(gauge.Progress(), 20);
    // The percentage stays 0 here, yet a bound change always repaints.
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetMinValue(30); }), 1);
    EXPECT_EQ(gauge.Progress(), 30);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetMinValue(30); }), 0);
}

// Lowering MaxValue pulls Progress from 90 down to 50, again with one paint; Progress then sits at
// the upper bound, so the percentage is 100.
TEST_F(GaugeRepaint, LoweringMaxValueBelowProgressLowersIt)
{
    gauge.SetProgress(90);
    EXPECT_EQ(PaintsFrom([](TLSVGauge& g) { g.SetMaxValue(50); }), 1);
    EXPECT_EQ(gauge.Progress(), 50);
    EXPECT_EQ(gauge.PercentFilled(), 100);
}

// A minimum equal to the maximum of 100 is allowed. The one value left is 100, so Progress is
// lifted there and a later -5 ends there too, while the percentage of the empty span is 0.
TEST(GaugeBounds, EqualBoundsAreAcceptedAndMinValueLiftsProgress)
{
    TLSVGauge gauge;
    gauge.SetMinValue(100);
    EXPECT_EQ(gauge.MinValue(), 100);
    EXPECT_EQ(gauge.Progress(), 100);
    EXPECT_EQ(gauge.PercentFilled(), 0);
    gauge.SetProgress(-5);
    EXPECT_EQ(gauge.Progress(), 100);
}

// writer selects the setter: "MinValue" calls SetMinValue, any other text SetMaxValue. min and max
// are the bounds before the refused write.
struct BoundFailure {
    const char* writer;
    std::int32_t min, max, written;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const BoundFailure& c)
{
    return os << c.writer << " " << c.written << " with [" << c.min << ", " << c.max << "]";
}

class GaugeBoundFailure : public ::testing::TestWithParam<BoundFailure> {};

TEST_P(GaugeBoundFailure, ThrowsTheRangeMessageAndLeavesTheGaugeAlone)
{
    const BoundFailure c = GetParam();
    ShownGauge shown;
    TLSVGauge& gauge = *shown.gauge;
    gauge.SetMaxValue(c.max);
    gauge.SetMinValue(c.min);
    // One above the minimum, so Progress differs from MinValue and an unwanted clamp to that bound
    // would be noticed.
    gauge.SetProgress(c.min + 1);
    const std::int32_t progress = gauge.Progress();
    const bool isMin = std::string(c.writer) == "MinValue";
    const int paints = shown.PaintsFrom([&](TLSVGauge& g) {
        // The exception is caught inside the action; otherwise it would leave PaintsFrom before
        // the paints are counted. ADD_FAILURE catches a setter that accepts the value.
        try {
            if (isMin)
                g.SetMinValue(c.written);
            else
                g.SetMaxValue(c.written);
            ADD_FAILURE() << "no failure";
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    });
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(gauge.MinValue(), c.min);
    EXPECT_EQ(gauge.MaxValue(), c.max);
    EXPECT_EQ(gauge.Progress(), progress);
}

// The message for MinValue names MaxValue - 1 as its upper limit, 99 for 100 and 22 for 23. The
// one for MaxValue starts at MinValue + 1, which is 1 for 0 and 2 for 1.
INSTANTIATE_TEST_SUITE_P(
    Writers, GaugeBoundFailure,
    ::testing::Values(BoundFailure{"MinValue", 0, 100, 101, "Value must be between -2147483647 and 99"},
                      BoundFailure{"MaxValue", 0, 100, -1, "Value must be between 1 and 2147483647"},
                      BoundFailure{"MinValue", 0, 23, kMax32, "Value must be between -2147483647 and 22"},
                      BoundFailure{"MaxValue", 1, 150, 0, "Value must be between 2 and 2147483647"}));

// Code that catches only std::runtime_error must also receive a refused bound.
TEST(GaugeBoundFailure, IsAStdRuntimeError)
{
    TLSVGauge gauge;
    EXPECT_THROW(gauge.SetMinValue(101), std::runtime_error);
}

// Loading lets stored values arrive in any order: MinValue 120 is accepted while MaxValue is still
// 100, and Progress follows it to 120. Once the scope has ended the check is back, so 151 above
// 150 throws.
TEST(GaugeLoading, BoundsMayCrossWhileLoadingAndAreCheckedAgainAfterwards)
{
    TLSVGauge gauge;
    {
        TLSVGauge::LoadingScope loading(gauge);
        EXPECT_TRUE(gauge.Loading());
        gauge.SetMinValue(1);
        EXPECT_EQ(gauge.MinValue(), 1);
        EXPECT_EQ(gauge.Progress(), 1);
        // Applied before a larger MaxValue arrives.
        EXPECT_NO_THROW(gauge.SetMinValue(120));
        EXPECT_EQ(gauge.Progress(), 120);
        EXPECT_NO_THROW(gauge.SetMaxValue(150));
        gauge.SetProgress(130);
    }
    EXPECT_FALSE(gauge.Loading());
    EXPECT_EQ(gauge.MinValue(), 120);
    EXPECT_EQ(gauge.MaxValue(), 150);
    EXPECT_EQ(gauge.Progress(), 130);
    EXPECT_THROW(gauge.SetMinValue(151), EInvalidOperation);
}

// The scope's destructor also runs when the exception leaves the block. Without that the gauge
// would go on accepting crossed bounds, and the -1 below MinValue 0 would not throw.
TEST(GaugeLoading, TheScopeEndsLoadingWhenLeftByAnException)
{
    TLSVGauge gauge;
    try {
        TLSVGauge::LoadingScope loading(gauge);
        throw std::runtime_error("stored settings broken");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(gauge.Loading());
    EXPECT_THROW(gauge.SetMaxValue(-1), EInvalidOperation);
}

// Each of the three added properties is given a value that differs between the two fonts, so a
// copied one would show. Name, height, style, colour, character set and pitch come from the other
// font; both text colours and the fixed-colour flag stay as they were.
TEST(GaugeFont, AssigningAFontCopiesOnlyTheCommonAttributes)
{
    TLSVGauge gauge;
    gauge.Font().SetColorOnFilled(clYellow);
    gauge.Font().SetColorOnBackground(clRed);
    gauge.Font().SetFixTextColor(true);

    TGFont other;
    other.SetName(QStringLiteral("Arial"));
    other.SetHeight(-13);
    other.SetStyle(fsBold | fsItalic);
    other.SetColor(clGreen);
    other.SetCharset(204);
    other.SetPitch(fpFixed);
    other.SetColorOnFilled(clBlue);
    other.SetColorOnBackground(clLime);
    other.SetFixTextColor(false);
    gauge.SetFont(other);

    const TGFont& f = gauge.Font();
    EXPECT_EQ(f.Name(), QStringLiteral("Arial"));
    EXPECT_EQ(f.Height(), -13);
    EXPECT_EQ(f.Style(), fsBold | fsItalic);
    EXPECT_EQ(f.Color(), clGreen);
    EXPECT_EQ(f.Charset(), 204);
    EXPECT_EQ(f.Pitch(), fpFixed);
    EXPECT_EQ(f.ColorOnFilled(), clYellow);
    EXPECT_EQ(f.ColorOnBackground(), clRed);
    EXPECT_TRUE(f.FixTextColor());
}

TEST(GaugeFont, AddedPropertiesNotifyOnlyOnAChange)
{
    TGFont font;
    int changes = 0;
    font.SetOnChange([&] { ++changes; });
    // The first three writes repeat the values of a new font and must not call the listener; the
    // next three change one property each, which makes 3 calls.
    font.SetColorOnFilled(clWhite);
    font.SetColorOnBackground(clBlack);
    font.SetFixTextColor(false);
    EXPECT_EQ(changes, 0);
    font.SetColorOnFilled(clRed);
    font.SetColorOnBackground(clRed);
    font.SetFixTextColor(true);
    EXPECT_EQ(changes, 3);
    // A copy carries the values, never the listener.
    TGFont copy(font);
    copy.SetColorOnFilled(clBlue);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(copy.ColorOnBackground(), clRed);
}

// A point is 1/72 inch, so size 10 is 10 × 96 / 72 = 13.3 pixels, stored as the negative height
// -13. Back from -11 the size is 11 × 72 / 96 = 8.25, which gives 8.
TEST(GaugeFont, SizeAndHeightAgreeAtNinetySixPixelsPerInch)
{
    TFont font;
    font.SetSize(10);
    EXPECT_EQ(font.Height(), -13);
    font.SetHeight(-11);
    EXPECT_EQ(font.Size(), 8);
}

}  // namespace
