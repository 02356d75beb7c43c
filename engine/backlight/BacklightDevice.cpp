#include "BacklightDevice.h"

#include "engine/settings/FileText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace duskvane {

namespace {

// A sysfs attribute's text without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& file, std::string* why = nullptr) {
    int error = 0;
    std::optional<std::string> read = ReadFileText(file, &error);
    if (!read || read->empty()) {
        if (why) *why = "cannot read " + file.string() + (error ? std::string(": ") + std::strerror(error) : "");
        return std::nullopt;
    }
    std::string text = std::move(*read);
    text.erase(std::min(text.find('\n'), text.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// A whole number of at least 0 that fills the text; nullopt otherwise.
std::optional<std::int64_t> ParseCount(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ReadCount(const std::filesystem::path& file, std::string* why) {
    const auto text = ReadAttribute(file, why);
    if (!text) return std::nullopt;
    const auto value = ParseCount(*text);
    if (!value && why) *why = file.string() + " holds \"" + *text + "\", not a value";
    return value;
}

int TypeRank(const std::string& type) {
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

int ConnectorRank(const BacklightDevice& device) {
    if (device.type != "raw" || !device.connectorEnabled) return 1;
    return *device.connectorEnabled ? 0 : 2;
}

}  // namespace

std::filesystem::path SysfsRoot() {
    const char* root = std::getenv("DUSKVANE_SYSFS");
    return root && root[0] ? std::filesystem::path(root) : std::filesystem::path("/sys");
}

std::vector<BacklightDevice> ListBacklightDevices(const std::filesystem::path& sysfsRoot) {
    std::vector<BacklightDevice> devices;
    const std::filesystem::path folder = sysfsRoot / "class" / "backlight";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        BacklightDevice device;
        device.name = it->path().filename().string();
        device.folder = it->path();
        const auto max = ReadCount(device.folder / "max_brightness", nullptr);
        if (!max || *max <= 0) continue;
        device.max = *max;
        device.type = ReadAttribute(device.folder / "type").value_or("");
        if (const auto enabled = ReadAttribute(device.folder / "device" / "enabled"))
            device.connectorEnabled = *enabled == "enabled";
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(), [](const BacklightDevice& a, const BacklightDevice& b) {
        const auto rank = [](const BacklightDevice& d) { return std::make_pair(TypeRank(d.type), ConnectorRank(d)); };
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.name < b.name;
    });
    return devices;
}

std::optional<BacklightDevice> ChooseBacklightDevice(const std::filesystem::path& sysfsRoot, std::string* why) {
    auto devices = ListBacklightDevices(sysfsRoot);
    if (devices.empty()) {
        if (why) *why = "no backlight under " + (sysfsRoot / "class" / "backlight").string();
        return std::nullopt;
    }
    return std::move(devices.front());
}

std::optional<BacklightValue> ReadBacklightDevice(const BacklightDevice& device, std::string* why) {
    const auto max = ReadCount(device.folder / "max_brightness", why);
    if (!max) return std::nullopt;
    if (*max <= 0) {
        if (why) *why = device.name + " has no range (max_brightness is 0)";
        return std::nullopt;
    }
    // `brightness` is the value last set, which is what a write of ours is compared
    // with; firmware that rounds to its own steps shows those in actual_brightness only.
    auto value = ReadCount(device.folder / "brightness", why);
    if (!value) value = ReadCount(device.folder / "actual_brightness", why);
    if (!value) return std::nullopt;
    return BacklightValue{std::min(*value, *max), *max};
}

}  // namespace duskvane
