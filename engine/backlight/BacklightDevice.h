#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BacklightWriter.h"

namespace duskvane {

// A backlight the kernel lists under <sysfs>/class/backlight.
struct BacklightDevice {
    std::string name;               // "intel_backlight"
    std::filesystem::path folder;   // <sysfs>/class/backlight/<name>
    std::string type;               // "firmware", "platform", "raw"; empty when unreadable
    // For a device of a display connector (device/enabled): whether the connector is on.
    std::optional<bool> connectorEnabled;
    std::int64_t max = 0;           // max_brightness
};

// The sysfs folder the backlights are looked for in: $DUSKVANE_SYSFS when set (the test
// suite's fake trees), /sys otherwise.
std::filesystem::path SysfsRoot();

// Every device with a usable range (max_brightness a whole number above 0), best first,
// as the kernel's documentation asks: firmware before platform before raw (and before
// any other type); among raw devices, those whose connector says enabled, then those
// that do not say, then disabled ones; then by name.
std::vector<BacklightDevice> ListBacklightDevices(const std::filesystem::path& sysfsRoot);

// The first of ListBacklightDevices; nullopt, with `why`, when there is none.
std::optional<BacklightDevice> ChooseBacklightDevice(const std::filesystem::path& sysfsRoot,
                                                     std::string* why = nullptr);

// The device's value now: `brightness` (the value last set, by anyone), or
// `actual_brightness` where `brightness` cannot be read; `max_brightness` is read again
// so that a device that went away is noticed. nullopt, with `why`, when unreadable.
std::optional<BacklightValue> ReadBacklightDevice(const BacklightDevice& device, std::string* why = nullptr);

}  // namespace duskvane
