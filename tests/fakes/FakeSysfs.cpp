#include "FakeSysfs.h"

#include <fstream>
#include <stdexcept>

namespace duskvane::testing {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Readable by everyone, as sysfs is: permission tests act as another user.
void OpenToAll(const fs::path& path) {
    fs::permissions(path, fs::perms::others_read | fs::perms::group_read | fs::perms::owner_read |
                              (fs::is_directory(path) ? fs::perms::others_exec | fs::perms::group_exec |
                                                            fs::perms::owner_exec | fs::perms::owner_write
                                                      : fs::perms::owner_write));
}

}  // namespace

FakeSysfs::FakeSysfs() {
    fs::create_directories(folder(""));
    for (const fs::path& part : {root(), root() / "class", root() / "class" / "backlight"}) OpenToAll(part);
}

void FakeSysfs::addConnector(const std::string& connector, int i2cBus, bool auxChannel, int card) {
    const fs::path drm = root() / "class" / "drm";
    const std::string cardName = "card" + std::to_string(card);
    fs::create_directories(drm / cardName);
    const fs::path at = drm / (cardName + "-" + connector);
    fs::create_directories(at);
    const std::string adapter = "i2c-" + std::to_string(i2cBus);
    if (auxChannel)
        fs::create_directories(at / adapter);
    else
        fs::create_symlink(fs::path("../../../bus/i2c/devices") / adapter, at / "ddc");
}

fs::path FakeSysfs::add(const Device& device) {
    const fs::path at = folder(device.name);
    fs::create_directories(at);
    WriteFile(at / "type", device.type + "\n");
    WriteFile(at / "max_brightness", std::to_string(device.max) + "\n");
    WriteFile(at / "actual_brightness", std::to_string(device.brightness) + "\n");
    if (device.withBrightness) WriteFile(at / "brightness", std::to_string(device.brightness) + "\n");
    if (device.connector) {
        fs::create_directories(at / "device");
        WriteFile(at / "device" / "enabled", *device.connector + "\n");
        OpenToAll(at / "device");
        OpenToAll(at / "device" / "enabled");
    }
    OpenToAll(at);
    for (const auto& entry : fs::directory_iterator(at))
        if (entry.is_regular_file()) OpenToAll(entry.path());
    return at;
}

std::int64_t FakeSysfs::brightness(const std::string& name) const {
    std::ifstream in(folder(name) / "brightness");
    std::int64_t value = -1;
    in >> value;
    return value;
}

void FakeSysfs::setBrightness(const std::string& name, std::int64_t value) {
    WriteFile(folder(name) / "brightness", std::to_string(value) + "\n");
}

}  // namespace duskvane::testing
