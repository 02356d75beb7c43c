#include "GnomeBacklightWriter.h"

#include "BusCall.h"

namespace duskvane {

namespace {
const QString kPath = QStringLiteral("/org/gnome/SettingsDaemon/Power");
const QString kInterface = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
const QString kBrightness = QStringLiteral("Brightness");
constexpr std::int64_t kPerCent = 100;
}  // namespace

const QString GnomeBacklightWriter::kService = QStringLiteral("org.gnome.SettingsDaemon.Power");

std::optional<BacklightValue> GnomeBacklightWriter::read() {
    std::string why;
    bool notOffered = false;
    const auto value = buscall::GetProperty(bus_, kService, kPath, kInterface, kBrightness, &why, &notOffered);
    if (!value && notOffered) return failRead("no screen brightness offered (" + why + ")", true);
    if (!value) return failRead("no answer (" + why + ")");
    bool isNumber = false;
    const int percent = value->toInt(&isNumber);
    if (!isNumber || percent > kPerCent) return failRead("no brightness in per cent");
    if (percent < 0) return failRead("no backlight to set", true);
    return BacklightValue{percent, kPerCent};
}

bool GnomeBacklightWriter::write(std::int64_t value) {
    std::string why;
    if (buscall::SetProperty(bus_, kService, kPath, kInterface, kBrightness, QVariant(int(value)), &why)) return true;
    return failWrite(why);
}

}  // namespace duskvane
