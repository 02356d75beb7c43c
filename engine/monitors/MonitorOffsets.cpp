#include "MonitorOffsets.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/DimmerStatus.h"
#include "engine/settings/IniFile.h"

Q_LOGGING_CATEGORY(lcOffsetSettings, "duskvane.settings")

namespace duskvane {

namespace {

bool Told(const std::string& word) {
    if (word.empty()) return false;
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower != "unknown";
}

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// A key the settings file reads back as written: one line, no blanks at its ends, none
// of the characters that end a key or start a section or a comment.
std::string AsKey(const std::string& name) {
    std::string key;
    for (const unsigned char c : name)
        key += (c <= ' ' || c == '=' || c == '[' || c == ']' || c == ';' || c == '#' || c == 0x7F) ? '_' : char(c);
    return key;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        if (Told(part)) text += (text.empty() ? "" : "-") + part;
    return text;
}

}  // namespace

std::string MonitorName(const MonitorIdentity& identity) {
    if (identity.edid) {
        const EdidInfo& e = *identity.edid;
        const std::string model = e.name.empty() ? Hex(e.productCode, 4) : e.name;
        const std::string serial =
            !e.serialText.empty() ? e.serialText : (e.serialNumber != 0 ? Hex(e.serialNumber, 8) : std::string());
        return AsKey(Joined({e.manufacturer, model, serial}));
    }
    if (Told(identity.model)) return AsKey(Joined({identity.make, identity.model, identity.serial}));
    return AsKey(identity.connector);
}

std::vector<std::string> OutputMonitorNames(const std::vector<MonitorIdentity>& monitors,
                                            const std::string& outputName) {
    std::vector<std::string> names;
    for (const auto& monitor : monitors)
        if (std::string name = MonitorName(monitor); !name.empty()) names.push_back(std::move(name));
    if (names.empty() && !outputName.empty()) names.push_back(AsKey(outputName));
    return names;
}

int OffsetLevel(int level, int offset) {
    if (offset == 0) return level;
    return std::clamp(level + offset, int(kLowestLevel), int(kHighestLevel));
}

bool MonitorOffsets::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

void MonitorOffsets::load(IniFile& ini) {
    offsets_.clear();
    for (const auto& name : ini.keys(kMonitorOffsetsSection)) {
        const std::string text = ini.readString(kMonitorOffsetsSection, name, "");
        const std::optional<std::int32_t> value = ParseIniInteger(text);
        if (value && *value >= -kMaxMonitorOffset && *value <= kMaxMonitorOffset) {
            offsets_[name] = *value;
            continue;
        }
        qCWarning(lcOffsetSettings, "[%s] %s=%s in %s is not a whole number from -%d to %d; using 0",
                  kMonitorOffsetsSection, name.c_str(), text.c_str(), ini.fileName().string().c_str(),
                  kMaxMonitorOffset, kMaxMonitorOffset);
    }
}

void MonitorOffsets::save(IniFile& ini) const {
    for (const auto& [name, offset] : offsets_)
        if (offset != 0 || ini.valueExists(kMonitorOffsetsSection, name))
            ini.writeInteger(kMonitorOffsetsSection, name, offset);
}

int MonitorOffsets::offsetOf(const std::string& name) const {
    const auto found = offsets_.find(name);
    return found == offsets_.end() ? 0 : found->second;
}

int MonitorOffsets::offsetFor(const std::vector<std::string>& names) const {
    for (const auto& name : names)
        if (const int offset = offsetOf(name); offset != 0) return offset;
    return 0;
}

bool MonitorOffsets::set(const std::string& name, int offset) {
    if (name.empty() || offset < -kMaxMonitorOffset || offset > kMaxMonitorOffset) return false;
    // A monitor never given an offset gets no key for a 0.
    if (offset == 0 && !offsets_.contains(name)) return true;
    offsets_[name] = offset;
    return true;
}

bool MonitorOffsets::any() const {
    return std::any_of(offsets_.begin(), offsets_.end(), [](const auto& entry) { return entry.second != 0; });
}

}  // namespace duskvane
