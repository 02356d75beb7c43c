#pragma once

#include <cstdint>

namespace duskvane {

// How the light a level asks for is shared between the backlight and the colour table.
struct LightSplit {
    std::int64_t backlight = 0;  // the backlight's value, 0..max
    double colourFactor = 1.0;   // what the colour table multiplies the light by
    friend bool operator==(const LightSplit&, const LightSplit&) = default;
};

// `[HardwareBrightness]` `FloorPercent`: how far dimming takes the backlight down.
inline constexpr int kDefaultFloorPercent = 10;

// The share of the start-up light that `level` asks for: (level + 128) / 256, so 128 is
// all of it.
double LightShare(int level);

// The lowest backlight value dimming goes down to: `percent` (held to 1-100) of `max`,
// rounded up, and never below 1, as many panels switch off at 0. 0 when max is 0.
std::int64_t BacklightFloor(int percent, std::int64_t max);

// The one place where light is split. The backlight gives what it can of
// LightShare(level) x `startup` and the colour table the rest:
//   backlight = max(floor, f x startup), rounded up, held to 0..max;
//   colourFactor = f x startup / backlight, at most 1 for levels up to 128.
// Rounding up keeps the light exact: the colours never have to brighten to make up for
// a backlight step below what was asked. A start-up value below the floor is never
// raised for dimming (the floor then is the start-up value); levels above 128 raise the
// backlight up to max, and the colours brighten past that as they do without a
// backlight. `startup` may be a fraction (a value a person set, scaled to neutral);
// with no light to take from (startup or max 0) the colours give all of f.
LightSplit SplitLight(int level, double startup, std::int64_t floor, std::int64_t max);

}  // namespace duskvane
