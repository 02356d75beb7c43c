#include "app/session/ResumeWatch.h"

#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusError>

// Debug output is off unless asked for (QT_LOGGING_RULES="duskvane.resume.debug=true").
Q_LOGGING_CATEGORY(lcResume, "duskvane.resume", QtInfoMsg)

namespace duskvane {

ResumeWatch::ResumeWatch(QObject* parent) : ResumeWatch(QDBusConnection::systemBus(), parent) {}

ResumeWatch::ResumeWatch(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    // No system bus or no logind is common (containers, minimal sessions) and no fault:
    // said only in debug output.
    if (!bus.isConnected()) {
        qCDebug(lcResume, "no system bus (%s); a reset of the screen's ramp during sleep is caught by the "
                         "periodic check only",
               qPrintable(bus.lastError().message()));
        return;
    }
    // Matched on the well-known name: logind started later, or restarted, is heard too.
    QDBusConnection connection(bus);
    listening_ = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!listening_)
        qCDebug(lcResume, "cannot listen for logind's sleep signal: %s", qPrintable(connection.lastError().message()));
}

void ResumeWatch::prepareForSleep(bool goingToSleep) {
    if (goingToSleep) return;
    qCInfo(lcResume, "the system woke from sleep");
    Q_EMIT resumed();
}

}  // namespace duskvane
