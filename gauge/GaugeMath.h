#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace gauge_math {

// Trunc(extent * (percent * 0.01)) as the x87 unit computes it in its 80-bit extended
// format: 0.01 is the nearest extended value (a hair below 0.01), and each product is
// rounded to a 64-bit significand, nearest-even. Done in integers so every compiler
// and processor gets the same answer, whatever its long double is.
std::int64_t ExtendedFillLength(std::int32_t percent, std::int32_t extent);

// The percentage of a value between two bounds, 32-bit wrapping as the gauge's own
// arithmetic does; 0 when the bounds are equal.
std::int32_t PercentOf(std::int32_t minValue, std::int32_t maxValue, std::int32_t value);

// The longest text a gauge can show: no window is wider than the 32767 pixels a
// window-system coordinate holds, and a character takes at least one of them.
inline constexpr qsizetype kMaxGaugeTextLength = 32767;

enum class FormatFailure { None, BadDirective, TooLong };

// Formats a template with exactly one integer argument in the classic Format manner:
// %d, %u and %x (with optional index, "-", width and precision, "*" taking the
// argument), and %% for a percent sign. Returns nothing when a directive does not fit
// a single integer argument, or when the text would be longer than maxLength; the
// length is checked before each piece is made, so a template that would explode
// costs no more than maxLength characters. `failure`, if given, says which.
std::optional<QString> FormatWithInteger(const QString& pattern, std::int32_t argument,
                                         qsizetype maxLength = kMaxGaugeTextLength,
                                         FormatFailure* failure = nullptr);

// Round to the nearest integer, halves to even.
std::int64_t RoundHalfEven(double value);

}  // namespace gauge_math
