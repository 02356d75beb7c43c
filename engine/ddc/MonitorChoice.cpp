#include "MonitorChoice.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <system_error>

#include "DdcBacklightWriter.h"
#include "engine/backlight/BacklightDevice.h"
#include "engine/backlight/BusCall.h"
#include "engine/backlight/Plasma6BacklightWriter.h"

namespace duskvane {

#if !defined(DUSKVANE_HAVE_DDCUTIL)
std::unique_ptr<DdcCalls> OpenDdcLibrary(std::string* why) {
    if (why) *why = kBuiltWithoutDdc;
    return nullptr;
}
#endif

namespace {

MonitorIdentity IdentityOf(const DdcDisplay& display, const std::filesystem::path& sysfsRoot) {
    MonitorIdentity identity;
    if (display.i2cBus >= 0) identity.connector = ConnectorOfI2cBus(sysfsRoot, display.i2cBus);
    identity.edid = ParseEdid(display.edid);
    // Named by its bus at least, for messages and its record.
    if (identity.connector.empty() && display.i2cBus >= 0) identity.connector = "i2c-" + std::to_string(display.i2cBus);
    return identity;
}

bool DesktopDrives(const DdcDisplay& display, const MonitorIdentity& identity,
                   const std::vector<std::string>& desktopDrives) {
    // The desktop names a monitor by the model name of its EDID, as the library does.
    // Two monitors of one model are both left to it: which of them it drives cannot be
    // told.
    return std::any_of(desktopDrives.begin(), desktopDrives.end(), [&](const std::string& label) {
        return !label.empty() && (label == display.model || (identity.edid && label == identity.edid->name));
    });
}

}  // namespace

std::string ConnectorOfI2cBus(const std::filesystem::path& sysfsRoot, int bus) {
    namespace fs = std::filesystem;
    const std::string adapter = "i2c-" + std::to_string(bus);
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(sysfsRoot / "class" / "drm", error)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.find('-');
        // Connectors are "card<n>-<connector>"; the cards themselves have no dash.
        if (name.rfind("card", 0) != 0 || dash == std::string::npos) continue;
        std::error_code ignored;
        const fs::path ddc = fs::read_symlink(entry.path() / "ddc", ignored);
        const bool viaLink = !ignored && ddc.filename() == adapter;
        // A DisplayPort connector's AUX channel is an adapter of its own, inside it.
        const bool viaAux = fs::is_directory(entry.path() / adapter, ignored);
        if (viaLink || viaAux) found.push_back(name.substr(dash + 1));
    }
    return found.size() == 1 ? found.front() : std::string();
}

MonitorChoice ChooseDdcMonitors(const std::shared_ptr<DdcCalls>& calls, const std::vector<std::string>& desktopDrives,
                                const std::filesystem::path& sysfsRoot) {
    MonitorChoice choice;
    std::string why;
    const auto displays = calls->list(&why);
    for (const auto& display : displays) {
        MonitorIdentity identity = IdentityOf(display, sysfsRoot);
        if (DesktopDrives(display, identity, desktopDrives)) {
            choice.passedOver.push_back(identity.label() + ": KDE Plasma sets its brightness already");
            continue;
        }
        auto writer = std::make_unique<DdcBacklightWriter>(calls, display, identity);
        choice.monitors.push_back({std::move(identity), std::move(writer)});
    }
    if (displays.empty())
        choice.whyNone = why.empty() ? "no monitor answers DDC/CI" : why;
    else if (choice.monitors.empty())
        choice.whyNone = "KDE Plasma sets the brightness of every monitor that answers DDC/CI";
    return choice;
}

std::unique_ptr<BacklightWriter> OpenDdcMonitorWriter(const std::shared_ptr<DdcCalls>& calls, const std::string& key,
                                                      const std::filesystem::path& sysfsRoot, std::string* why) {
    std::string listed;
    for (const auto& display : calls->list(&listed)) {
        MonitorIdentity identity = IdentityOf(display, sysfsRoot);
        if (DdcBacklightWriter::DdcMonitorKey(identity) == key)
            return std::make_unique<DdcBacklightWriter>(calls, display, std::move(identity));
    }
    if (why) *why = "the monitor " + key.substr(key.find(':') + 1) + " does not answer DDC/CI now";
    return nullptr;
}

std::vector<std::string> MonitorsPlasmaDrives(const QDBusConnection& session) {
    std::vector<std::string> labels;
    if (!buscall::Present(session, Plasma6BacklightWriter::kService)) return labels;
    const auto displays = Plasma6BacklightWriter::List(session);
    if (!displays) return labels;
    for (const auto& display : *displays)
        if (display->read() && !display->builtIn()) labels.push_back(display->label());
    return labels;
}

MonitorChoice ChooseMonitorBacklights() {
    std::string why;
    std::shared_ptr<DdcCalls> calls = OpenDdcLibrary(&why);
    if (!calls) return MonitorChoice{{}, {}, why};
    return ChooseDdcMonitors(calls, MonitorsPlasmaDrives(QDBusConnection::sessionBus()), SysfsRoot());
}

bool IsMonitorBacklightKey(const std::string& key) { return key.rfind("ddc:", 0) == 0; }

std::unique_ptr<BacklightWriter> OpenMonitorBacklightWriter(const std::string& key, std::string* why) {
    std::shared_ptr<DdcCalls> calls = OpenDdcLibrary(why);
    if (!calls) return nullptr;
    return OpenDdcMonitorWriter(calls, key, SysfsRoot(), why);
}

}  // namespace duskvane
