#include "Plasma6BacklightWriter.h"

#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusArgument>

#include "BusCall.h"

namespace duskvane {

namespace {
const QString kRootPath = QStringLiteral("/org/kde/ScreenBrightness");
const QString kRootInterface = QStringLiteral("org.kde.ScreenBrightness");
const QString kDisplayInterface = QStringLiteral("org.kde.ScreenBrightness.Display");
// SetBrightness's flag for "no on-screen display, no notification".
constexpr uint kSuppressIndicator = 0x1;
}  // namespace

const QString Plasma6BacklightWriter::kService = QStringLiteral("org.kde.ScreenBrightness");

std::optional<std::vector<std::unique_ptr<Plasma6BacklightWriter>>> Plasma6BacklightWriter::List(
    const QDBusConnection& session, std::string* why) {
    std::string error;
    bool notOffered = false;
    const auto names = buscall::GetProperty(session, kService, kRootPath, kRootInterface,
                                            QStringLiteral("DisplaysDBusNames"), &error, &notOffered);
    if (!names && notOffered) return std::vector<std::unique_ptr<Plasma6BacklightWriter>>{};
    if (!names) {
        if (why) *why = "KDE Plasma's brightness service: no answer (" + error + ")";
        return std::nullopt;
    }
    std::vector<std::unique_ptr<Plasma6BacklightWriter>> displays;
    for (const QString& name : qdbus_cast<QStringList>(*names))
        if (ValidName(name)) displays.push_back(std::make_unique<Plasma6BacklightWriter>(session, name));
    return displays;
}

bool Plasma6BacklightWriter::ValidName(const QString& dbusName) {
    // Only what may stand in an object path: anything else is not a display of Plasma's.
    static const QRegularExpression kPathElement(QStringLiteral("^[A-Za-z0-9_]+$"));
    return kPathElement.match(dbusName).hasMatch();
}

Plasma6BacklightWriter::Plasma6BacklightWriter(QDBusConnection session, QString dbusName)
    : bus_(std::move(session)), dbusName_(std::move(dbusName)), path_(kRootPath + QLatin1Char('/') + dbusName_) {}

std::string Plasma6BacklightWriter::name() const {
    return "KDE Plasma (" + (label_.empty() ? dbusName_.toStdString() : label_) + ")";
}

std::optional<BacklightValue> Plasma6BacklightWriter::read() {
    const QDBusMessage reply = buscall::Call(bus_, kService, path_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("GetAll"), {kDisplayInterface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return failRead("no answer (" + buscall::ErrorText(reply) + ")");
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().first());
    bool haveValue = false, haveMax = false;
    const int value = properties.value(QStringLiteral("Brightness")).toInt(&haveValue);
    const int max = properties.value(QStringLiteral("MaxBrightness")).toInt(&haveMax);
    if (!haveValue || !haveMax || max <= 0 || value < 0)
        return failRead("no brightness range");
    label_ = properties.value(QStringLiteral("Label")).toString().toStdString();
    builtIn_ = properties.value(QStringLiteral("IsInternal")).toBool();
    return BacklightValue{std::min(value, max), max};
}

bool Plasma6BacklightWriter::write(std::int64_t value) {
    const QDBusMessage reply = buscall::Call(bus_, kService, path_, kDisplayInterface, QStringLiteral("SetBrightness"),
                                             {int(value), kSuppressIndicator});
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return failWrite(buscall::ErrorText(reply));
}

}  // namespace duskvane
