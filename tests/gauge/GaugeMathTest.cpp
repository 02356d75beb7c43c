#include "gauge/GaugeMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace {

using gauge_math::ExtendedFillLength;
using gauge_math::FormatWithInteger;

struct FillCase {
    int percent, extent, length;
};

std::ostream& operator<<(std::ostream& os, const FillCase& c)
{
    return os << "P " << c.percent << " E " << c.extent;
}

class GaugeFillLength : public ::testing::TestWithParam<FillCase> {};

TEST_P(GaugeFillLength, MatchesTheExtendedPrecisionTable)
{
    EXPECT_EQ(ExtendedFillLength(GetParam().percent, GetParam().extent), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Table, GaugeFillLength,
                         ::testing::Values(FillCase{5, 20, 0}, FillCase{10, 10, 0}, FillCase{10, 90, 8},
                                           FillCase{20, 100, 19}, FillCase{80, 90, 71}, FillCase{50, 91, 45},
                                           FillCase{100, 1, 1}, FillCase{100, 91, 91}, FillCase{100, 4096, 4096},
                                           FillCase{52, 91, 47}, FillCase{0, 91, 0}, FillCase{37, 0, 0}));

TEST(GaugeFillLength, LosesAPixelOnExactMultiplesForTheKnownPercentages)
{
    for (int p : {5, 10, 15, 20, 27, 30, 40, 54, 60, 67, 80}) {
        for (int e = 1; e <= 4096; ++e) {
            if (e * p % 100 == 0) {
                ASSERT_EQ(ExtendedFillLength(p, e), e * p / 100 - 1) << "P " << p << " E " << e;
            }
        }
    }
}

TEST(GaugeFillLength, IsExactForZeroFiftyAndAHundredPercent)
{
    for (int p : {0, 50, 100})
        for (int e = 0; e <= 4096; ++e)
            ASSERT_EQ(ExtendedFillLength(p, e), e * p / 100) << "P " << p << " E " << e;
}

TEST(GaugeFillLength, IsTheFloorOrOneLessOnlyOnExactMultiples)
{
    for (int p = 0; p <= 100; ++p) {
        for (int e = 0; e <= 4096; ++e) {
            const std::int64_t got = ExtendedFillLength(p, e);
            const int floor = e * p / 100;
            if (e * p % 100 == 0) {
                ASSERT_TRUE(got == floor || got == floor - 1) << "P " << p << " E " << e;
            } else {
                ASSERT_EQ(got, floor) << "P " << p << " E " << e;
            }
        }
    }
}

TEST(GaugeFillLength, AgreesWithTheX87UnitWhereTheCompilerHasOne)
{
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the 80-bit extended format here";
    } else {
        // volatile keeps the compiler from folding the products at another precision.
        for (int p = 0; p <= 100; ++p) {
            for (int e = 0; e <= 4096; ++e) {
                volatile long double hundredth = 0.01L;
                volatile long double ratio = static_cast<long double>(p) * hundredth;
                volatile long double product = static_cast<long double>(e) * ratio;
                ASSERT_EQ(ExtendedFillLength(p, e), static_cast<std::int64_t>(product)) << "P " << p << " E " << e;
            }
        }
    }
}

TEST(GaugeFillLength, HandlesOutOfRangeInputsSymmetrically)
{
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(ExtendedFillLength(100, big), big);
    EXPECT_EQ(ExtendedFillLength(-5, 20), -ExtendedFillLength(5, 20));
    EXPECT_EQ(ExtendedFillLength(50, -91), -45);
    EXPECT_GT(ExtendedFillLength(big, big), std::int64_t{big});
}

struct FormatCase {
    const char* pattern;
    int argument;
    const char* expected;  // nullptr: the template does not fit one integer
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << '"' << c.pattern << '"'; }

class GaugeTextTemplate : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GaugeTextTemplate, FormatsOneIntegerArgument)
{
    const FormatCase c = GetParam();
    const auto result = FormatWithInteger(QString::fromUtf8(c.pattern), c.argument);
    if (c.expected == nullptr) {
        EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
    } else {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toStdString(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, GaugeTextTemplate,
    ::testing::Values(FormatCase{"%d%%", 45, "45%"}, FormatCase{"%d%%", 0, "0%"}, FormatCase{"0", 77, "0"},
                      FormatCase{"21", 3, "21"}, FormatCase{"", 3, ""}, FormatCase{"Level %d", 100, "Level 100"},
                      FormatCase{"%3d|", 7, "  7|"}, FormatCase{"%-3d|", 7, "7  |"}, FormatCase{"%.3d", 7, "007"},
                      FormatCase{"%.3d", -7, "-007"}, FormatCase{"%x", 255, "FF"}, FormatCase{"%u", -1, "4294967295"},
                      FormatCase{"%0:d-%0:d", 5, "5-5"}, FormatCase{"%D", 9, "9"}, FormatCase{"100%%", 1, "100%"},
                      FormatCase{"%s", 1, nullptr}, FormatCase{"%f", 1, nullptr}, FormatCase{"%d %d", 1, nullptr},
                      FormatCase{"%", 1, nullptr}, FormatCase{"50%", 1, nullptr}, FormatCase{"%1:d", 1, nullptr},
                      FormatCase{"%*d", 1, nullptr}, FormatCase{"%q", 1, nullptr}));

struct BoundCase {
    const char* pattern;
    int argument;
    gauge_math::FormatFailure failure;  // None: formats to exactly maxLength 10 or fewer characters
};

TEST(GaugeTextTemplate, TheFormattedLengthIsBounded)
{
    using gauge_math::FormatFailure;
    const BoundCase cases[] = {
        {"%10d", 7, FormatFailure::None},       {"%11d", 7, FormatFailure::TooLong},
        {"%-11d", 7, FormatFailure::TooLong},   {"%.10d", 7, FormatFailure::None},
        {"%.10d", -7, FormatFailure::TooLong},  {"%0:.3d%0:8d", 7, FormatFailure::TooLong},
        {"0123456789", 7, FormatFailure::None}, {"0123456789A", 7, FormatFailure::TooLong},
        {"012345678%%", 7, FormatFailure::None}, {"0123456789%%", 7, FormatFailure::TooLong},
        {"%0:5d%0:5d", 7, FormatFailure::None}, {"%0:5d%0:6d", 7, FormatFailure::TooLong},
        {"%s", 7, FormatFailure::BadDirective}, {"%d %d", 7, FormatFailure::BadDirective},
    };
    for (const BoundCase& c : cases) {
        FormatFailure failure = FormatFailure::BadDirective;
        const auto result = FormatWithInteger(QString::fromUtf8(c.pattern), c.argument, 10, &failure);
        EXPECT_EQ(failure, c.failure) << c.pattern;
        EXPECT_EQ(result.has_value(), c.failure == FormatFailure::None) << c.pattern;
        if (result) {
            EXPECT_LE(result->size(), 10) << c.pattern;
        }
    }
}

TEST(GaugeTextTemplate, ATemplateThatWouldExplodeIsRefusedAtTheDefaultBound)
{
    using gauge_math::FormatFailure;
    using gauge_math::kMaxGaugeTextLength;
    // A few hundred copies of a wide conversion would make hundreds of millions of characters.
    QString exploding;
    for (int i = 0; i < 300; ++i)
        exploding += QStringLiteral("%0:999999d");
    FormatFailure failure = FormatFailure::None;
    EXPECT_FALSE(FormatWithInteger(exploding, 45, kMaxGaugeTextLength, &failure).has_value());
    EXPECT_EQ(failure, FormatFailure::TooLong);

    const auto widest = FormatWithInteger(QStringLiteral("%%1$%0:") + QString::number(kMaxGaugeTextLength - 3) +
                                              QStringLiteral("d"),
                                          45);
    ASSERT_TRUE(widest.has_value()) << "the longest text a gauge can show still formats";
    EXPECT_EQ(widest->size(), kMaxGaugeTextLength);
    EXPECT_FALSE(FormatWithInteger(QStringLiteral("%") + QString::number(kMaxGaugeTextLength + 1) +
                                       QStringLiteral("d"),
                                   45)
                     .has_value());
}

TEST(GaugeRounding, RoundsHalvesToEven)
{
    using gauge_math::RoundHalfEven;
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
    EXPECT_EQ(RoundHalfEven(2.5001), 3);
    EXPECT_EQ(RoundHalfEven(50.00000000000001), 50);
}

}  // namespace
