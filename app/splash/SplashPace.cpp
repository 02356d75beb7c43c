#include "app/splash/SplashPace.h"

#include <algorithm>

namespace duskvane {

std::uint32_t SplashPace::next(std::int64_t elapsedMs) {
    ++served_;
    const std::int64_t now = std::max(elapsedMs, DeadlineMs(served_));
    while (DeadlineMs(served_ + 1) <= now) ++served_;
    return static_cast<std::uint32_t>(DeadlineMs(served_ + 1) - now);
}

}  // namespace duskvane
