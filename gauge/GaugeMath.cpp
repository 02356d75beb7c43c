#include "gauge/GaugeMath.h"

#include <cmath>

namespace gauge_math {

namespace {

// Just enough of an unsigned 128-bit integer for a 64 × 64-bit product.
struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

U128 Multiply(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    U128 r;
    r.lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return r;
}

int BitLength(std::uint64_t v)
{
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

int BitLength(const U128& v) { return v.hi != 0 ? 64 + BitLength(v.hi) : BitLength(v.lo); }

// Bit i of v (i < 128).
bool Bit(const U128& v, int i) { return i >= 64 ? ((v.hi >> (i - 64)) & 1u) != 0 : ((v.lo >> i) & 1u) != 0; }

std::uint64_t LowMask(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// Any of bits 0 .. i-1 set.
bool AnyBelow(const U128& v, int i)
{
    if (i <= 0)
        return false;
    if (i <= 64)
        return (v.lo & LowMask(i)) != 0;
    return v.lo != 0 || (v.hi & LowMask(i - 64)) != 0;
}

std::uint64_t ShiftRight(const U128& v, int d)
{
    if (d == 0)
        return v.lo;
    if (d >= 64)
        return v.hi >> (d - 64);
    return (v.lo >> d) | (v.hi << (64 - d));
}

// A value significand × 2^exponent with a 64-bit significand, as the extended format holds it.
struct Extended {
    std::uint64_t significand;
    int exponent;
};

// Rounds an exact product to 64 significant bits, nearest-even.
Extended RoundToExtended(const U128& exact, int exponent)
{
    const int length = BitLength(exact);
    if (length <= 64)
        return {exact.lo, exponent};
    const int drop = length - 64;
    std::uint64_t m = ShiftRight(exact, drop);
    const bool half = Bit(exact, drop - 1);
    const bool sticky = AnyBelow(exact, drop - 1);
    if (half && (sticky || (m & 1u) != 0)) {
        ++m;
        if (m == 0)  // carried out of 64 bits
            return {1ull << 63, exponent + drop + 1};
    }
    return {m, exponent + drop};
}

// 0.01 as the nearest extended value: 11805916207174113034 × 2^-70, a hair below 0.01.
constexpr std::uint64_t kOneHundredthSignificand = 11805916207174113034ull;
constexpr int kOneHundredthExponent = -70;

}  // namespace

std::int64_t ExtendedFillLength(std::int32_t percent, std::int32_t extent)
{
    if (percent == 0 || extent == 0)
        return 0;
    const bool negative = (percent < 0) != (extent < 0);
    const std::uint64_t p = percent < 0 ? 0ull - static_cast<std::uint64_t>(percent) : static_cast<std::uint64_t>(percent);
    const std::uint64_t e = extent < 0 ? 0ull - static_cast<std::uint64_t>(extent) : static_cast<std::uint64_t>(extent);

    const Extended ratio = RoundToExtended(Multiply(p, kOneHundredthSignificand), kOneHundredthExponent);
    const Extended product = RoundToExtended(Multiply(e, ratio.significand), ratio.exponent);

    std::uint64_t magnitude;
    if (product.exponent >= 0)
        magnitude = product.significand << product.exponent;  // not reachable for 32-bit inputs
    else if (product.exponent <= -64)
        magnitude = 0;
    else
        magnitude = product.significand >> -product.exponent;
    const auto result = static_cast<std::int64_t>(magnitude);
    return negative ? -result : result;
}

std::int32_t PercentOf(std::int32_t minValue, std::int32_t maxValue, std::int32_t value)
{
    const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(maxValue) - static_cast<std::uint32_t>(minValue));
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(minValue));
    if (span == 0)
        return 0;
    return static_cast<std::int32_t>(std::int64_t{offset} * 100 / span);
}

std::int64_t RoundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    auto result = static_cast<std::int64_t>(floor);
    if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0))
        ++result;
    return result;
}

std::optional<QString> FormatWithInteger(const QString& pattern, std::int32_t argument, qsizetype maxLength,
                                         FormatFailure* failure)
{
    auto fail = [failure](FormatFailure why) -> std::optional<QString> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    const auto bad = [&fail] { return fail(FormatFailure::BadDirective); };
    if (failure)
        *failure = FormatFailure::None;
    QString out;
    int argIndex = 0;
    auto takeArgument = [&](std::int32_t& value) {
        if (argIndex != 0)
            return false;  // only one argument to give
        ++argIndex;
        value = argument;
        return true;
    };
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    auto readDigits = [&](int& value) {
        const qsizetype start = i;
        value = 0;
        while (i < n && pattern[i].isDigit() && pattern[i].unicode() < 128) {
            value = value * 10 + (pattern[i].unicode() - '0');
            if (value > 1'000'000)
                value = 1'000'000;  // a silly width should not exhaust memory
            ++i;
        }
        return i > start;
    };

    while (i < n) {
        const QChar c = pattern[i++];
        if (c != u'%') {
            if (out.size() >= maxLength)
                return fail(FormatFailure::TooLong);
            out += c;
            continue;
        }
        if (i >= n)
            return bad();
        if (pattern[i] == u'%') {
            if (out.size() >= maxLength)
                return fail(FormatFailure::TooLong);
            out += u'%';
            ++i;
            continue;
        }
        // [index ":"]
        {
            const qsizetype save = i;
            int index = 0;
            if (readDigits(index) && i < n && pattern[i] == u':') {
                argIndex = index;
                ++i;
            } else {
                i = save;
            }
        }
        bool leftJustify = false;
        if (i < n && pattern[i] == u'-') {
            leftJustify = true;
            ++i;
        }
        int width = 0;
        if (i < n && pattern[i] == u'*') {
            ++i;
            std::int32_t w = 0;
            if (!takeArgument(w))
                return bad();
            width = w < 0 ? 0 : std::min<std::int32_t>(w, 1'000'000);
        } else {
            readDigits(width);
        }
        int precision = -1;
        if (i < n && pattern[i] == u'.') {
            ++i;
            if (i < n && pattern[i] == u'*') {
                ++i;
                std::int32_t p = 0;
                if (!takeArgument(p))
                    return bad();
                precision = p < 0 ? -1 : std::min<std::int32_t>(p, 1'000'000);
            } else {
                readDigits(precision);
            }
        }
        if (i >= n)
            return bad();
        const QChar type = pattern[i++].toLower();
        std::int32_t value = 0;
        QString text;
        if (type == u'd' || type == u'u' || type == u'x') {
            if (!takeArgument(value))
                return bad();
            QString digits;
            bool minus = false;
            if (type == u'd') {
                minus = value < 0;
                const std::int64_t magnitude = minus ? -std::int64_t{value} : std::int64_t{value};
                digits = QString::number(magnitude);
            } else if (type == u'u') {
                digits = QString::number(static_cast<std::uint32_t>(value));
            } else {
                digits = QString::number(static_cast<std::uint32_t>(value), 16).toUpper();
            }
            // Zeros up to the precision, then blanks up to the width: measured before made.
            const qsizetype length = std::max<qsizetype>(width, std::max<qsizetype>(precision, digits.size()) + minus);
            if (out.size() + length > maxLength)
                return fail(FormatFailure::TooLong);
            if (precision > digits.size())
                digits = QString(precision - digits.size(), u'0') + digits;
            text = minus ? QStringLiteral("-") + digits : digits;
        } else {
            return bad();  // %s, %f and the rest need an argument we do not have
        }
        if (width > text.size()) {
            const QString pad(width - text.size(), u' ');
            text = leftJustify ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

}  // namespace gauge_math
