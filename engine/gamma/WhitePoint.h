#pragma once

#include <cstdint>

namespace duskvane {

// Colour temperatures the night may take, in kelvin. 6500 K is the screen's own white:
// no warmth at all.
inline constexpr int kNeutralKelvin = 6500;
inline constexpr int kWarmestKelvin = 1000;

// How much of each channel a colour temperature lets through, 1 being all of it.
struct WhitePoint {
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;

    bool neutral() const { return red == 1.0 && green == 1.0 && blue == 1.0; }
    friend bool operator==(const WhitePoint&, const WhitePoint&) = default;
};

// The white point of a black body at `kelvin`, from the table in 100 K steps that
// redshift and gammastep use (so the warmth looks as their users know it), interpolated
// linearly between its rows. Outside 1000-6500 K the nearer end counts; 6500 K is
// exactly neutral.
WhitePoint WhitePointFor(int kelvin);

// The warmth at a level, so that the level stays the one dial: neutral at 128 and above,
// `nightKelvin` at `minimum` + 1 (where a night fade ends) and below, and in between
// interpolated in mired (10^6 / K) by how far the level has come from 128 towards
// `minimum` + 1, which makes equal fade steps look like equal changes of colour.
// Rounded to whole kelvin.
int WarmthAtLevel(std::int32_t level, std::int32_t minimum, int nightKelvin);

// Whether `kelvin` is a night temperature the program takes (1000-6500).
inline bool ValidNightKelvin(std::int64_t kelvin) { return kelvin >= kWarmestKelvin && kelvin <= kNeutralKelvin; }

}  // namespace duskvane
