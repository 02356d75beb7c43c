#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/backlight/BacklightWriter.h"
#include "engine/gamma/MonitorIdentity.h"

#if defined(_WIN32)
#include "Dxva2BacklightWriter.h"
#else
#include <QtDBus/QDBusConnection>

#include "DdcCalls.h"
#endif

namespace duskvane {

// An external monitor whose own brightness can be set, and which monitor it is (to find
// the output that shows it: OutputsShowing).
struct FoundMonitor {
    MonitorIdentity identity;
    std::unique_ptr<BacklightWriter> writer;  // slow: for a MonitorKeeper
};

// The monitors driven this run, and those that are not.
struct MonitorChoice {
    std::vector<FoundMonitor> monitors;
    // Monitors that answer but are left alone, each with its reason ("DELL U2415 (DP-1):
    // KDE Plasma sets its brightness already"). Not faults.
    std::vector<std::string> passedOver;
    // Why no monitor is driven at all, where none is: for the status and the window
    // ("built without DDC/CI support (libddcutil)", "no monitor answers DDC/CI ...").
    std::string whyNone;
};

// The platform's choice: on Linux every monitor libddcutil finds, except those KDE
// Plasma 6 drives already; on Windows every physical monitor the monitor configuration
// API offers. Slow (seconds: every bus is probed): run it through a MonitorDiscovery.
MonitorChoice ChooseMonitorBacklights();
// The writer a crash record names (BacklightWriter::key of a monitor's writer), for
// --reset; nullptr, with `why`, when that monitor is not there now. Slow as the above.
std::unique_ptr<BacklightWriter> OpenMonitorBacklightWriter(const std::string& key, std::string* why);
// Whether a crash record's key names a monitor's writer (and so OpenMonitorBacklightWriter's).
bool IsMonitorBacklightKey(const std::string& key);

#if defined(_WIN32)
// Every physical monitor `calls` offers that answers with its brightness; one that does
// not (every monitor under wine, whose calls are stubs) is passed over with the reason.
// Each is known by its display device, as GDI's outputs are.
MonitorChoice ChooseDxva2Monitors(const std::shared_ptr<MonitorConfigCalls>& calls);
std::unique_ptr<BacklightWriter> OpenDxva2MonitorWriter(const std::shared_ptr<MonitorConfigCalls>& calls,
                                                        const std::string& key, std::string* why);
#else
// Every monitor `calls` lists, with its EDID and its connector (found under `sysfsRoot`
// from its I2C bus), except those whose model is among `desktopDrives`: a desktop that
// sets a monitor's brightness itself is gone through, not past.
MonitorChoice ChooseDdcMonitors(const std::shared_ptr<DdcCalls>& calls, const std::vector<std::string>& desktopDrives,
                                const std::filesystem::path& sysfsRoot);
std::unique_ptr<BacklightWriter> OpenDdcMonitorWriter(const std::shared_ptr<DdcCalls>& calls, const std::string& key,
                                                      const std::filesystem::path& sysfsRoot, std::string* why);

// The external monitors KDE Plasma 6 sets the brightness of (org.kde.ScreenBrightness's
// displays that are not the built-in panel), by the name it shows for them: the model
// name from the monitor's EDID. Empty where Plasma 6 does not answer.
std::vector<std::string> MonitorsPlasmaDrives(const QDBusConnection& session);

// The DRM connector ("DP-1") whose DDC channel is /dev/i2c-<bus>: the connector's `ddc`
// link, or its DisplayPort AUX channel's adapter folder. Empty when none is.
std::string ConnectorOfI2cBus(const std::filesystem::path& sysfsRoot, int bus);
#endif

}  // namespace duskvane
