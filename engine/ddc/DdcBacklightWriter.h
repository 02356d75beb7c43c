#pragma once

#include <memory>
#include <string>

#include "DdcCalls.h"
#include "engine/backlight/BacklightWriter.h"
#include "engine/gamma/MonitorIdentity.h"

namespace duskvane {

// A monitor's own brightness over DDC/CI (VCP feature 0x10), on the monitor's scale
// 0..max. Its calls are slow: it runs on a MonitorKeeper's thread, or where
// waiting is fine (--reset).
class DdcBacklightWriter final : public BacklightWriter {
public:
    DdcBacklightWriter(std::shared_ptr<DdcCalls> calls, DdcDisplay display, MonitorIdentity identity);

    // "DELL U2415 (DP-1) over DDC/CI"
    std::string name() const override;
    std::string key() const override { return DdcMonitorKey(identity_); }
    bool builtIn() const override { return false; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

    const MonitorIdentity& identity() const { return identity_; }
    const DdcDisplay& display() const { return display_; }

    // The monitor, stable across runs and ports: "ddc:DEL:0xa0c7:7MT0167B2YNL" from its
    // EDID; with the connector where the EDID gives no serial (two monitors of one model
    // may both lack one); "ddc:DP-1" without an EDID.
    static std::string DdcMonitorKey(const MonitorIdentity& identity);

private:
    std::shared_ptr<DdcCalls> calls_;
    DdcDisplay display_;
    MonitorIdentity identity_;
};

}  // namespace duskvane
