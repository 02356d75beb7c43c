#include "VidModeRamp.h"

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <stdexcept>

namespace duskvane::xtest {

namespace {
Display* D(void* d) { return static_cast<Display*>(d); }
}  // namespace

VidModeRamp::VidModeRamp(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open X display " + display);
    if (!XF86VidModeGetGammaRampSize(D(display_), 0, &size_)) size_ = 0;
}

VidModeRamp::~VidModeRamp() { XCloseDisplay(D(display_)); }

ChannelRamps VidModeRamp::read() {
    ChannelRamps r;
    for (auto* c : {&r.red, &r.green, &r.blue}) c->resize(static_cast<std::size_t>(size_));
    if (!XF86VidModeGetGammaRamp(D(display_), 0, size_, r.red.data(), r.green.data(), r.blue.data()))
        throw std::runtime_error("XF86VidModeGetGammaRamp failed");
    return r;
}

void VidModeRamp::write(ChannelRamps r) {
    XF86VidModeSetGammaRamp(D(display_), 0, size_, r.red.data(), r.green.data(), r.blue.data());
    XSync(D(display_), False);
}

}  // namespace duskvane::xtest
