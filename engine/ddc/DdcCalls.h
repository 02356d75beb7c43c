#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duskvane {

// One monitor that answers DDC/CI, as the library lists it.
struct DdcDisplay {
    int id = 0;                      // the library's handle for it, for the calls below
    int i2cBus = -1;                 // /dev/i2c-<n>; -1: not on an I2C bus (USB)
    std::vector<std::uint8_t> edid;  // the EDID's base block; empty: none read
    std::string model;               // the library's own name for it, for messages
};

// VCP feature 0x10 (luminance): the monitor's own brightness, 0..max on its own scale.
struct DdcBrightness {
    int value = 0;
    int max = 0;
};

// The calls of the DDC/CI library this program makes, so that the tests can stand in
// for the library and its monitors. A call may take tens of milliseconds, or seconds
// for a monitor that does not answer: never made on the window's thread. Calls for
// different monitors may run side by side, each monitor's from one thread at a time.
class DdcCalls {
public:
    virtual ~DdcCalls() = default;
    // Every monitor that answers DDC/CI; may take a few seconds (every bus is probed).
    // Empty, with `why`, when none can be reached at all.
    virtual std::vector<DdcDisplay> list(std::string* why) = 0;
    // nullopt, with `why`, when the monitor does not answer.
    virtual std::optional<DdcBrightness> brightness(int display, std::string* why) = 0;
    // False, with `why`, when the monitor refuses or does not answer.
    virtual bool setBrightness(int display, int value, std::string* why) = 0;
};

// The real library (libddcutil); nullptr, with `why`, where this build has none.
std::unique_ptr<DdcCalls> OpenDdcLibrary(std::string* why);

// Why a build without libddcutil drives no monitor: for the status and the window.
inline constexpr const char* kBuiltWithoutDdc = "built without DDC/CI support (libddcutil)";

}  // namespace duskvane
