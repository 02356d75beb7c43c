#pragma once

#include <QtDBus/QDBusConnection>

#include "BacklightWriter.h"

namespace duskvane {

// GNOME Settings Daemon's power service on the session bus: the `Brightness` property
// (per cent, -1 without a backlight) of org.gnome.SettingsDaemon.Power.Screen. Going
// through it keeps GNOME's slider, its keys and its idle dimming in step with us.
class GnomeBacklightWriter final : public BacklightWriter {
public:
    static const QString kService;

    explicit GnomeBacklightWriter(QDBusConnection session) : bus_(std::move(session)) {}

    std::string name() const override { return "GNOME's power service"; }
    std::string key() const override { return "gnome"; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;
    // Per cents go to the panel's own steps and back, which may round by one.
    std::int64_t readBackSlack() const override { return 1; }

private:
    QDBusConnection bus_;
};

}  // namespace duskvane
