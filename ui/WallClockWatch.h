#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace duskvane {

class SystemMessageWindow;

// Tells when the system's wall clock was set (by the user, by time synchronisation in a
// step) or the computer resumed from suspend. On Linux a timerfd on CLOCK_REALTIME with
// TFD_TIMER_CANCEL_ON_SET, watched by the event loop: nothing wakes the program until
// the clock really changes. On Windows WM_TIMECHANGE and the resume of WM_POWERBROADCAST
// to a hidden window. Elsewhere it never tells (`active()` is false).
class WallClockWatch {
public:
    explicit WallClockWatch(std::function<void()> onChange);
    ~WallClockWatch();
    WallClockWatch(const WallClockWatch&) = delete;
    WallClockWatch& operator=(const WallClockWatch&) = delete;

    bool active() const { return fd_ >= 0; }

private:
    bool arm();
    void readable();

    std::function<void()> onChange_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
#ifdef _WIN32
    std::unique_ptr<SystemMessageWindow> window_;
#endif
};

}  // namespace duskvane
