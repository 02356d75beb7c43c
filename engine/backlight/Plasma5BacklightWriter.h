#pragma once

#include <QtDBus/QDBusConnection>

#include "BacklightWriter.h"

namespace duskvane {

// KDE Plasma 5's power management (PowerDevil) on the session bus: its
// Actions/BrightnessControl object, on the panel's own scale 0..brightnessMax(), written
// with setBrightnessSilent so that no on-screen display follows each step.
class Plasma5BacklightWriter final : public BacklightWriter {
public:
    static const QString kService;

    explicit Plasma5BacklightWriter(QDBusConnection session) : bus_(std::move(session)) {}

    std::string name() const override { return "KDE Plasma's power management"; }
    std::string key() const override { return "plasma5"; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

private:
    QDBusConnection bus_;
};

}  // namespace duskvane
