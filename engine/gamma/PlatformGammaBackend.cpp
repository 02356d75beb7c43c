#include "PlatformGammaBackend.h"

#include <algorithm>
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
#if defined(DUSKVANE_HAVE_GNOME)
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include "GnomeGammaBackend.h"
#endif

namespace duskvane {

namespace {

void SayNotDimming(const std::string& why, std::string* whyNotDimming) {
    std::fprintf(stderr, "duskvane: cannot change the screen's brightness on this display (%s); running without it\n",
                 why.c_str());
    if (whyNotDimming) *whyNotDimming = why;
}

// No outputs: the program runs and keeps its values, and nothing claims it dims.
std::unique_ptr<GammaBackend> NoGammaService(const std::string& why, std::string* whyNotDimming) {
    SayNotDimming(why, whyNotDimming);
    return std::make_unique<MemoryGammaBackend>(std::vector<MemoryGammaBackend::Output>{});
}

#if !defined(_WIN32)
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool CanDimAny(const GammaBackend& backend) {
    for (int i = 0; i < backend.outputCount(); ++i)
        if (backend.rampSize(i) > 0) return true;
    return false;
}
#endif

#if defined(DUSKVANE_HAVE_GNOME)
// Mutter answered but none of its monitors has a gamma table (a virtual or headless one).
std::string GnomeWithoutGamma(const GnomeGammaBackend& gnome) {
    const std::string names = gnome.withoutGamma();
    return names.empty() ? std::string("GNOME's Mutter shows no monitor with a gamma table")
                         : "GNOME's Mutter gives monitor " + names + " no gamma table";
}

// KWin offers programs neither gamma nor brightness, only its own Night Color.
bool KdePlasmaSession() {
    const std::string desktop = std::string(std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "");
    if (desktop.find("KDE") != std::string::npos) return true;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"));
}
#endif

const char* const kKdeWording = "KDE Plasma gives programs no gamma control";

std::unique_ptr<GammaBackend> OpenAuto(std::string* whyNotDimming) {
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
    if (waylandSession) {
#if defined(DUSKVANE_HAVE_GNOME)
        std::string gnomeWhy;
        if (auto gnome = GnomeGammaBackend::open(&gnomeWhy)) {
            // Kept even without gamma: a monitor that has it may be plugged in later.
            if (!CanDimAny(*gnome)) SayNotDimming(GnomeWithoutGamma(*gnome), whyNotDimming);
            return gnome;
        }
        if (KdePlasmaSession()) return NoGammaService(kKdeWording, whyNotDimming);
#endif
        return NoGammaService(why.empty() ? "a Wayland session whose compositor offers no gamma control" : why,
                              whyNotDimming);
    }
#if defined(DUSKVANE_HAVE_RANDR)
    std::string randrWhy;
    if (auto randr = RandrGammaBackend::open(nullptr, &randrWhy)) return randr;
    return NoGammaService(why.empty() ? randrWhy : why + "; " + randrWhy, whyNotDimming);
#else
    return NoGammaService(why.empty() ? "no gamma ramp service is known for this system" : why, whyNotDimming);
#endif
#endif
}

std::unique_ptr<GammaBackend> Unavailable(const std::string& why, std::string* out) {
    if (out) *out = why;
    return nullptr;
}

}  // namespace

std::vector<std::string> GammaMethodNames() {
#if defined(_WIN32)
    return {"auto", "gdi"};
#else
    return {"auto", "randr", "wayland", "gnome"};
#endif
}

std::optional<GammaMethod> GammaMethodNamed(const std::string& name) {
    static const std::pair<const char*, GammaMethod> kAll[] = {{"auto", GammaMethod::Auto},
                                                               {"randr", GammaMethod::Randr},
                                                               {"wayland", GammaMethod::Wayland},
                                                               {"gnome", GammaMethod::Gnome},
                                                               {"gdi", GammaMethod::Gdi}};
    const auto names = GammaMethodNames();
    for (const auto& [spelling, method] : kAll)
        if (name == spelling && std::find(names.begin(), names.end(), name) != names.end()) return method;
    return std::nullopt;
}

std::unique_ptr<GammaBackend> OpenGammaBackend(GammaMethod method, std::string* why) {
    if (why) why->clear();
    std::string reason;
    std::unique_ptr<GammaBackend> backend;
    switch (method) {
        case GammaMethod::Auto:
            return OpenAuto(why);
        case GammaMethod::Gdi:
#if defined(_WIN32)
            backend = GdiGammaBackend::open(&reason);
#else
            reason = "GDI is Windows' own";
#endif
            break;
        case GammaMethod::Randr:
#if defined(DUSKVANE_HAVE_RANDR)
            backend = RandrGammaBackend::open(nullptr, &reason);
            if (backend && IsSet("WAYLAND_DISPLAY"))
                std::fprintf(stderr, "duskvane: RandR under Wayland reaches Xwayland, whose ramps most compositors "
                                     "never show\n");
#else
            reason = "this build has no X11 RandR";
#endif
            break;
        case GammaMethod::Wayland:
#if defined(DUSKVANE_HAVE_WAYLAND)
            if (!IsSet("WAYLAND_DISPLAY"))
                reason = "WAYLAND_DISPLAY is not set";
            else
                backend = WaylandGammaBackend::open(nullptr, &reason);
#else
            reason = "this build has no Wayland gamma control";
#endif
            break;
        case GammaMethod::Gnome:
#if defined(DUSKVANE_HAVE_GNOME)
            if (auto gnome = GnomeGammaBackend::open(&reason)) {
                if (CanDimAny(*gnome))
                    backend = std::move(gnome);
                else
                    reason = GnomeWithoutGamma(*gnome);
            }
#else
            reason = "this build has no GNOME display configuration";
#endif
            break;
    }
    if (!backend) return Unavailable(reason, why);
    return backend;
}

std::unique_ptr<GammaBackend> OpenPlatformGammaBackend(std::string* whyNotDimming) {
    return OpenGammaBackend(GammaMethod::Auto, whyNotDimming);
}

}  // namespace duskvane
