#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BacklightWriter.h"

namespace duskvane {

// What the laptop panel's brightness takes of WMI (namespace root\wmi), behind a seam so
// that the Windows suite can stand in for it: wine has no such classes.
class WmiBrightnessCalls {
public:
    virtual ~WmiBrightnessCalls() = default;
    // WmiMonitorBrightness.CurrentBrightness of the active panel, per cent; nullopt,
    // with `why`, when it cannot be had.
    virtual std::optional<int> currentBrightness(std::string* why) = 0;
    // WmiMonitorBrightnessMethods.WmiSetBrightness(Timeout, Brightness) on the active
    // panel; false, with `why`, when refused.
    virtual bool setBrightness(int percent, std::string* why) = 0;
};

// The real calls, over COM; nullptr, with `why`, when WMI or its brightness classes
// are not there (a desktop computer's monitor, wine).
std::unique_ptr<WmiBrightnessCalls> OpenWmiBrightness(std::string* why);

// The laptop panel's backlight through WMI, in per cent. Windows may round a value to
// the panel's own levels (WmiMonitorBrightness.Level); the read-back tells.
class WmiBacklightWriter final : public BacklightWriter {
public:
    explicit WmiBacklightWriter(std::unique_ptr<WmiBrightnessCalls> calls) : calls_(std::move(calls)) {}

    std::string name() const override { return "the panel's brightness (WMI)"; }
    std::string key() const override { return "wmi"; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

private:
    std::unique_ptr<WmiBrightnessCalls> calls_;
};

}  // namespace duskvane
