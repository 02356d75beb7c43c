#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duskvane::testing {

// An EDID base block as a monitor's firmware lays it out, for tests that need a monitor
// to say who it is: the header, the manufacturer's letters and numbers, a preferred
// timing in the first descriptor, the name and serial descriptors where given, and the
// checksum.
struct EdidFields {
    std::string manufacturer = "DEL";  // three capital letters
    std::uint16_t productCode = 0xA0C7;
    std::uint32_t serialNumber = 0;
    std::string name;        // at most 13 characters; empty: no name descriptor
    std::string serialText;  // at most 13 characters; empty: no serial descriptor
};
std::vector<std::uint8_t> EdidBlob(const EdidFields& fields);

}  // namespace duskvane::testing
