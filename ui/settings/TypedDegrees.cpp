#include "ui/settings/TypedDegrees.h"

#include <cmath>

#include "engine/schedule/SunSchedule.h"

namespace duskvane {

std::optional<double> ParseTypedDegrees(const QString& text, const QLocale& locale, double limit) {
    QString plain = text.trimmed();
    // The locale's own signs become the file's: a decimal comma, or the minus sign U+2212
    // that some locales write.
    const QString point = locale.decimalPoint();
    if (point != QLatin1String(".")) plain.replace(point, QLatin1String("."));
    const QString minus = locale.negativeSign();
    if (minus != QLatin1String("-")) plain.replace(minus, QLatin1String("-"));
    const std::optional<double> degrees = ParseDegrees(plain.toStdString());
    if (!degrees || std::abs(*degrees) > limit) return std::nullopt;
    return *degrees;
}

QString TypedDegreesText(double degrees) {
    QString text = QString::number(degrees, 'f', 4);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

}  // namespace duskvane
