#include "app/session/WindowsSession_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/GdiGammaBackend.h"
#include "ui/SystemMessageWindow_win.h"

namespace duskvane {

WindowsSessionWatch::WindowsSessionWatch(GammaDevice& gamma, std::function<void()> sessionEnds,
                                         std::function<void()> resumed)
    : gamma_(gamma), sessionEnds_(std::move(sessionEnds)), resumed_(std::move(resumed)) {
    window_ = std::make_unique<SystemMessageWindow>(
        [this](unsigned message, std::uintptr_t wParam, std::intptr_t) -> std::optional<std::intptr_t> {
            switch (message) {
                case WM_QUERYENDSESSION:
                    return TRUE;  // never in the way of a logoff; the work is done at WM_ENDSESSION
                case WM_ENDSESSION:
                    if (wParam && sessionEnds_) sessionEnds_();
                    return 0;
                case WM_POWERBROADCAST:
                    if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
                        gamma_.rewriteHeldLevel();
                        if (resumed_) resumed_();
                    }
                    return TRUE;
                case WM_DISPLAYCHANGE:
                    if (auto* gdi = dynamic_cast<GdiGammaBackend*>(&gamma_.backend())) gdi->displaysChanged();
                    gamma_.processNotifications();
                    // A new mode can come with the driver's own ramp: the check puts the level back.
                    gamma_.repair();
                    return 0;
                default:
                    return std::nullopt;
            }
        });
}

WindowsSessionWatch::~WindowsSessionWatch() = default;

void AttachParentConsole() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace duskvane
