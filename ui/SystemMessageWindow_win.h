#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace duskvane {

// A hidden top-level window of our own, never shown, that hears the messages Windows
// sends to every top-level window: WM_TIMECHANGE, WM_POWERBROADCAST, WM_DISPLAYCHANGE,
// WM_QUERYENDSESSION and WM_ENDSESSION. (A message-only window would hear none of them.)
// The handler runs on the thread that made the window, from its message loop; it gives
// the message's result, or nullopt for the default handling.
class SystemMessageWindow {
public:
    using Handler = std::function<std::optional<std::intptr_t>(unsigned message, std::uintptr_t wParam,
                                                               std::intptr_t lParam)>;
    explicit SystemMessageWindow(Handler handler);
    ~SystemMessageWindow();
    SystemMessageWindow(const SystemMessageWindow&) = delete;
    SystemMessageWindow& operator=(const SystemMessageWindow&) = delete;

    bool valid() const { return window_ != nullptr; }
    // Runs the handler as if Windows had sent the message (for tests).
    std::optional<std::intptr_t> deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        return handler_(message, wParam, lParam);
    }

private:
    Handler handler_;
    void* window_ = nullptr;
};

}  // namespace duskvane
