#include "PanelOutputs.h"

#include <algorithm>
#include <cctype>

namespace duskvane {

namespace {

// Connector names as the kernel's DRM and the X drivers give them; the number follows
// directly or after a dash ("eDP1", "eDP-1", "HDMI-A-1", "DVI-I-1").
constexpr std::string_view kBuiltIn[] = {"eDP", "LVDS", "DSI"};
constexpr std::string_view kExternal[] = {"DP",        "HDMI", "DVI",       "VGA",  "TV",      "Composite",
                                          "SVIDEO",    "S-video", "Component", "DIN",  "DisplayPort",
                                          "USB",       "Virtual", "DUMMY",     "XWAYLAND", "Writeback", "DPI",
                                          "SPI"};

bool LetterOrDigit(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; }

bool StartsWithConnector(std::string_view word, std::string_view connector) {
    if (word.size() < connector.size()) return false;
    for (std::size_t i = 0; i < connector.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != std::tolower(static_cast<unsigned char>(connector[i])))
            return false;
    // "DP" must not take "DPMS" or "Dell": what follows is nothing, a dash or a number.
    return word.size() == connector.size() || word[connector.size()] == '-' ||
           std::isdigit(static_cast<unsigned char>(word[connector.size()]));
}

Connector WordConnector(std::string_view word) {
    // The kernel prefixes its card: "card0-eDP-1".
    if (word.size() > 4 && word.substr(0, 4) == "card") {
        std::size_t i = 4;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
        if (i > 4 && i < word.size() && word[i] == '-') word.remove_prefix(i + 1);
    }
    for (const auto connector : kBuiltIn)
        if (StartsWithConnector(word, connector)) return Connector::BuiltIn;
    for (const auto connector : kExternal)
        if (StartsWithConnector(word, connector)) return Connector::External;
    return Connector::Unknown;
}

}  // namespace

Connector ConnectorOf(std::string_view outputName) {
    Connector kind = Connector::Unknown;
    std::size_t i = 0;
    while (i < outputName.size()) {
        // Words are letters, digits and dashes: "(eDP-1,HDMI-1)" gives two.
        while (i < outputName.size() && !LetterOrDigit(outputName[i])) ++i;
        std::size_t end = i;
        while (end < outputName.size() && (LetterOrDigit(outputName[end]) || outputName[end] == '-')) ++end;
        if (end > i) {
            const Connector word = WordConnector(outputName.substr(i, end - i));
            if (word == Connector::BuiltIn) return Connector::BuiltIn;
            if (word == Connector::External) kind = Connector::External;
        }
        i = end;
    }
    return kind;
}

std::vector<std::string> PanelOutputs(const std::vector<std::string>& litOutputs) {
    std::vector<std::string> panels;
    std::copy_if(litOutputs.begin(), litOutputs.end(), std::back_inserter(panels),
                 [](const std::string& name) { return ConnectorOf(name) == Connector::BuiltIn; });
    if (panels.empty() && litOutputs.size() == 1 && ConnectorOf(litOutputs.front()) == Connector::Unknown)
        panels = litOutputs;
    return panels;
}

}  // namespace duskvane
