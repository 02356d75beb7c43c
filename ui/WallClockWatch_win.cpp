#include "WallClockWatch.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QtCore/QSocketNotifier>

#include "ui/SystemMessageWindow_win.h"

namespace duskvane {

// Windows tells every top-level window when the clock was set (WM_TIMECHANGE) and when
// the computer woke up (WM_POWERBROADCAST); the watch's own hidden window hears both.
namespace {
std::unique_ptr<SystemMessageWindow> MakeWatchWindow(const std::function<void()>& onChange) {
    return std::make_unique<SystemMessageWindow>(
        [&onChange](unsigned message, std::uintptr_t wParam, std::intptr_t) -> std::optional<std::intptr_t> {
            const bool resumed = message == WM_POWERBROADCAST &&
                                 (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND);
            if (message != WM_TIMECHANGE && !resumed) return std::nullopt;
            if (onChange) onChange();
            return message == WM_POWERBROADCAST ? std::optional<std::intptr_t>(TRUE) : std::optional<std::intptr_t>(0);
        });
}
}  // namespace

WallClockWatch::WallClockWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    window_ = MakeWatchWindow(onChange_);
    fd_ = window_->valid() ? 0 : -1;
}

WallClockWatch::~WallClockWatch() = default;
bool WallClockWatch::arm() { return fd_ >= 0; }
void WallClockWatch::readable() {}

}  // namespace duskvane
