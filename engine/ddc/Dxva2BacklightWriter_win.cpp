#include "Dxva2BacklightWriter.h"

#include <algorithm>
#include <cstdio>

#include <windows.h>
#include <highlevelmonitorconfigurationapi.h>
#include <physicalmonitorenumerationapi.h>

namespace duskvane {

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Failure(const char* call) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (error %lu)", call, static_cast<unsigned long>(::GetLastError()));
    return text;
}

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}

class SystemMonitorConfig final : public MonitorConfigCalls {
public:
    SystemMonitorConfig() = default;
    SystemMonitorConfig(const SystemMonitorConfig&) = delete;
    SystemMonitorConfig& operator=(const SystemMonitorConfig&) = delete;
    ~SystemMonitorConfig() override {
        for (auto& group : groups_)
            if (!group.empty()) ::DestroyPhysicalMonitors(static_cast<DWORD>(group.size()), group.data());
    }

    std::vector<PhysicalMonitor> monitors(std::string* why) override {
        std::vector<HMONITOR> displays;
        if (!::EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&displays))) {
            if (why) *why = Failure("EnumDisplayMonitors");
            return {};
        }
        std::vector<PhysicalMonitor> found;
        for (const HMONITOR display : displays) {
            MONITORINFOEXW info{};
            info.cbSize = sizeof info;
            if (!::GetMonitorInfoW(display, &info)) continue;
            DWORD count = 0;
            if (!::GetNumberOfPhysicalMonitorsFromHMONITOR(display, &count) || count == 0) {
                if (why) *why = Failure("GetNumberOfPhysicalMonitorsFromHMONITOR");
                continue;
            }
            std::vector<PHYSICAL_MONITOR> group(count);
            if (!::GetPhysicalMonitorsFromHMONITOR(display, count, group.data())) {
                if (why) *why = Failure("GetPhysicalMonitorsFromHMONITOR");
                continue;
            }
            for (DWORD i = 0; i < count; ++i) {
                PhysicalMonitor monitor;
                monitor.id = static_cast<int>(handles_.size());
                monitor.device = Utf8(info.szDevice);
                monitor.index = static_cast<int>(i);
                monitor.description = Utf8(group[i].szPhysicalMonitorDescription);
                handles_.push_back(group[i].hPhysicalMonitor);
                found.push_back(std::move(monitor));
            }
            groups_.push_back(std::move(group));
        }
        return found;
    }

    std::optional<MonitorBrightness> brightness(int monitor, std::string* why) override {
        DWORD minimum = 0, current = 0, maximum = 0;
        if (!::GetMonitorBrightness(handle(monitor), &minimum, &current, &maximum)) {
            if (why) *why = Failure("GetMonitorBrightness");
            return std::nullopt;
        }
        return MonitorBrightness{int(minimum), int(current), int(maximum)};
    }

    bool setBrightness(int monitor, int value, std::string* why) override {
        if (::SetMonitorBrightness(handle(monitor), static_cast<DWORD>(value))) return true;
        if (why) *why = Failure("SetMonitorBrightness");
        return false;
    }

private:
    HANDLE handle(int monitor) const {
        return monitor >= 0 && std::size_t(monitor) < handles_.size() ? handles_[std::size_t(monitor)] : nullptr;
    }

    // Listed once, before any monitor's thread asks anything; read-only afterwards.
    std::vector<std::vector<PHYSICAL_MONITOR>> groups_;
    std::vector<HANDLE> handles_;
};

}  // namespace

std::unique_ptr<MonitorConfigCalls> OpenMonitorConfiguration(std::string*) {
    return std::make_unique<SystemMonitorConfig>();
}

Dxva2BacklightWriter::Dxva2BacklightWriter(std::shared_ptr<MonitorConfigCalls> calls, PhysicalMonitor monitor)
    : calls_(std::move(calls)), monitor_(std::move(monitor)) {}

std::string Dxva2BacklightWriter::name() const {
    const std::string shown = monitor_.description.empty() ? std::string("a monitor") : monitor_.description;
    return shown + " (" + monitor_.device + ") over DDC/CI";
}

std::string Dxva2BacklightWriter::key() const { return "dxva2:" + monitor_.device + "#" + std::to_string(monitor_.index); }

std::optional<BacklightValue> Dxva2BacklightWriter::read() {
    std::string why;
    const auto now = calls_->brightness(monitor_.id, &why);
    if (!now) return failRead(why.empty() ? "it does not answer" : why);
    if (now->maximum <= now->minimum) return failRead("it gives no brightness range");
    minimum_ = now->minimum;
    const int range = now->maximum - now->minimum;
    return BacklightValue{std::clamp(now->current - now->minimum, 0, range), range};
}

bool Dxva2BacklightWriter::write(std::int64_t value) {
    std::string why;
    if (calls_->setBrightness(monitor_.id, minimum_ + static_cast<int>(std::max<std::int64_t>(value, 0)), &why))
        return true;
    return failWrite(why.empty() ? "it does not answer" : why);
}

}  // namespace duskvane
