#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

namespace duskvane {

// Tells when the system has woken from sleep, from logind's PrepareForSleep(false) on
// the system bus. Waking may reset the hardware's colour tables (and leaves any schedule
// minutes missed), which nothing else reports. Without a system bus or logind it stays
// silent: that is not an error.
class ResumeWatch final : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatch(QObject* parent = nullptr);
    // On a given bus (tests use a private one).
    explicit ResumeWatch(const QDBusConnection& bus, QObject* parent = nullptr);

    // Whether it listens at all (a system bus answered).
    bool listening() const { return listening_; }

Q_SIGNALS:
    void resumed();

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);

private:
    bool listening_ = false;
};

}  // namespace duskvane
