#pragma once

#include <QtCore/QStringList>

namespace duskvane {

// The program was designed with Windows fonts. Arial maps to Liberation Sans, which has
// Arial's metrics; MS Sans Serif to the same family, the nearest sans with its proportions
// that Debian ships (fonts-liberation, installed with the program's dependencies), with
// DejaVu Sans behind it. Any other name is asked for as it is.
inline QStringList FontFamiliesFor(const QString& designName) {
    if (designName.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0 ||
        designName.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    return {designName};
}

}  // namespace duskvane
