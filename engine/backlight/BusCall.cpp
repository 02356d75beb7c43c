#include "BusCall.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusVariant>

namespace duskvane::buscall {

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
}

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

std::string ErrorText(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    QString text = reply.errorMessage();
    if (text.isEmpty()) text = reply.errorName();
    if (text.isEmpty()) text = QStringLiteral("no answer");
    return text.toStdString();
}

bool NotOffered(const QDBusMessage& reply) {
    static const QStringList kMissing = {
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
    };
    return reply.type() == QDBusMessage::ErrorMessage && kMissing.contains(reply.errorName());
}

std::optional<QVariant> GetProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                    const QString& interface, const QString& property, std::string* why,
                                    bool* notOffered) {
    const QDBusMessage reply = Call(bus, service, path, kProperties, QStringLiteral("Get"), {interface, property});
    if (notOffered) *notOffered = NotOffered(reply);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (why) *why = ErrorText(reply);
        return std::nullopt;
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool SetProperty(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                 const QString& property, const QVariant& value, std::string* why) {
    const QDBusMessage reply = Call(bus, service, path, kProperties, QStringLiteral("Set"),
                                    {interface, property, QVariant::fromValue(QDBusVariant(value))});
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    if (why) *why = ErrorText(reply);
    return false;
}

bool Present(const QDBusConnection& bus, const QString& service) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(service).value();
}

}  // namespace duskvane::buscall
