#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace duskvane {

// A latitude or longitude as a person types it into the settings window: decimal degrees,
// north and east positive, with "." or the locale's own decimal separator (and its own
// minus sign). Nullopt for anything else (blanks inside, exponents, thousands separators)
// and beyond -limit..limit.
std::optional<double> ParseTypedDegrees(const QString& text, const QLocale& locale, double limit);

inline constexpr double kLatitudeLimit = 90;
inline constexpr double kLongitudeLimit = 180;

// Degrees for such a field: four decimals at most (about ten metres), "." as the point.
QString TypedDegreesText(double degrees);

}  // namespace duskvane
