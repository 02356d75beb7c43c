#pragma once

#include <QtDBus/QDBusConnection>

#include "BacklightDevice.h"
#include "BacklightWriter.h"

namespace duskvane {

// systemd-logind (243 and later) writing the sysfs file for us:
// org.freedesktop.login1.Session.SetBrightness("backlight", name, value) on the system
// bus, for the caller's own session (/org/freedesktop/login1/session/auto). logind
// refuses a session that is not in the foreground, or whose seat is not the device's.
// Values are read from the sysfs file, which anyone may read.
class LogindBacklightWriter final : public BacklightWriter {
public:
    static const QString kService;

    LogindBacklightWriter(QDBusConnection system, BacklightDevice device)
        : bus_(std::move(system)), device_(std::move(device)) {}

    std::string name() const override { return "logind (" + device_.name + ")"; }
    std::string key() const override { return "logind:" + device_.name; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

    const BacklightDevice& device() const { return device_; }

private:
    QDBusConnection bus_;
    BacklightDevice device_;
};

}  // namespace duskvane
