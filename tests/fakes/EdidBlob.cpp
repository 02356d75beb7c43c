#include "EdidBlob.h"

#include <algorithm>

namespace duskvane::testing {

namespace {

void PutText(std::vector<std::uint8_t>& edid, std::size_t at, std::uint8_t tag, const std::string& text) {
    edid[at + 3] = tag;
    // 13 bytes of text, a line feed after a shorter one, then spaces.
    const std::size_t length = std::min<std::size_t>(text.size(), 13);
    std::fill(edid.begin() + long(at + 5), edid.begin() + long(at + 18), std::uint8_t(' '));
    std::copy(text.begin(), text.begin() + long(length), edid.begin() + long(at + 5));
    if (length < 13) edid[at + 5 + length] = 0x0A;
}

}  // namespace

std::vector<std::uint8_t> EdidBlob(const EdidFields& fields) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    unsigned id = 0;
    for (const char letter : fields.manufacturer) id = (id << 5) | unsigned(letter - 'A' + 1);
    edid[8] = std::uint8_t(id >> 8);
    edid[9] = std::uint8_t(id);
    edid[10] = std::uint8_t(fields.productCode);
    edid[11] = std::uint8_t(fields.productCode >> 8);
    for (int i = 0; i < 4; ++i) edid[12 + i] = std::uint8_t(fields.serialNumber >> (8 * i));
    edid[16] = 20;  // week 20 of
    edid[17] = 31;  // 1990 + 31
    edid[18] = 1;   // EDID 1.4
    edid[19] = 4;
    // 1920x1080 at 60 Hz, the preferred timing.
    const std::uint8_t timing[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                     0x2C, 0x45, 0x00, 0x13, 0x2B, 0x21, 0x00, 0x00, 0x1E};
    std::copy(std::begin(timing), std::end(timing), edid.begin() + 54);
    std::size_t next = 72;
    if (!fields.name.empty()) {
        PutText(edid, next, 0xFC, fields.name);
        next += 18;
    }
    if (!fields.serialText.empty()) {
        PutText(edid, next, 0xFF, fields.serialText);
        next += 18;
    }
    for (; next <= 108; next += 18) edid[next + 3] = 0x10;  // dummy descriptors
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += edid[i];
    edid[127] = std::uint8_t((256 - sum % 256) % 256);
    return edid;
}

}  // namespace duskvane::testing
