#include "GdiGammaBackend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>

namespace duskvane {

namespace {

// The whole screen's device context, held for one call only and released on every way
// out of it, so nothing stays locked between fade steps.
class ScreenDC {
public:
    ScreenDC() : dc_(::GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc_) ::ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// GetDeviceGammaRamp and SetDeviceGammaRamp take red, green and blue one after the
// other, 256 WORDs each: the program's own ramp layout.
using GdiRamp = std::array<WORD, 3 * GammaRamp::kSize>;

}  // namespace

std::unique_ptr<GdiGammaBackend> GdiGammaBackend::open(std::string* whyNot) {
    ScreenDC dc;
    if (!dc.get()) {
        if (whyNot) *whyNot = "the screen's device context is not available";
        return nullptr;
    }
    // Displays whose driver has no gamma ramp say so here; asking them for one would
    // only fail later on every fade step.
    if ((::GetDeviceCaps(dc.get(), COLORMGMTCAPS) & CM_GAMMA_RAMP) == 0) {
        if (whyNot) *whyNot = "the display driver does not take gamma ramps";
        return nullptr;
    }
    return std::unique_ptr<GdiGammaBackend>(new GdiGammaBackend());
}

std::string GdiGammaBackend::outputName(int) const { return "screen"; }

std::size_t GdiGammaBackend::rampSize(int) const { return GammaRamp::kSize; }

bool GdiGammaBackend::readRamp(int, ChannelRamps& out) {
    GdiRamp ramp{};
    {
        ScreenDC dc;
        if (!dc.get() || !::GetDeviceGammaRamp(dc.get(), ramp.data())) return false;
    }
    const auto* first = ramp.data();
    constexpr std::size_t n = GammaRamp::kSize;
    out.red.assign(first, first + n);
    out.green.assign(first + n, first + 2 * n);
    out.blue.assign(first + 2 * n, first + 3 * n);
    return true;
}

bool GdiGammaBackend::writeRamp(int, const ChannelRamps& ramp) {
    constexpr std::size_t n = GammaRamp::kSize;
    if (ramp.red.size() != n || ramp.green.size() != n || ramp.blue.size() != n) return false;
    GdiRamp buffer;
    std::copy(ramp.red.begin(), ramp.red.end(), buffer.begin());
    std::copy(ramp.green.begin(), ramp.green.end(), buffer.begin() + n);
    std::copy(ramp.blue.begin(), ramp.blue.end(), buffer.begin() + 2 * n);
    ScreenDC dc;
    return dc.get() && ::SetDeviceGammaRamp(dc.get(), buffer.data()) != FALSE;
}

}  // namespace duskvane
