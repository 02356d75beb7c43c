#pragma once

#include <string>

#include "engine/gamma/GammaRamp.h"

namespace duskvane::xtest {

// The XF86VidMode ramp of an X server's first screen, read and written with Xlib: the
// ramp wine's GDI gamma reaches. (Xlib's macros stay in VidModeRamp.cpp.)
class VidModeRamp {
public:
    explicit VidModeRamp(const std::string& display);
    ~VidModeRamp();
    VidModeRamp(const VidModeRamp&) = delete;
    VidModeRamp& operator=(const VidModeRamp&) = delete;

    int size() const { return size_; }
    ChannelRamps read();
    void write(ChannelRamps ramp);

private:
    void* display_;
    int size_ = 0;
};

}  // namespace duskvane::xtest
