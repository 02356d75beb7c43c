#include "MonitorIdentity.h"

#include "GammaBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace duskvane {

namespace {

constexpr std::size_t kBaseBlock = 128;
constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The four 18-byte descriptors of the base block; a display descriptor starts with three
// zero bytes and names its kind in the fourth.
constexpr std::size_t kDescriptors[4] = {54, 72, 90, 108};
constexpr std::uint8_t kSerialDescriptor = 0xFF, kNameDescriptor = 0xFC;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// A descriptor's text: up to 13 bytes, ended by a line feed and padded with spaces.
// Anything but printable ASCII is no text a monitor means; it is dropped.
std::string DescriptorText(const std::uint8_t* descriptor) {
    std::string text;
    for (std::size_t i = 5; i < 18 && descriptor[i] != 0x0A; ++i)
        if (descriptor[i] >= 0x20 && descriptor[i] < 0x7F) text += char(descriptor[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// Words a display system uses where it has nothing to say.
bool Untold(const std::string& word) { return word.empty() || EqualNoCase(word, "unknown"); }

bool IsPnpId(const std::string& make) {
    return make.size() == 3 && std::all_of(make.begin(), make.end(), [](unsigned char c) { return std::isalpha(c); });
}

bool EdidHasSerial(const EdidInfo& e) { return !e.serialText.empty() || e.serialNumber != 0; }

bool SerialAgrees(const EdidInfo& e, const std::string& serial) {
    if (!e.serialText.empty() && serial == e.serialText) return true;
    if (EqualNoCase(serial, Hex(e.serialNumber, 8))) return true;
    // wlroots up to 0.16 shifted the number's third and fourth bytes by 8 bits where
    // 16 and 24 were meant: its outputs carry that number.
    const std::uint32_t n = e.serialNumber;
    const std::uint32_t wlroots = (n & 0xFF) | (((n >> 8) & 0xFF) << 8) | (((n >> 16) & 0xFF) << 8) | ((n >> 24) << 8);
    return e.serialText.empty() && n != 0 && EqualNoCase(serial, Hex(wlroots, 8));
}

Likeness CompareEdids(const EdidInfo& a, const EdidInfo& b) {
    const bool same = a.manufacturer == b.manufacturer && a.productCode == b.productCode &&
                      a.serialNumber == b.serialNumber && a.serialText == b.serialText;
    return same ? Likeness::Same : Likeness::Different;
}

// An EDID against a display system's words for it.
Likeness CompareWithWords(const EdidInfo& e, const MonitorIdentity& words) {
    if (Untold(words.model)) return Likeness::Unknown;
    // A PNP id must agree; a maker's full name ("Dell Inc.") comes from the display
    // system's own table and cannot be checked against the letters.
    if (!Untold(words.make) && IsPnpId(words.make) && !EqualNoCase(words.make, e.manufacturer))
        return Likeness::Different;
    const bool model = (!e.name.empty() && words.model == e.name) || EqualNoCase(words.model, Hex(e.productCode, 4));
    if (!model) return Likeness::Different;
    if (Untold(words.serial)) return Likeness::Same;  // the model is all there is to go by
    if (!EdidHasSerial(e)) return EqualNoCase(words.serial, Hex(0, 8)) ? Likeness::Same : Likeness::Different;
    return SerialAgrees(e, words.serial) ? Likeness::Same : Likeness::Different;
}

Likeness CompareWords(const MonitorIdentity& a, const MonitorIdentity& b) {
    if (Untold(a.model) || Untold(b.model)) return Likeness::Unknown;
    if (!EqualNoCase(a.model, b.model)) return Likeness::Different;
    if (!Untold(a.make) && !Untold(b.make) && !EqualNoCase(a.make, b.make)) return Likeness::Different;
    if (!Untold(a.serial) && !Untold(b.serial) && !EqualNoCase(a.serial, b.serial)) return Likeness::Different;
    return Likeness::Same;
}

std::string NormalizedConnector(const std::string& name) {
    std::string upper;
    for (const unsigned char c : name) upper += char(std::toupper(c));
    // The X server's modesetting driver calls the kernel's HDMI-A ports HDMI.
    if (upper.rfind("HDMI-A-", 0) == 0) upper.erase(4, 2);
    std::string out;
    for (const char c : upper)
        if (c != '-' && c != '_') out += c;
    return out;
}

}  // namespace

std::optional<EdidInfo> ParseEdid(const std::uint8_t* bytes, std::size_t size, std::string* why) {
    const auto fail = [why](const char* reason) -> std::optional<EdidInfo> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (!bytes || size < kBaseBlock) return fail("shorter than an EDID's 128 bytes");
    if (!std::equal(std::begin(kHeader), std::end(kHeader), bytes)) return fail("no EDID header");
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBaseBlock; ++i) sum += bytes[i];
    if (sum % 256 != 0) return fail("its checksum does not match (damaged)");

    EdidInfo info;
    // Three letters of five bits each, 1 = 'A', big-endian.
    const unsigned id = (unsigned(bytes[8]) << 8) | bytes[9];
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (id >> shift) & 0x1F;
        if (letter < 1 || letter > 26) return fail("its manufacturer id is not three letters");
        info.manufacturer += char('A' + letter - 1);
    }
    info.productCode = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
    info.serialNumber = std::uint32_t(bytes[12]) | (std::uint32_t(bytes[13]) << 8) | (std::uint32_t(bytes[14]) << 16) |
                        (std::uint32_t(bytes[15]) << 24);
    for (const std::size_t at : kDescriptors) {
        const std::uint8_t* descriptor = bytes + at;
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        if (descriptor[3] == kNameDescriptor && info.name.empty()) info.name = DescriptorText(descriptor);
        if (descriptor[3] == kSerialDescriptor && info.serialText.empty()) info.serialText = DescriptorText(descriptor);
    }
    return info;
}

std::string MonitorIdentity::label() const {
    std::string shown;
    if (edid)
        shown = !edid->name.empty() ? edid->name : edid->manufacturer + " " + Hex(edid->productCode, 4);
    else if (!Untold(model))
        shown = Untold(make) ? model : make + " " + model;
    if (shown.empty()) return connector.empty() ? std::string("a monitor") : connector;
    return connector.empty() ? shown : shown + " (" + connector + ")";
}

Likeness CompareMonitors(const MonitorIdentity& a, const MonitorIdentity& b) {
    if (a.edid && b.edid) return CompareEdids(*a.edid, *b.edid);
    if (a.edid) return CompareWithWords(*a.edid, b);
    if (b.edid) return CompareWithWords(*b.edid, a);
    return CompareWords(a, b);
}

bool SameConnector(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return NormalizedConnector(a) == NormalizedConnector(b);
}

std::vector<int> MatchMonitors(const std::vector<MonitorIdentity>& monitors, const std::vector<MonitorIdentity>& outputs) {
    const std::size_t n = monitors.size(), m = outputs.size();
    std::vector<std::vector<Likeness>> likeness(n, std::vector<Likeness>(m));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < m; ++j) likeness[i][j] = CompareMonitors(monitors[i], outputs[j]);
    const auto claimedByAnother = [&](std::size_t i, std::size_t j) {
        for (std::size_t k = 0; k < n; ++k)
            if (k != i && likeness[k][j] == Likeness::Same) return true;
        return false;
    };

    std::vector<int> found(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t> same;
        for (std::size_t j = 0; j < m; ++j)
            if (likeness[i][j] == Likeness::Same) same.push_back(j);
        const bool certain = same.size() == 1 && !claimedByAnother(i, same.front());
        std::vector<std::size_t> candidates;
        if (certain) {
            candidates = same;
        } else {
            // Identities alike, or none to compare: the connector decides.
            for (std::size_t j = 0; j < m; ++j) {
                const bool usable = same.empty() ? likeness[i][j] == Likeness::Unknown : likeness[i][j] == Likeness::Same;
                if (usable && SameConnector(monitors[i].connector, outputs[j].connector)) candidates.push_back(j);
            }
        }
        if (candidates.size() == 1) found[i] = static_cast<int>(candidates.front());
    }
    // An output two monitors arrived at belongs to neither for certain.
    std::vector<int> takers(m, 0);
    for (const int j : found)
        if (j >= 0) ++takers[static_cast<std::size_t>(j)];
    for (int& j : found)
        if (j >= 0 && takers[static_cast<std::size_t>(j)] > 1) j = -1;
    return found;
}

std::vector<std::optional<std::uint64_t>> OutputsShowing(const std::vector<MonitorIdentity>& monitors,
                                                         const GammaBackend& backend) {
    std::vector<MonitorIdentity> shown;
    std::vector<std::uint64_t> keys;
    for (int output = 0; output < backend.outputCount(); ++output)
        for (auto& monitor : backend.outputMonitors(output)) {
            shown.push_back(std::move(monitor));
            keys.push_back(backend.outputKey(output));
        }
    std::vector<std::optional<std::uint64_t>> found;
    for (const int index : MatchMonitors(monitors, shown))
        found.push_back(index >= 0 ? std::optional(keys[static_cast<std::size_t>(index)]) : std::nullopt);
    return found;
}

}  // namespace duskvane
