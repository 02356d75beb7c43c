#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BacklightWriter.h"

#if !defined(_WIN32)
#include <QtDBus/QDBusConnection>
#endif

namespace duskvane {

// The way the backlight is written this run, and what was tried before it.
struct BacklightChoice {
    // What the first way that works drives: one backlight, or each display KDE Plasma 6
    // lists. Empty when no way works; the colours then do all the dimming.
    std::vector<std::unique_ptr<BacklightWriter>> writers;
    // Each way that is there but failed, with its reason, in the order tried
    // ("logind refuses to set intel_backlight: Session is not in foreground, refusing.").
    // Said once, at start-up, by whoever shows messages.
    std::vector<std::string> refusals;
    // Ways that are simply not there (no desktop service, no backlight device): not
    // faults, but part of the answer when nothing works.
    std::vector<std::string> absent;

    // Why there is no writer, in one line; empty when there is one.
    std::string whyNone() const {
        if (!writers.empty()) return {};
        std::string text;
        for (const auto* list : {&refusals, &absent})
            for (const auto& reason : *list) text += (text.empty() ? "" : "; ") + reason;
        return text.empty() ? "no backlight was found" : text;
    }
};

// The platform's choice: on Linux the desktop's service on the session bus, then
// logind, then the sysfs file (see below); on Windows the laptop panel through WMI.
BacklightChoice ChooseBacklightWriters();
// The writer a record names (BacklightWriter::key), so that what a run left is put back
// through the same way; nullptr, with `why`, when it cannot be had now.
std::unique_ptr<BacklightWriter> OpenBacklightWriter(const std::string& key, std::string* why);

#if !defined(_WIN32)
// In order of preference, the first that works:
// 1. the desktop's own brightness service, which keeps its slider, keys and idle
//    dimming in step: GNOME's power service, KDE Plasma 6's ScreenBrightness (every
//    display it lists), KDE Plasma 5's power management;
// 2. logind's Session.SetBrightness for the backlight device the kernel prefers;
// 3. that device's sysfs file, when writable for us.
// A desktop service works when it answers with a range; logind when it takes the
// device's own value back (a write that changes nothing); the file when it opens for
// writing. The backlight devices are looked for under `sysfsRoot`.
BacklightChoice ChooseBacklightWriters(const QDBusConnection& session, const QDBusConnection& system,
                                       const std::filesystem::path& sysfsRoot);
std::unique_ptr<BacklightWriter> OpenBacklightWriter(const std::string& key, const QDBusConnection& session,
                                                     const QDBusConnection& system,
                                                     const std::filesystem::path& sysfsRoot, std::string* why);
#endif

}  // namespace duskvane
