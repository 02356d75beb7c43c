#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GammaBackend.h"

namespace duskvane {

// The three GDI calls the backend makes, so that a test can stand in for a driver that
// refuses a ramp while saying it took it. A device is a display's device name
// ("\\.\DISPLAY1"); the ramp is red, green and blue, 256 entries each.
struct GdiGammaCalls {
    std::function<std::vector<std::wstring>()> listDisplays;  // the monitors on the desktop
    std::function<bool(const std::wstring& device, unsigned short* ramp)> get;
    std::function<bool(const std::wstring& device, const unsigned short* ramp)> set;
    // The real ones: EnumDisplayDevices, and Get/SetDeviceGammaRamp on each display's own DC.
    static GdiGammaCalls System();
};

// Windows GDI: each monitor's own device context, 256 entries per channel.
//
// Whether a monitor takes ramps is learnt by reading its ramp, not from the driver's
// COLORMGMTCAPS, which some drivers (and wine) leave at 0 although the calls work. A
// write counts only once the ramp read back matches it: Windows may refuse a ramp it
// judges unreadable while SetDeviceGammaRamp still returns TRUE. Drivers keep fewer
// bits than the 16 of the call (wine and many drivers 8), so ramps are compared at the
// precision every driver keeps: the high byte of each entry.
//
// Windows judges "unreadable" any ramp that strays further from the identity than a
// range it keeps in the registry (HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ICM,
// DWORD GdiIcmGammaRange): by default deep dimming and warm nights are refused that way;
// 256 lets every ramp through, from the next sign-in on. The installer offers to set it.
class GdiGammaBackend final : public GammaBackend {
public:
    // nullptr when no monitor's ramp can be read; `whyNot` then says why.
    static std::unique_ptr<GdiGammaBackend> open(std::string* whyNot, GdiGammaCalls calls = GdiGammaCalls::System());

    std::string name() const override { return "gdi"; }
    int outputCount() const override { return static_cast<int>(outputs_.size()); }
    std::string outputName(int output) const override;
    std::size_t rampSize(int output) const override;
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    std::uint64_t outputKey(int output) const override;
    // The display device ("\\.\DISPLAY1"): a monitor's physical handles are found
    // through the same device.
    std::vector<MonitorIdentity> outputMonitors(int output) const override;
    bool processNotifications() override;
    bool sameRamp(const ChannelRamps& a, const ChannelRamps& b) const override;
    std::string displayId() const override;
    // Names the registry value that lifts Windows' limit on ramps far from neutral.
    std::string refusalAdvice() const override;

    // The monitors changed (WM_DISPLAYCHANGE): the next processNotifications() lists
    // them again.
    void displaysChanged() { changed_ = true; }

private:
    struct Output {
        std::wstring device;
        bool takesRamps = false;
    };
    explicit GdiGammaBackend(GdiGammaCalls calls) : calls_(std::move(calls)) {}
    std::vector<Output> listOutputs() const;

    GdiGammaCalls calls_;
    std::vector<Output> outputs_;
    bool changed_ = false;
};

// The advice a refused ramp comes with on Windows.
inline constexpr const char* kGammaRangeAdvice =
    "Windows refuses ramps this far from neutral unless the registry value GdiIcmGammaRange "
    "(HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM) is 256; the installer's option "
    "\"Allow deeper dimming and warmer colours\" sets it, from the next sign-in on";

// The Windows session this process runs in, as "session-<n>": the one-copy rule and
// the crash record are about it.
std::string WindowsSessionId();

}  // namespace duskvane
