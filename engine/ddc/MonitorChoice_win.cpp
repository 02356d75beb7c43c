#include "MonitorChoice.h"

namespace duskvane {

MonitorChoice ChooseDxva2Monitors(const std::shared_ptr<MonitorConfigCalls>& calls) {
    MonitorChoice choice;
    std::string why;
    const auto monitors = calls->monitors(&why);
    for (const auto& monitor : monitors) {
        auto writer = std::make_unique<Dxva2BacklightWriter>(calls, monitor);
        // One that does not answer now is not asked again for each step of a fade.
        if (!writer->read()) {
            choice.passedOver.push_back(writer->name() + ": " + writer->why());
            continue;
        }
        MonitorIdentity identity;
        identity.connector = monitor.device;
        choice.monitors.push_back({std::move(identity), std::move(writer)});
    }
    if (monitors.empty()) {
        choice.whyNone = "Windows offers no monitor whose brightness can be set" + (why.empty() ? "" : " (" + why + ")");
    } else if (choice.monitors.empty()) {
        choice.whyNone = "no monitor answers with its brightness";
        for (const auto& reason : choice.passedOver) choice.whyNone += "; " + reason;
    }
    return choice;
}

std::unique_ptr<BacklightWriter> OpenDxva2MonitorWriter(const std::shared_ptr<MonitorConfigCalls>& calls,
                                                        const std::string& key, std::string* why) {
    std::string listed;
    for (const auto& monitor : calls->monitors(&listed)) {
        auto writer = std::make_unique<Dxva2BacklightWriter>(calls, monitor);
        if (writer->key() == key) return writer;
    }
    if (why) *why = "the monitor " + key.substr(key.find(':') + 1) + " is not there now";
    return nullptr;
}

MonitorChoice ChooseMonitorBacklights() {
    std::string why;
    std::shared_ptr<MonitorConfigCalls> calls = OpenMonitorConfiguration(&why);
    if (!calls) return MonitorChoice{{}, {}, why};
    return ChooseDxva2Monitors(calls);
}

bool IsMonitorBacklightKey(const std::string& key) { return key.rfind("dxva2:", 0) == 0; }

std::unique_ptr<BacklightWriter> OpenMonitorBacklightWriter(const std::string& key, std::string* why) {
    std::shared_ptr<MonitorConfigCalls> calls = OpenMonitorConfiguration(why);
    if (!calls) return nullptr;
    return OpenDxva2MonitorWriter(calls, key, why);
}

}  // namespace duskvane
