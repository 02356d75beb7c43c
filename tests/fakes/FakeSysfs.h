#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"

namespace duskvane::testing {

// A sysfs tree of the test's own, with backlight devices as the kernel lays them out
// (class/backlight/<name>/{type,max_brightness,brightness,actual_brightness,
// device/enabled}) and display connectors (class/drm); the program looks there when
// DUSKVANE_SYSFS names it.
class FakeSysfs {
public:
    struct Device {
        Device(std::string name, std::string type = "raw", std::int64_t max = 255, std::int64_t brightness = 128,
               std::optional<std::string> connector = std::nullopt, bool withBrightness = true)
            : name(std::move(name)), type(std::move(type)), max(max), brightness(brightness),
              connector(std::move(connector)), withBrightness(withBrightness) {}
        std::string name;
        std::string type;
        std::int64_t max;
        std::int64_t brightness;
        std::optional<std::string> connector;   // device/enabled: "enabled", "disabled"
        bool withBrightness;                    // false: only actual_brightness
    };

    FakeSysfs();
    const std::filesystem::path& root() const { return dir_.path(); }
    // The device's folder, made with its files (world-readable, writable by the owner).
    std::filesystem::path add(const Device& device);
    std::filesystem::path folder(const std::string& name) const { return root() / "class" / "backlight" / name; }

    // A display connector of the graphics card (class/drm/card<card>-<connector>) whose
    // DDC channel is /dev/i2c-<bus>: through its `ddc` link (HDMI, DVI, VGA), or, for
    // DisplayPort (`auxChannel`), the AUX channel's adapter folder inside it.
    void addConnector(const std::string& connector, int i2cBus, bool auxChannel = false, int card = 0);

    // What the brightness file holds now, as a person's keys or the firmware leave it.
    std::int64_t brightness(const std::string& name) const;
    void setBrightness(const std::string& name, std::int64_t value);

private:
    TempDir dir_;
};

}  // namespace duskvane::testing
