#pragma once

#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>
#include <vector>

#include "BacklightWriter.h"

namespace duskvane {

// One display of KDE Plasma 6's brightness service (org.kde.ScreenBrightness on the
// session bus): the laptop's panel, or a monitor Plasma drives over DDC/CI. Its scale
// is 0 (the lowest still visible) to MaxBrightness; writes pass SuppressIndicator so
// that no on-screen display follows each step of a fade.
class Plasma6BacklightWriter final : public BacklightWriter {
public:
    static const QString kService;

    // The displays the service lists now (maybe none, also when this version of it
    // offers no list); nullopt, with `why`, when it does not answer.
    static std::optional<std::vector<std::unique_ptr<Plasma6BacklightWriter>>> List(const QDBusConnection& session,
                                                                                    std::string* why = nullptr);
    // Whether `dbusName` can name a display of Plasma's (it stands in an object path).
    static bool ValidName(const QString& dbusName);
    // The display Plasma publishes under /org/kde/ScreenBrightness/<dbusName>.
    Plasma6BacklightWriter(QDBusConnection session, QString dbusName);

    std::string name() const override;
    std::string key() const override { return "plasma6:" + dbusName_.toStdString(); }
    bool builtIn() const override { return builtIn_; }
    std::string monitorModel() const override { return builtIn_ ? std::string() : label_; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

    // The name Plasma shows for the display (the monitor's model), read with read().
    const std::string& label() const { return label_; }

private:
    QDBusConnection bus_;
    QString dbusName_;
    QString path_;
    std::string label_;
    bool builtIn_ = false;
};

}  // namespace duskvane
