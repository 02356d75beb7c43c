#include "LogindBacklightWriter.h"

#include "BusCall.h"

namespace duskvane {

namespace {
// The session of the caller, or the user's graphical session when the caller runs
// outside one (a program started by the user's service manager).
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
}  // namespace

const QString LogindBacklightWriter::kService = QStringLiteral("org.freedesktop.login1");

std::optional<BacklightValue> LogindBacklightWriter::read() {
    std::string why;
    if (auto value = ReadBacklightDevice(device_, &why)) return value;
    return failRead(why);
}

bool LogindBacklightWriter::write(std::int64_t value) {
    const QDBusMessage reply =
        buscall::Call(bus_, kService, kSessionPath, kSessionInterface, QStringLiteral("SetBrightness"),
                      {QStringLiteral("backlight"), QString::fromStdString(device_.name), uint(value)});
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return failWrite(buscall::ErrorText(reply));
}

}  // namespace duskvane
