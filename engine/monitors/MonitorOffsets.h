#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/gamma/MonitorIdentity.h"

namespace duskvane {

class IniFile;

// `[MonitorOffsets]` `<name>=<offset>`: each monitor some levels darker or brighter than
// the dial.
inline constexpr const char* kMonitorOffsetsSection = "MonitorOffsets";
inline constexpr int kMaxMonitorOffset = 64;

// The name a monitor's offset is kept under, the same whichever port or display system
// shows it: from its EDID the manufacturer, the model (its name, else its product code)
// and the serial, "DEL-DELL_U2415-7MT0167B2YNL" ("DEL-0xa0c7-0x01234567" for a monitor
// without names); without an EDID the display system's words for the same fields; else
// the connector ("HDMI-1"). Blanks and the characters the settings file gives a meaning
// ("=", "[", "]", ";") become "_". Empty when nothing at all is known.
std::string MonitorName(const MonitorIdentity& identity);

// The names of the monitors an output shows (several when it mirrors), in the display
// system's order; where it tells nothing of them, the output's own name, which is then
// all there is to go by.
std::vector<std::string> OutputMonitorNames(const std::vector<MonitorIdentity>& monitors,
                                            const std::string& outputName);

// The level an output shows for the dial's `level`: level + offset held to the gauge's
// 1-150. An offset of 0 leaves the dial's level as it is (Night at a minimum of 0 shows 0).
int OffsetLevel(int level, int offset);

// The offsets of the settings file, by monitor name (matched without regard to case, as
// the file's keys are).
class MonitorOffsets {
public:
    // Reads [MonitorOffsets]. A value that is not a whole number from -64 to 64 is said
    // once on the settings' warning channel and counts as 0; the file keeps it as written
    // until that monitor's offset is set.
    void load(IniFile& ini);
    // Writes each offset that is set, and 0 where the file had an offset that was taken
    // back; a file without offsets gets no section.
    void save(IniFile& ini) const;

    // 0 where none is set.
    int offsetOf(const std::string& name) const;
    // The offset of an output showing the monitors `names`: the first one's that is set
    // (a mirrored pair has one ramp).
    int offsetFor(const std::vector<std::string>& names) const;
    // False for an empty name or an offset out of range.
    bool set(const std::string& name, int offset);
    // Whether any offset is not 0.
    bool any() const;

    bool operator==(const MonitorOffsets& other) const { return offsets_ == other.offsets_; }

private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // Read from the file or set since; a damaged value is not here, so the file keeps it.
    std::map<std::string, int, NoCaseLess> offsets_;
};

}  // namespace duskvane
