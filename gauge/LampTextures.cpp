#include "gauge/LampTextures.h"

#include <array>
#include <cstdint>

namespace duskvane {

namespace {

// One row of the picture: the metallic separator colour, then the lamp colour of the
// background and of each lit colour, in LampColor order after Background.
struct LampRow {
    std::uint32_t separator;
    std::array<std::uint32_t, 5> lamp;
};

// Row 0 at the top; the lit lamps are shaded like a cylinder, brightest at row 9.
constexpr std::array<LampRow, kLampTextureHeight> kRows{{
    {0x252121, {0x252121, 0x252121, 0x252121, 0x252121, 0x252121}},
    {0x252121, {0x252121, 0x252121, 0x252121, 0x252121, 0x252121}},
    {0x2B2828, {0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
    {0x383636, {0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
    {0x373535, {0x2A3333, 0x2A3333, 0x2A3333, 0x2A3333, 0x2A3333}},
    {0x353333, {0x151447, 0x6F1717, 0x6B641A, 0x138E8F, 0x326916}},
    {0x3C3939, {0x01004A, 0xB00000, 0x998D12, 0x0CBBBA, 0x3C970F}},
    {0x524F4F, {0x1B1841, 0xD90000, 0xC9B909, 0x05E3E1, 0x48C808}},
    {0x726F6F, {0x2C293C, 0xF50000, 0xEFDC03, 0x01FBF9, 0x50EF02}},
    {0x7D7A7A, {0x383537, 0xFF0000, 0xFFEA00, 0x01FBF8, 0x54FF00}},
    {0x676464, {0x383537, 0xEE0000, 0xEFDC03, 0x05E3E0, 0x50EF02}},
    {0x494646, {0x2C293C, 0xC70000, 0xC8B909, 0x0BBCBA, 0x47C808}},
    {0x4D4A4A, {0x1B183F, 0x9C0000, 0x988D12, 0x138F8E, 0x3C970F}},
    {0x3F3C3C, {0x00004A, 0x6B0000, 0x6A631A, 0x1A6666, 0x316916}},
    {0x353333, {0x151447, 0x481717, 0x4C481F, 0x1F4B4C, 0x2A4B1A}},
    {0x373535, {0x2F3333, 0x2F3333, 0x2F3333, 0x2F3333, 0x2F3333}},
    {0x383636, {0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
    {0x2B2828, {0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
    {0x252121, {0x252121, 0x252121, 0x252121, 0x252121, 0x252121}},
    {0x252121, {0x252121, 0x252121, 0x252121, 0x252121, 0x252121}},
}};

// Columns 0-1, 10-11, ..., 90-91 are the separators between the 8-pixel lamps.
bool IsSeparatorColumn(int x) { return x % 10 < 2; }

QImage BuildLampTexture(LampColor color)
{
    QImage image(kLampTextureWidth, kLampTextureHeight, QImage::Format_RGB32);
    const auto which = static_cast<std::size_t>(color);
    for (int y = 0; y < kLampTextureHeight; ++y) {
        const LampRow& row = kRows[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kLampTextureWidth; ++x)
            line[x] = 0xFF000000u | (IsSeparatorColumn(x) ? row.separator : row.lamp[which]);
    }
    return image;
}

}  // namespace

QImage LampTexture(LampColor color)
{
    // Built once per colour; the window's twelve textures share these pixels.
    static std::array<QImage, 5> built;
    QImage& image = built[static_cast<std::size_t>(color)];
    if (image.isNull())
        image = BuildLampTexture(color);
    return image;
}

}  // namespace duskvane
