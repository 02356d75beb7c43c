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

// One display's own device context, held for one call only and released on every way
// out of it, so nothing stays locked between fade steps.
class DisplayDC {
public:
    explicit DisplayDC(const std::wstring& device) : dc_(::CreateDCW(L"DISPLAY", device.c_str(), nullptr, nullptr)) {}
    ~DisplayDC() {
        if (dc_) ::DeleteDC(dc_);
    }
    DisplayDC(const DisplayDC&) = delete;
    DisplayDC& operator=(const DisplayDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

constexpr std::size_t kSize = GammaRamp::kSize;
// GetDeviceGammaRamp and SetDeviceGammaRamp take red, green and blue one after the
// other, 256 WORDs each.
using GdiRamp = std::array<WORD, 3 * kSize>;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool SameAtDriverPrecision(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](std::uint16_t x, std::uint16_t y) { return (x >> 8) == (y >> 8); });
}

}  // namespace

GdiGammaCalls GdiGammaCalls::System() {
    GdiGammaCalls calls;
    calls.listDisplays = [] {
        std::vector<std::wstring> devices;
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
            if (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) devices.emplace_back(device.DeviceName);
            device = DISPLAY_DEVICEW{};
            device.cb = sizeof device;
        }
        return devices;
    };
    calls.get = [](const std::wstring& name, unsigned short* ramp) {
        const DisplayDC dc(name);
        return dc.get() && ::GetDeviceGammaRamp(dc.get(), ramp) != FALSE;
    };
    calls.set = [](const std::wstring& name, const unsigned short* ramp) {
        const DisplayDC dc(name);
        // The call's buffer is not const, but it is only read.
        return dc.get() && ::SetDeviceGammaRamp(dc.get(), const_cast<unsigned short*>(ramp)) != FALSE;
    };
    return calls;
}

std::vector<GdiGammaBackend::Output> GdiGammaBackend::listOutputs() const {
    std::vector<Output> outputs;
    for (auto& device : calls_.listDisplays()) {
        GdiRamp probe{};
        const bool takes = calls_.get(device, probe.data());
        outputs.push_back(Output{std::move(device), takes});
    }
    return outputs;
}

std::unique_ptr<GdiGammaBackend> GdiGammaBackend::open(std::string* whyNot, GdiGammaCalls calls) {
    std::unique_ptr<GdiGammaBackend> backend(new GdiGammaBackend(std::move(calls)));
    backend->outputs_ = backend->listOutputs();
    if (backend->outputs_.empty()) {
        if (whyNot) *whyNot = "Windows lists no monitor on this desktop";
        return nullptr;
    }
    if (std::none_of(backend->outputs_.begin(), backend->outputs_.end(), [](const Output& o) { return o.takesRamps; })) {
        if (whyNot) *whyNot = "the display driver gives no gamma ramp for any monitor";
        return nullptr;
    }
    return backend;
}

std::string GdiGammaBackend::outputName(int output) const { return Utf8(outputs_.at(output).device); }

std::vector<MonitorIdentity> GdiGammaBackend::outputMonitors(int output) const {
    MonitorIdentity monitor;
    monitor.connector = outputName(output);
    return {monitor};
}

std::size_t GdiGammaBackend::rampSize(int output) const { return outputs_.at(output).takesRamps ? kSize : 0; }

std::uint64_t GdiGammaBackend::outputKey(int output) const {
    // The device name is stable for as long as the monitor is attached.
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const wchar_t ch : outputs_.at(output).device) hash = (hash ^ static_cast<std::uint64_t>(ch)) * 1099511628211ull;
    return hash;
}

bool GdiGammaBackend::readRamp(int output, ChannelRamps& out) {
    GdiRamp ramp{};
    if (!outputs_.at(output).takesRamps || !calls_.get(outputs_[output].device, ramp.data())) return false;
    const auto* first = ramp.data();
    out.red.assign(first, first + kSize);
    out.green.assign(first + kSize, first + 2 * kSize);
    out.blue.assign(first + 2 * kSize, first + 3 * kSize);
    return true;
}

bool GdiGammaBackend::writeRamp(int output, const ChannelRamps& ramp) {
    if (ramp.red.size() != kSize || ramp.green.size() != kSize || ramp.blue.size() != kSize) return false;
    if (!outputs_.at(output).takesRamps) return false;
    GdiRamp buffer;
    std::copy(ramp.red.begin(), ramp.red.end(), buffer.begin());
    std::copy(ramp.green.begin(), ramp.green.end(), buffer.begin() + kSize);
    std::copy(ramp.blue.begin(), ramp.blue.end(), buffer.begin() + 2 * kSize);
    if (!calls_.set(outputs_[output].device, buffer.data())) return false;
    // TRUE is not enough: only a ramp that reads back as written was taken.
    ChannelRamps now;
    return readRamp(output, now) && sameRamp(now, ramp);
}

bool GdiGammaBackend::sameRamp(const ChannelRamps& a, const ChannelRamps& b) const {
    return SameAtDriverPrecision(a.red, b.red) && SameAtDriverPrecision(a.green, b.green) &&
           SameAtDriverPrecision(a.blue, b.blue);
}

bool GdiGammaBackend::processNotifications() {
    if (!changed_) return false;
    changed_ = false;
    auto now = listOutputs();
    const bool differs = now.size() != outputs_.size() ||
                         !std::equal(now.begin(), now.end(), outputs_.begin(), [](const Output& a, const Output& b) {
                             return a.device == b.device && a.takesRamps == b.takesRamps;
                         });
    outputs_ = std::move(now);
    return differs;
}

std::string GdiGammaBackend::displayId() const { return WindowsSessionId(); }

std::string GdiGammaBackend::refusalAdvice() const { return kGammaRangeAdvice; }

std::string WindowsSessionId() {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return "session";
    return "session-" + std::to_string(session);
}

}  // namespace duskvane
