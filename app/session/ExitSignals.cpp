#include "app/session/ExitSignals.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QtGlobal>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace duskvane {

#ifndef _WIN32
namespace {

int g_signalSocket[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the socket; the loop does the rest.
extern "C" void OnExitSignal(int signo) {
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalSocket[0], &byte, 1);
}

}  // namespace
#endif

ExitSignals::ExitSignals() {
#ifndef _WIN32
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSocket) != 0) {
        qWarning("duskvane: cannot watch for exit signals; SIGTERM will end the program without saving");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_signalSocket[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action = {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
#endif
}

ExitSignals::~ExitSignals() {
#ifndef _WIN32
    if (!notifier_) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
    notifier_.reset();
    ::close(g_signalSocket[0]);
    ::close(g_signalSocket[1]);
    g_signalSocket[0] = g_signalSocket[1] = -1;
#endif
}

void ExitSignals::drain() {
#ifndef _WIN32
    char buffer[64];
    while (::read(g_signalSocket[1], buffer, sizeof buffer) > 0) {
    }
#endif
    received_ = true;
    emit exitRequested();
}

}  // namespace duskvane
