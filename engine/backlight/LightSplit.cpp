#include "LightSplit.h"

#include <algorithm>
#include <cmath>

namespace duskvane {

double LightShare(int level) { return (level + 128) / 256.0; }

std::int64_t BacklightFloor(int percent, std::int64_t max) {
    if (max <= 0) return 0;
    const int held = std::clamp(percent, 1, 100);
    // Integer arithmetic: max can be large (120000) and the rounding must be exact.
    const std::int64_t floor = (max * held + 99) / 100;
    return std::clamp<std::int64_t>(floor, 1, max);
}

LightSplit SplitLight(int level, double startup, std::int64_t floor, std::int64_t max) {
    const double share = LightShare(level);
    if (max <= 0 || !(startup > 0)) return {0, share};
    const double asked = share * startup;
    // A start-up value that is a whole number times a share in 1/256 steps is exact in
    // a double; the tolerance only keeps a scaled start-up value from rounding up a
    // whole step for a last-bit error.
    const auto roundedUp = static_cast<std::int64_t>(std::min(std::ceil(asked - 1e-6), double(max)));
    const std::int64_t lowest = std::min(std::clamp<std::int64_t>(floor, 0, max),
                                         static_cast<std::int64_t>(std::ceil(startup - 1e-6)));
    const std::int64_t backlight = std::clamp<std::int64_t>(std::max(roundedUp, lowest), 0, max);
    if (backlight == 0) return {0, share};
    double factor = asked / backlight;
    if (level <= 128) factor = std::min(factor, 1.0);
    return {backlight, factor};
}

}  // namespace duskvane
