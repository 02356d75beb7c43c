#pragma once

#include "BacklightDevice.h"
#include "BacklightWriter.h"

namespace duskvane {

// The backlight's own sysfs file, written directly: the way left when neither the
// desktop nor logind will do it, and only where the file is writable for us (a udev
// rule giving the video group write access, or root).
class SysfsBacklightWriter final : public BacklightWriter {
public:
    explicit SysfsBacklightWriter(BacklightDevice device) : device_(std::move(device)) {}

    std::string name() const override { return (device_.folder / "brightness").string(); }
    std::string key() const override { return "sysfs:" + device_.name; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

    // Whether this process may write the file: it is opened for writing and closed,
    // nothing written. False, with why(), when not.
    bool writable();

    const BacklightDevice& device() const { return device_; }

private:
    BacklightDevice device_;
};

}  // namespace duskvane
