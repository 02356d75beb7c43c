#include <cstdio>
#include <cstdlib>
#include <string>

#include "GammaDevice.h"
#include "MemoryGammaBackend.h"

#if defined(_WIN32)
#include "GdiGammaBackend.h"
#elif defined(DUSKVANE_HAVE_RANDR)
#include "RandrGammaBackend.h"
#endif
#if defined(DUSKVANE_HAVE_WAYLAND)
#include "WaylandGammaBackend.h"
#endif

namespace duskvane {

namespace {

// No outputs: the program runs and keeps its values, and nothing claims it dims.
std::unique_ptr<GammaBackend> NoGammaService(const std::string& why, std::string* whyNotDimming) {
    std::fprintf(stderr, "duskvane: cannot change the screen's brightness on this display (%s); running without it\n",
                 why.c_str());
    if (whyNotDimming) *whyNotDimming = why;
    return std::make_unique<MemoryGammaBackend>(std::vector<MemoryGammaBackend::Output>{});
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::unique_ptr<GammaBackend> OpenPlatformGammaBackend(std::string* whyNotDimming) {
    if (whyNotDimming) whyNotDimming->clear();
#if defined(_WIN32)
    std::string why;
    if (auto gdi = GdiGammaBackend::open(&why)) return gdi;
    return NoGammaService(why, whyNotDimming);
#else
    std::string why;
    // Under Wayland the X server is Xwayland, whose ramps never reach the monitors: the
    // compositor's own gamma control or nothing, even when DISPLAY is also set.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool waylandSession = IsSet("WAYLAND_DISPLAY") || (session && std::string(session) == "wayland");
#if defined(DUSKVANE_HAVE_WAYLAND)
    if (IsSet("WAYLAND_DISPLAY"))
        if (auto wayland = WaylandGammaBackend::open(nullptr, &why)) return wayland;
#endif
    if (waylandSession)
        return NoGammaService(why.empty() ? "a Wayland session whose compositor offers no gamma control" : why,
                              whyNotDimming);
#if defined(DUSKVANE_HAVE_RANDR)
    std::string randrWhy;
    if (auto randr = RandrGammaBackend::open(nullptr, &randrWhy)) return randr;
    return NoGammaService(why.empty() ? randrWhy : why + "; " + randrWhy, whyNotDimming);
#else
    return NoGammaService(why.empty() ? "no gamma ramp service is known for this system" : why, whyNotDimming);
#endif
#endif
}

}  // namespace duskvane
