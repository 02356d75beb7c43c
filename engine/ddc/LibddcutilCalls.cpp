// The DDC/CI library's calls: libddcutil 1.4 (Debian 12's libddcutil4).
#include "DdcCalls.h"

#include <ddcutil_c_api.h>
#include <ddcutil_status_codes.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace duskvane {

namespace {

constexpr DDCA_Vcp_Feature_Code kLuminance = 0x10;

std::string Failure(const char* call, DDCA_Status status) {
    const char* name = ddca_rc_name(status);
    const char* description = ddca_rc_desc(status);
    return std::string(call) + " failed: " + (description ? description : "unknown status") + " (" +
           (name ? std::string(name) : std::to_string(status)) + ")";
}

// What the library would print on this thread goes nowhere: a failure is ours to report,
// once, and not a line on every step of a fade.
void Quiet() {
    ddca_set_fout(nullptr);
    ddca_set_ferr(nullptr);
}

// A display opened for one call and closed after it, as other programs of the library
// (the ddcutil command, the desktop's own) cannot reach a display this one holds open.
class OpenDisplay {
public:
    OpenDisplay(DDCA_Display_Ref ref, std::string* why) {
        // Waits while another thread of ours has it open; there is none, by design.
        const DDCA_Status status = ddca_open_display2(ref, true, &handle_);
        if (status != DDCRC_OK) {
            handle_ = nullptr;
            if (why) *why = Failure("ddca_open_display2", status);
        }
    }
    ~OpenDisplay() {
        if (handle_) ddca_close_display(handle_);
    }
    OpenDisplay(const OpenDisplay&) = delete;
    OpenDisplay& operator=(const OpenDisplay&) = delete;
    DDCA_Display_Handle get() const { return handle_; }

private:
    DDCA_Display_Handle handle_ = nullptr;
};

// Why no monitor answered, where the system shows a cause a person can act on.
std::string WhyNoMonitor() {
    namespace fs = std::filesystem;
    bool anyBus = false, anyUsable = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
        if (entry.path().filename().string().rfind("i2c-", 0) != 0) continue;
        anyBus = true;
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0) anyUsable = true;
    }
    if (!anyBus) return "no /dev/i2c-* devices (the i2c-dev kernel module is not loaded)";
    if (!anyUsable) return "no read-write access to /dev/i2c-* (see the i2c group, or ddcutil's udev rule)";
    return "no monitor answers DDC/CI (it may be off in the monitor's own menu)";
}

class Libddcutil final : public DdcCalls {
public:
    std::vector<DdcDisplay> list(std::string* why) override {
        Quiet();
        DDCA_Display_Info_List* found = nullptr;
        const DDCA_Status status = ddca_get_display_info_list2(false, &found);
        if (status != DDCRC_OK || !found) {
            if (why) *why = Failure("ddca_get_display_info_list2", status);
            return {};
        }
        std::vector<DdcDisplay> displays;
        {
            const std::lock_guard lock(refsMutex_);
            for (int i = 0; i < found->ct; ++i) {
                const DDCA_Display_Info& info = found->info[i];
                DdcDisplay display;
                display.id = static_cast<int>(refs_.size());
                display.i2cBus = info.path.io_mode == DDCA_IO_I2C ? info.path.path.i2c_busno : -1;
                display.edid.assign(std::begin(info.edid_bytes), std::end(info.edid_bytes));
                display.model = info.model_name;
                refs_.push_back(info.dref);
                displays.push_back(std::move(display));
            }
        }
        ddca_free_display_info_list(found);
        if (displays.empty() && why) *why = WhyNoMonitor();
        return displays;
    }

    std::optional<DdcBrightness> brightness(int display, std::string* why) override {
        Quiet();
        const OpenDisplay open(ref(display), why);
        if (!open.get()) return std::nullopt;
        DDCA_Non_Table_Vcp_Value value{};
        const DDCA_Status status = ddca_get_non_table_vcp_value(open.get(), kLuminance, &value);
        if (status != DDCRC_OK) {
            if (why) *why = Failure("reading its brightness", status);
            return std::nullopt;
        }
        return DdcBrightness{(value.sh << 8) | value.sl, (value.mh << 8) | value.ml};
    }

    bool setBrightness(int display, int value, std::string* why) override {
        Quiet();
        // The library's own check reads back after every write and fails on monitors
        // that report a value a little off; the caller reads back once itself.
        ddca_enable_verify(false);
        const OpenDisplay open(ref(display), why);
        if (!open.get()) return false;
        const DDCA_Status status = ddca_set_non_table_vcp_value(open.get(), kLuminance, std::uint8_t(value >> 8),
                                                                std::uint8_t(value & 0xFF));
        if (status != DDCRC_OK) {
            if (why) *why = Failure("setting its brightness", status);
            return false;
        }
        return true;
    }

private:
    DDCA_Display_Ref ref(int display) {
        const std::lock_guard lock(refsMutex_);
        return display >= 0 && std::size_t(display) < refs_.size() ? refs_[std::size_t(display)] : nullptr;
    }

    std::mutex refsMutex_;
    // The library keeps a display's reference for the whole run.
    std::vector<DDCA_Display_Ref> refs_;
};

}  // namespace

std::unique_ptr<DdcCalls> OpenDdcLibrary(std::string*) { return std::make_unique<Libddcutil>(); }

}  // namespace duskvane
