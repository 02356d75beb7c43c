#include "app/session/ExitSignals.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QtCore/QMetaObject>
#include <QtCore/QSocketNotifier>
#include <functional>
#include <mutex>

namespace duskvane {

// Windows has no SIGTERM: a console the program was started from sends Ctrl+C, Ctrl+Break
// or, when it is closed, CTRL_CLOSE_EVENT, on a thread of its own. The request goes to
// the user-interface thread; for a closing console the system ends the process as soon
// as the handler returns, so the handler waits (up to the system's 5 s) until the
// program has put the ramp back and written its settings.
namespace {

std::mutex g_lock;
std::function<void()> g_request;  // guarded by g_lock
HANDLE g_settled = nullptr;       // set once the program has settled

BOOL WINAPI OnConsoleEvent(DWORD type) {
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (!g_request) return FALSE;
        g_request();
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_settled, 4500);
    return TRUE;
}

}  // namespace

ExitSignals::ExitSignals() {
    g_settled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        g_request = [this] { QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection); };
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ExitSignals::~ExitSignals() {
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        g_request = nullptr;
    }
    // Destroyed last in main: the window has written the settings and restored the ramp.
    if (g_settled) ::SetEvent(g_settled);
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

void ExitSignals::drain() {
    received_ = true;
    emit exitRequested();
}

}  // namespace duskvane
