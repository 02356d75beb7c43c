#include "app/commandline/ResetCommand.h"

#include <QtCore/QCoreApplication>
#include <cstdio>
#include <map>
#include <optional>
#include <cstdlib>

#include "app/instance/DisplayOwner.h"
#include "app/instance/SingleInstance.h"
#include "engine/gamma/RampRecord.h"
#if defined(_WIN32) || defined(DUSKVANE_HAVE_GNOME)
#include "engine/backlight/BacklightChoice.h"
#include "engine/backlight/BacklightKeeper.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/ddc/MonitorChoice.h"
#define DUSKVANE_HAVE_BACKLIGHT 1
#endif
#ifdef DUSKVANE_HAVE_RANDR
#include "engine/gamma/RandrGammaBackend.h"
#endif
#ifdef DUSKVANE_HAVE_WAYLAND
#include "engine/gamma/WaylandGammaBackend.h"
#endif
#ifdef DUSKVANE_HAVE_GNOME
#include "engine/gamma/GnomeGammaBackend.h"
#endif
#ifdef _WIN32
#include "engine/gamma/GdiGammaBackend.h"
#endif

namespace duskvane {

namespace {

// A copy running on this display is asked to do "Day", so its repair check does not put
// the level straight back. nullopt when no copy runs; otherwise the exit status.
std::optional<int> AskRunningCopy(const std::string& display) {
    SingleInstance instance(InstanceDisplayId());
    if (!instance.anotherCopyRuns()) return std::nullopt;
    QByteArray answer;
    if (instance.ask("day", &answer)) {
        std::printf("duskvane: the copy running on %s (%s) put the screen's own ramps back\n", display.c_str(),
                    answer.mid(3).prepend("pid ").constData());
        return 0;
    }
    std::fprintf(stderr, "duskvane: a copy runs on %s but does not answer; close it, then run --reset again\n",
                 display.c_str());
    return 1;
}

// The backend whose ramps outlive the program here: GNOME's under Mutter when asked for or
// in a Wayland session it serves, RandR's otherwise. nullptr with `why` when none.
std::unique_ptr<GammaBackend> OpenLastingBackend(GammaMethod method, std::string& why) {
#ifdef _WIN32
    (void)method;
    return GdiGammaBackend::open(&why);
#endif
#ifdef DUSKVANE_HAVE_GNOME
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool waylandSession = (session && std::string(session) == "wayland") || std::getenv("WAYLAND_DISPLAY");
    if (method == GammaMethod::Gnome || (method == GammaMethod::Auto && waylandSession)) {
        if (auto gnome = GnomeGammaBackend::open(&why)) return gnome;
        if (method == GammaMethod::Gnome) return nullptr;
    }
#endif
#ifdef DUSKVANE_HAVE_RANDR
    if (method == GammaMethod::Auto || method == GammaMethod::Randr) {
        std::string randrWhy;
        if (auto randr = RandrGammaBackend::open(nullptr, &randrWhy)) return randr;
        why = why.empty() ? randrWhy : why + "; " + randrWhy;
        return nullptr;
    }
#endif
    (void)method;
    if (why.empty()) why = "--reset has no X11 here, and no compositor with gamma control answered";
    return nullptr;
}

// What a run that did not end left on the backlight (its record, kept by display as the
// running program keeps it) goes back through the way that run used, where the backlight
// still shows that run's value. False when nothing was recorded; `failed` counts the
// backlights that could not be given back (their record stays).
bool PutBackRecordedBacklights(int& failed) {
    failed = 0;
#ifdef DUSKVANE_HAVE_BACKLIGHT
    auto record = BacklightRecordFile::ForDisplay(InstanceDisplayId());
    const auto left = record ? record->leftBehind() : std::nullopt;
    if (!left) return false;
    for (const auto& entry : left->backlights) {
        std::string why;
        // A monitor over DDC/CI is slow to find (every bus is probed); waiting is fine here.
        auto writer = IsMonitorBacklightKey(entry.writer) ? OpenMonitorBacklightWriter(entry.writer, &why)
                                                          : OpenBacklightWriter(entry.writer, &why);
        if (!writer) {
            std::fprintf(stderr, "duskvane: cannot reach the backlight %s that a run which did not end had dimmed: %s\n",
                         entry.writer.c_str(), why.c_str());
            ++failed;
            continue;
        }
        switch (RestoreLeftBehind(*writer, entry, &why)) {
            case LeftBehindOutcome::Restored:
                std::printf("duskvane: put back the backlight's value from before a run that did not end (%s)\n",
                            writer->name().c_str());
                break;
            case LeftBehindOutcome::PersonsValueKept:
                std::printf("duskvane: the backlight was set since a run that did not end dimmed it (%s); left as it "
                            "is\n",
                            writer->name().c_str());
                break;
            case LeftBehindOutcome::Failed:
                std::fprintf(stderr, "duskvane: cannot put the backlight back: %s\n", why.c_str());
                ++failed;
                break;
        }
    }
    if (failed == 0) record->remove();
    return true;
#else
    return false;
#endif
}

}  // namespace

int RunResetCommand(GammaMethod method) {
    // The socket to a running copy needs an application object, not a window.
    int argc = 1;
    char name[] = "duskvane";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

#ifdef DUSKVANE_HAVE_WAYLAND
    // A compositor with gamma control gives every monitor its own gamma back as soon as
    // the program that set it lets go or ends, crashed or not: only a running copy can
    // still hold a level there.
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY");
        wayland && *wayland && (method == GammaMethod::Auto || method == GammaMethod::Wayland)) {
        const std::string display = std::string("Wayland display ") + wayland;
        std::string whyNot;
        // A running copy holds the outputs' controls: ask it before anything else.
        if (SingleInstance(InstanceDisplayId()).anotherCopyRuns()) return AskRunningCopy(display).value_or(0);
        // The compositor gives the gamma back, not the backlight.
        int backlightsFailed = 0;
        PutBackRecordedBacklights(backlightsFailed);
        if (WaylandGammaBackend::open(nullptr, &whyNot)) {
            std::printf("duskvane: no copy runs on %s, whose compositor has already given every monitor its own "
                        "gamma back\n",
                        display.c_str());
            return backlightsFailed == 0 ? 0 : 1;
        }
        if (method == GammaMethod::Wayland) {
            std::fprintf(stderr, "duskvane: cannot reset the screen: %s\n", whyNot.c_str());
            return 1;
        }
    }
#endif
    std::string why;
    auto backend = OpenLastingBackend(method, why);
    if (!backend) {
        // No colour table here (KDE Plasma on Wayland), but a backlight may have been dimmed.
        if (const auto status = AskRunningCopy(InstanceDisplayId())) return *status;
        int backlightsFailed = 0;
        if (PutBackRecordedBacklights(backlightsFailed)) {
            std::printf("duskvane: no colour table to reset here: %s\n", why.c_str());
            return backlightsFailed == 0 ? 0 : 1;
        }
        std::fprintf(stderr, "duskvane: cannot reset the screen: %s\n", why.c_str());
        return 1;
    }
    const std::string display = backend->displayId();
    if (const auto status = AskRunningCopy(display)) return *status;
    // A copy we cannot ask (another user's) would put its level straight back.
    if (const auto holder = DisplayOwner().holder()) {
        std::fprintf(stderr, "duskvane: %s holds display %s; --reset leaves the screen to it\n",
                     holder->description.c_str(), display.c_str());
        return 1;
    }
    int backlightsFailed = 0;
    PutBackRecordedBacklights(backlightsFailed);

    auto record = RampRecordFile::ForDisplay(display);
    const auto left = record ? record->leftBehind() : std::nullopt;
    std::map<std::uint64_t, ChannelRamps> recorded;
    if (left)
        for (const auto& output : left->outputs) recorded[output.key] = output.startup;

    int written = 0, refused = 0;
    for (int i = 0; i < backend->outputCount(); ++i) {
        const std::size_t size = backend->rampSize(i);
        if (size == 0) continue;
        ChannelRamps ramp;
        if (left) {
            // Only what that run changed: the other outputs hold their own ramps.
            const auto it = recorded.find(backend->outputKey(i));
            if (it == recorded.end() || it->second.size() != size) continue;
            ramp = it->second;
        } else {
            if (!backend->outputLit(i)) continue;
            ramp = ResampleToSize(NeutralRamp(), size);
        }
        if (backend->writeRamp(i, ramp)) {
            ++written;
        } else {
            ++refused;
            std::fprintf(stderr, "duskvane: %s refused the ramp\n", backend->outputName(i).c_str());
        }
    }
    if (record && left && refused == 0) record->remove();
    if (left)
        std::printf("duskvane: put back the start-up ramps that a run which did not end had recorded, on %d output%s of %s\n",
                    written, written == 1 ? "" : "s", display.c_str());
    else
        std::printf("duskvane: no unfinished run recorded for %s; set the neutral ramp on %d output%s\n",
                    display.c_str(), written, written == 1 ? "" : "s");
    return refused == 0 && backlightsFailed == 0 ? 0 : 1;
}

}  // namespace duskvane
