/*
 * Reports a step of the system clock by arming a timer descriptor that such a step cancels. The
 * event loop sees the descriptor become readable, and the handler arms it again before it runs the
 * callback. Where the Linux branch is not compiled, the descriptor stays at -1 and the callback
 * never runs.
 */
#include "WallClockWatch.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtGlobal>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#endif

namespace duskvane {

#ifdef __linux__

WallClockWatch::WallClockWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        qWarning("duskvane: no wall-clock change watch (timerfd: %s); the clock is read each minute",
                 std::strerror(errno));
        return;
    }
    if (!arm()) {
        qWarning("duskvane: no wall-clock change watch (timerfd_settime: %s); the clock is read each minute",
                 std::strerror(errno));
        ::close(fd_);
        // With -1 active() answers false and the destructor does not close the same number twice.
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
}

WallClockWatch::~WallClockWatch() {
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may already have given to something else.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// An absolute expiry a year ahead that only serves to be cancelled when the clock is set.
bool WallClockWatch::arm() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec deadline{};
    deadline.it_value.tv_sec = now.tv_sec + 365L * 24 * 3600;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &deadline, nullptr) == 0;
}

void WallClockWatch::readable() {
    std::uint64_t expirations = 0;
    // ECANCELED: the clock was set. Either way the watch is armed again before telling.
    const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    // Decided before arm(), whose own system calls may overwrite errno.
    const bool changed = n < 0 && errno == ECANCELED;
    if (n < 0 && !changed && errno == EAGAIN) return;
    if (!arm()) {
        qWarning("duskvane: the wall-clock change watch stopped (timerfd_settime: %s)", std::strerror(errno));
        notifier_->setEnabled(false);
    }
    // A deadline that simply runs out reads a count instead of failing, so it is renewed without a
    // call.
    if (changed && onChange_) onChange_();
}

#else

WallClockWatch::WallClockWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
WallClockWatch::~WallClockWatch() = default;
bool WallClockWatch::arm() { return false; }
void WallClockWatch::readable() {}

#endif

}  // namespace duskvane
