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

namespace duskvane {

namespace {

std::unique_ptr<GammaBackend> NoGammaService(const std::string& why) {
    std::fprintf(stderr, "duskvane: cannot change the screen's brightness on this display (%s); running without it\n",
                 why.c_str());
    return std::make_unique<MemoryGammaBackend>();
}

}  // namespace

std::unique_ptr<GammaBackend> OpenPlatformGammaBackend() {
#if defined(_WIN32)
    std::string why;
    if (auto gdi = GdiGammaBackend::open(&why)) return gdi;
    return NoGammaService(why);
#elif defined(DUSKVANE_HAVE_RANDR)
    // Under Wayland the X server is Xwayland, whose ramps never reach the screen.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (std::getenv("WAYLAND_DISPLAY") || (session && std::string(session) == "wayland"))
        return NoGammaService("a Wayland session has no gamma ramp service for programs");
    std::string why;
    if (auto randr = RandrGammaBackend::open(nullptr, &why)) return randr;
    return NoGammaService(why);
#else
    return NoGammaService("no gamma ramp service is known for this system");
#endif
}

}  // namespace duskvane
