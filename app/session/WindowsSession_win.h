#pragma once

#include <functional>
#include <memory>

namespace duskvane {

class GammaDevice;
class SystemMessageWindow;

// What Windows tells a running copy about the session, heard by a hidden window:
// - the session ends (WM_ENDSESSION after WM_QUERYENDSESSION): `sessionEnds` runs at
//   once, in the message, since the system may end the process right after it;
// - the computer resumed (WM_POWERBROADCAST): the held level is written again at once,
//   the system or the driver may have reset the ramp while asleep, and `resumed` runs
//   (the backlight's value once more);
// - the monitors changed (WM_DISPLAYCHANGE): the backend lists them again, a new one
//   gets its own start-up ramp saved and the level, a resolution change its level back.
class WindowsSessionWatch {
public:
    WindowsSessionWatch(GammaDevice& gamma, std::function<void()> sessionEnds, std::function<void()> resumed = {});
    ~WindowsSessionWatch();
    WindowsSessionWatch(const WindowsSessionWatch&) = delete;
    WindowsSessionWatch& operator=(const WindowsSessionWatch&) = delete;

private:
    GammaDevice& gamma_;
    std::function<void()> sessionEnds_;
    std::function<void()> resumed_;
    std::unique_ptr<SystemMessageWindow> window_;
};

// Started from a console, a windowed program has none: it joins its parent's, so its
// lines on standard output and error show there and Ctrl+C reaches it. Nothing when the
// handles already lead somewhere (redirected, or under a test).
void AttachParentConsole();

}  // namespace duskvane
