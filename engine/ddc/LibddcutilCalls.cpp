// The DDC/CI library's calls: libddcutil 1.4 (Debian 12's libddcutil4), loaded when
// first needed rather than linked. At load, libddcutil 1.4 starts a thread that watches
// for monitors coming and going and, on a machine without graphics cards, prints to
// standard output: a program that links it does both on every start, --status --json
// included. Loaded here, that happens only where monitors are driven, and not at all
// where there is no card to find one on.
#include "DdcCalls.h"

#include <ddcutil_c_api.h>
#include <ddcutil_status_codes.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "engine/backlight/BacklightDevice.h"

namespace duskvane {

namespace {

constexpr DDCA_Vcp_Feature_Code kLuminance = 0x10;
// The library's ABI this program is built against: 2.x (libddcutil.so.5) lays out its
// display information differently.
constexpr const char* kLibrary = "libddcutil.so.4";

// The library's functions this program calls.
struct Library {
    decltype(&ddca_get_display_info_list2) getDisplayInfoList2 = nullptr;
    decltype(&ddca_free_display_info_list) freeDisplayInfoList = nullptr;
    decltype(&ddca_open_display2) openDisplay2 = nullptr;
    decltype(&ddca_close_display) closeDisplay = nullptr;
    decltype(&ddca_get_non_table_vcp_value) getNonTableVcpValue = nullptr;
    decltype(&ddca_set_non_table_vcp_value) setNonTableVcpValue = nullptr;
    decltype(&ddca_enable_verify) enableVerify = nullptr;
    decltype(&ddca_set_fout) setFout = nullptr;
    decltype(&ddca_set_ferr) setFerr = nullptr;
    decltype(&ddca_rc_name) rcName = nullptr;
    decltype(&ddca_rc_desc) rcDesc = nullptr;
};

template <typename F>
bool Resolve(void* handle, const char* name, F& function, std::string& missing) {
    function = reinterpret_cast<F>(::dlsym(handle, name));
    if (!function) missing += (missing.empty() ? "" : ", ") + std::string(name);
    return function != nullptr;
}

// Loaded once for the whole run and never unloaded: its own thread runs until the end.
const Library* LoadLibrary(std::string* why) {
    static std::mutex mutex;
    static Library library;
    static bool loaded = false;
    static std::string failure;
    const std::lock_guard lock(mutex);
    if (!loaded && failure.empty()) {
        void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = std::string("libddcutil is not installed (Debian: libddcutil4): ") + ::dlerror();
        } else {
            std::string missing;
            Resolve(handle, "ddca_get_display_info_list2", library.getDisplayInfoList2, missing);
            Resolve(handle, "ddca_free_display_info_list", library.freeDisplayInfoList, missing);
            Resolve(handle, "ddca_open_display2", library.openDisplay2, missing);
            Resolve(handle, "ddca_close_display", library.closeDisplay, missing);
            Resolve(handle, "ddca_get_non_table_vcp_value", library.getNonTableVcpValue, missing);
            Resolve(handle, "ddca_set_non_table_vcp_value", library.setNonTableVcpValue, missing);
            Resolve(handle, "ddca_enable_verify", library.enableVerify, missing);
            Resolve(handle, "ddca_set_fout", library.setFout, missing);
            Resolve(handle, "ddca_set_ferr", library.setFerr, missing);
            Resolve(handle, "ddca_rc_name", library.rcName, missing);
            Resolve(handle, "ddca_rc_desc", library.rcDesc, missing);
            if (missing.empty())
                loaded = true;
            else
                failure = std::string(kLibrary) + " lacks " + missing;
        }
    }
    if (!loaded && why) *why = failure;
    return loaded ? &library : nullptr;
}

// Whether the kernel lists a graphics card: without one there is no monitor to reach.
bool AnyGraphicsCard(const std::filesystem::path& sysfsRoot) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class" / "drm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) return true;
    }
    return false;
}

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
    explicit Libddcutil(const Library& library) : lib_(library) {}

    std::vector<DdcDisplay> list(std::string* why) override {
        quiet();
        DDCA_Display_Info_List* found = nullptr;
        const DDCA_Status status = lib_.getDisplayInfoList2(false, &found);
        if (status != DDCRC_OK || !found) {
            if (why) *why = failure("ddca_get_display_info_list2", status);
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
        lib_.freeDisplayInfoList(found);
        if (displays.empty() && why) *why = WhyNoMonitor();
        return displays;
    }

    std::optional<DdcBrightness> brightness(int display, std::string* why) override {
        quiet();
        const Open open(lib_, ref(display));
        if (!open.handle) {
            if (why) *why = failure("ddca_open_display2", open.status);
            return std::nullopt;
        }
        DDCA_Non_Table_Vcp_Value value{};
        const DDCA_Status status = lib_.getNonTableVcpValue(open.handle, kLuminance, &value);
        if (status != DDCRC_OK) {
            if (why) *why = failure("reading its brightness", status);
            return std::nullopt;
        }
        return DdcBrightness{(value.sh << 8) | value.sl, (value.mh << 8) | value.ml};
    }

    bool setBrightness(int display, int value, std::string* why) override {
        quiet();
        // The library's own check reads back after every write and fails on monitors
        // that report a value a little off; the caller reads back once itself.
        lib_.enableVerify(false);
        const Open open(lib_, ref(display));
        if (!open.handle) {
            if (why) *why = failure("ddca_open_display2", open.status);
            return false;
        }
        const DDCA_Status status =
            lib_.setNonTableVcpValue(open.handle, kLuminance, std::uint8_t(value >> 8), std::uint8_t(value & 0xFF));
        if (status != DDCRC_OK) {
            if (why) *why = failure("setting its brightness", status);
            return false;
        }
        return true;
    }

private:
    // A display opened for one call and closed after it: other programs of the library
    // (the ddcutil command, the desktop's own) cannot reach a display this one holds.
    struct Open {
        Open(const Library& lib, DDCA_Display_Ref ref) : lib(lib) {
            // Waits while another thread of ours has it open; there is none, by design.
            status = lib.openDisplay2(ref, true, &handle);
            if (status != DDCRC_OK) handle = nullptr;
        }
        ~Open() {
            if (handle) lib.closeDisplay(handle);
        }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
        const Library& lib;
        DDCA_Display_Handle handle = nullptr;
        DDCA_Status status = DDCRC_OK;
    };

    // What the library would print on this thread goes nowhere: a failure is ours to
    // report, once, and not a line on every step of a fade.
    void quiet() const {
        lib_.setFout(nullptr);
        lib_.setFerr(nullptr);
    }

    std::string failure(const char* call, DDCA_Status status) const {
        const char* name = lib_.rcName(status);
        const char* description = lib_.rcDesc(status);
        return std::string(call) + " failed: " + (description ? description : "unknown status") + " (" +
               (name ? std::string(name) : std::to_string(status)) + ")";
    }

    DDCA_Display_Ref ref(int display) {
        const std::lock_guard lock(refsMutex_);
        return display >= 0 && std::size_t(display) < refs_.size() ? refs_[std::size_t(display)] : nullptr;
    }

    const Library& lib_;
    std::mutex refsMutex_;
    // The library keeps a display's reference for the whole run.
    std::vector<DDCA_Display_Ref> refs_;
};

}  // namespace

std::unique_ptr<DdcCalls> OpenDdcLibrary(std::string* why) {
    if (!AnyGraphicsCard(SysfsRoot())) {
        if (why) *why = "no graphics card in " + (SysfsRoot() / "class" / "drm").string() + ", so no monitor to reach";
        return nullptr;
    }
    const Library* library = LoadLibrary(why);
    if (!library) return nullptr;
    return std::make_unique<Libddcutil>(*library);
}

}  // namespace duskvane
