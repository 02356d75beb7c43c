#include "ui/SystemMessageWindow_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QtCore/QtGlobal>

namespace duskvane {

namespace {

constexpr wchar_t kClassName[] = L"DuskvaneSystemMessages";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (auto* self = reinterpret_cast<SystemMessageWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        if (const auto result = self->deliver(message, wParam, lParam)) return *result;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterOnce() {
    static const bool registered = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = WindowProc;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.lpszClassName = kClassName;
        return ::RegisterClassExW(&cls) != 0;
    }();
    return registered;
}

}  // namespace

SystemMessageWindow::SystemMessageWindow(Handler handler) : handler_(std::move(handler)) {
    if (RegisterOnce())
        window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Duskvane", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
    if (!window_)
        qWarning("duskvane: no window for system messages (error %lu); clock changes, resume, monitor changes "
                 "and the end of the session go unheard",
                 ::GetLastError());
}

SystemMessageWindow::~SystemMessageWindow() {
    if (window_) {
        ::SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
        ::DestroyWindow(static_cast<HWND>(window_));
    }
}

}  // namespace duskvane
