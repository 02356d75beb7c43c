#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backlight/BacklightWriter.h"

namespace duskvane {

// One physical monitor as Windows' monitor configuration API offers it.
struct PhysicalMonitor {
    int id = 0;               // the calls' handle for it
    std::string device;       // the display device it hangs on ("\\.\DISPLAY1"), as GDI names it
    int index = 0;            // its place among that device's physical monitors
    std::string description;  // Windows' name for it ("Generic PnP Monitor")
};

// GetMonitorBrightness's answer: the monitor's own scale runs from minimum to maximum.
struct MonitorBrightness {
    int minimum = 0;
    int current = 0;
    int maximum = 0;
};

// The calls of the monitor configuration API (dxva2) this program makes, so that the
// Windows suite can stand in for monitors that answer: wine implements the calls as
// stubs that fail. Each is DDC/CI underneath, and as slow.
class MonitorConfigCalls {
public:
    virtual ~MonitorConfigCalls() = default;
    // Every physical monitor of every display (EnumDisplayMonitors,
    // GetNumberOfPhysicalMonitorsFromHMONITOR, GetPhysicalMonitorsFromHMONITOR); their
    // handles are held until the calls go (DestroyPhysicalMonitors).
    virtual std::vector<PhysicalMonitor> monitors(std::string* why) = 0;
    // GetMonitorBrightness; nullopt, with `why`, when the monitor does not answer.
    virtual std::optional<MonitorBrightness> brightness(int monitor, std::string* why) = 0;
    // SetMonitorBrightness, on the monitor's own scale; false, with `why`, when refused.
    virtual bool setBrightness(int monitor, int value, std::string* why) = 0;
};

// The real calls; nullptr, with `why`, when they cannot be had.
std::unique_ptr<MonitorConfigCalls> OpenMonitorConfiguration(std::string* why);

// A monitor's own brightness through the monitor configuration API, on the scale
// 0..(maximum - minimum) of its GetMonitorBrightness.
class Dxva2BacklightWriter final : public BacklightWriter {
public:
    Dxva2BacklightWriter(std::shared_ptr<MonitorConfigCalls> calls, PhysicalMonitor monitor);

    // "Generic PnP Monitor (\\.\DISPLAY1) over DDC/CI"
    std::string name() const override;
    // "dxva2:\\.\DISPLAY1#0"
    std::string key() const override;
    bool builtIn() const override { return false; }
    std::optional<BacklightValue> read() override;
    bool write(std::int64_t value) override;

    const PhysicalMonitor& monitor() const { return monitor_; }

private:
    std::shared_ptr<MonitorConfigCalls> calls_;
    PhysicalMonitor monitor_;
    int minimum_ = 0;  // of the last read: writes are made relative to it
};

}  // namespace duskvane
