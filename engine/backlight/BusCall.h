#pragma once

#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <optional>
#include <string>

namespace duskvane::buscall {

// What the backlight writers share of D-Bus: a blocking call that gives up soon (a hung
// service must not hang the window), properties, and an error in a few words.

// Brightness services answer at once; a second is already a service in trouble.
inline constexpr int kTimeoutMs = 1000;

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QList<QVariant>& arguments = {});

// The reply's error as a line ("Session is not in foreground, refusing."); empty for a reply.
std::string ErrorText(const QDBusMessage& reply);
// Whether the reply says the service has no such object, interface, method or property:
// a version of the service that offers no brightness, which is no fault.
bool NotOffered(const QDBusMessage& reply);

// A property's value; nullopt, with `why` (and `notOffered`, see NotOffered), when the
// call fails.
std::optional<QVariant> GetProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                    const QString& interface, const QString& property, std::string* why,
                                    bool* notOffered = nullptr);

// Sets a property; false, with `why`, when refused.
bool SetProperty(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                 const QString& property, const QVariant& value, std::string* why);

// Whether `service` has an owner on `bus` now (nothing is started to find out).
bool Present(const QDBusConnection& bus, const QString& service);

}  // namespace duskvane::buscall
