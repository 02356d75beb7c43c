#include "DdcBacklightWriter.h"

#include <algorithm>
#include <cstdio>

namespace duskvane {

DdcBacklightWriter::DdcBacklightWriter(std::shared_ptr<DdcCalls> calls, DdcDisplay display, MonitorIdentity identity)
    : calls_(std::move(calls)), display_(std::move(display)), identity_(std::move(identity)) {}

std::string DdcBacklightWriter::name() const { return identity_.label() + " over DDC/CI"; }

std::string DdcBacklightWriter::DdcMonitorKey(const MonitorIdentity& identity) {
    if (!identity.edid) return "ddc:" + identity.connector;
    const EdidInfo& edid = *identity.edid;
    char product[8];
    std::snprintf(product, sizeof product, "0x%04x", static_cast<unsigned>(edid.productCode));
    std::string serial = edid.serialText;
    if (serial.empty() && edid.serialNumber != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(edid.serialNumber));
        serial = number;
    }
    std::string key = "ddc:" + edid.manufacturer + ":" + product + ":" + serial;
    if (serial.empty()) key += ":" + identity.connector;
    return key;
}

std::optional<BacklightValue> DdcBacklightWriter::read() {
    std::string why;
    const auto now = calls_->brightness(display_.id, &why);
    if (!now) return failRead(why.empty() ? "it does not answer" : why);
    if (now->max <= 0) return failRead("it gives no brightness range");
    return BacklightValue{std::clamp(now->value, 0, now->max), now->max};
}

bool DdcBacklightWriter::write(std::int64_t value) {
    std::string why;
    // The feature's value is two bytes.
    if (calls_->setBrightness(display_.id, static_cast<int>(std::clamp<std::int64_t>(value, 0, 0xFFFF)), &why))
        return true;
    return failWrite(why.empty() ? "it does not answer" : why);
}

}  // namespace duskvane
