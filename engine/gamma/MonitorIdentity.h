#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duskvane {

class GammaBackend;

// What a monitor's EDID base block (its first 128 bytes) says about which monitor it is.
struct EdidInfo {
    std::string manufacturer;        // the PNP id, three capital letters ("DEL")
    std::uint16_t productCode = 0;   // the manufacturer's number for the model
    std::uint32_t serialNumber = 0;  // 0: none given
    std::string name;                // the monitor name descriptor ("DELL U2415"); empty: none
    std::string serialText;          // the serial number descriptor ("7MT0167B2YNL"); empty: none
    friend bool operator==(const EdidInfo&, const EdidInfo&) = default;
};

// Reads the base block at the start of `bytes` (at least 128 of them). nullopt, with
// `why`, for anything that is not an undamaged EDID: a wrong header or checksum, a
// manufacturer id that is not three letters.
std::optional<EdidInfo> ParseEdid(const std::uint8_t* bytes, std::size_t size, std::string* why = nullptr);
inline std::optional<EdidInfo> ParseEdid(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr) {
    return ParseEdid(bytes.data(), bytes.size(), why);
}

// One monitor as a display system or a brightness library names it. DDC/CI and RandR
// hand out the EDID itself; wlroots and Mutter only their own words for its fields.
struct MonitorIdentity {
    // The connector it hangs on: the kernel's ("DP-1", "HDMI-A-1"), the X server's
    // ("HDMI-1"), Windows' display device ("\\.\DISPLAY1"); empty: not known.
    std::string connector;
    std::optional<EdidInfo> edid;
    // Without an EDID, the display system's own words for its fields, empty where not
    // told: wlroots gives the maker's name or PNP id, the monitor's name or its product
    // code as "0x%04X", and the serial descriptor or number; Mutter the PNP id, the name
    // or "0x%04x", the serial descriptor or "0x%08x" (and "unknown" for each it lacks).
    std::string make, model, serial;

    // How messages name the monitor: "DELL U2415 (DP-1)", "DEL 0xa0c7 (DP-1)", "DP-1".
    std::string label() const;
    friend bool operator==(const MonitorIdentity&, const MonitorIdentity&) = default;
};

// Whether two identities are one monitor, by what both tell of it: Same or Different
// where both say enough to compare, Unknown where one of them says nothing of the kind
// (no EDID and no model). Connectors are not part of it: MatchMonitors weighs them.
enum class Likeness { Same, Different, Unknown };
Likeness CompareMonitors(const MonitorIdentity& a, const MonitorIdentity& b);

// Whether two connector names are the same port, across the kernel's and the X server's
// spellings ("HDMI-A-1" is X's "HDMI-1", "DP-1" the intel driver's "DP1"). Empty names
// match nothing.
bool SameConnector(const std::string& a, const std::string& b);

// For each of `monitors`, the index in `outputs` of the one that shows it, or -1 when
// none can be told for certain:
// - an output whose identity is the same monitor's (manufacturer, model and serial), if
//   it is the only one and no other monitor claims it too;
// - among several such (two monitors of one model without serials), the one on the same
//   connector;
// - where one side has no identity to compare, the output on the same connector.
// An output is given to one monitor at most.
std::vector<int> MatchMonitors(const std::vector<MonitorIdentity>& monitors,
                               const std::vector<MonitorIdentity>& outputs);

// For each of `monitors`, the key (GammaBackend::outputKey) of the output of `backend`
// that shows it, by MatchMonitors over what every output tells of its monitors; nullopt
// where none can be told.
std::vector<std::optional<std::uint64_t>> OutputsShowing(const std::vector<MonitorIdentity>& monitors,
                                                         const GammaBackend& backend);

}  // namespace duskvane
