#include "Plasma5BacklightWriter.h"

#include "BusCall.h"

namespace duskvane {

namespace {
const QString kPath = QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl");
const QString kInterface = QStringLiteral("org.kde.Solid.PowerManagement.Actions.BrightnessControl");
}  // namespace

const QString Plasma5BacklightWriter::kService = QStringLiteral("org.kde.Solid.PowerManagement");

std::optional<BacklightValue> Plasma5BacklightWriter::read() {
    const QDBusMessage max = buscall::Call(bus_, kService, kPath, kInterface, QStringLiteral("brightnessMax"));
    const QDBusMessage value = buscall::Call(bus_, kService, kPath, kInterface, QStringLiteral("brightness"));
    for (const QDBusMessage* reply : {&max, &value}) {
        if (buscall::NotOffered(*reply))
            return failRead("no screen brightness offered (" + buscall::ErrorText(*reply) + ")", true);
        if (reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return failRead("no answer (" + buscall::ErrorText(*reply) + ")");
    }
    bool numbers[2] = {false, false};
    const int top = max.arguments().first().toInt(&numbers[0]);
    const int now = value.arguments().first().toInt(&numbers[1]);
    if (!numbers[0] || !numbers[1]) return failRead("no brightness");
    if (top <= 0 || now < 0) return failRead("no backlight to set", true);
    return BacklightValue{std::min(now, top), top};
}

bool Plasma5BacklightWriter::write(std::int64_t value) {
    const QDBusMessage reply =
        buscall::Call(bus_, kService, kPath, kInterface, QStringLiteral("setBrightnessSilent"), {int(value)});
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return failWrite(buscall::ErrorText(reply));
}

}  // namespace duskvane
