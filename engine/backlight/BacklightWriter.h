#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace duskvane {

// A backlight's value on its writer's own scale: 0..max.
struct BacklightValue {
    std::int64_t value = 0;
    std::int64_t max = 0;
    friend bool operator==(const BacklightValue&, const BacklightValue&) = default;
};

// One way to reach one backlight: the desktop's brightness service, logind, the sysfs
// file itself, Windows' WMI. Writers only read and write values; which value to write,
// and when, is BacklightKeeper's.
class BacklightWriter {
public:
    virtual ~BacklightWriter() = default;

    // How messages name it: "GNOME's power service", "logind (intel_backlight)".
    virtual std::string name() const = 0;
    // The writer and the backlight it drives, stable across runs, so that a record left
    // by a run that ended can be put back through the same writer: "logind:intel_backlight".
    virtual std::string key() const = 0;
    // Whether it drives the computer's own panel rather than a separate monitor.
    virtual bool builtIn() const { return true; }
    // The model name of the separate monitor it drives, as the monitor's EDID gives it
    // ("DELL U2415"), so that the screen showing it can be found; empty: not known.
    virtual std::string monitorModel() const { return {}; }

    // The value now; nullopt when it cannot be read (why() says why).
    virtual std::optional<BacklightValue> read() = 0;
    // Sets `value` (0..max of the last read); false when refused (why() says why).
    virtual bool write(std::int64_t value) = 0;
    // How far a value read back may stray from the one written and still be the same
    // write: 0 where the value is kept as written (sysfs), more where the way converts
    // it to the hardware's scale and back.
    virtual std::int64_t readBackSlack() const { return 0; }

    // Why the last read or write failed, in a few words; messages put name() before it.
    const std::string& why() const { return why_; }
    // Whether the last read failed because the way answers but has no backlight to set
    // (GNOME on a desktop computer): nothing is wrong, there is just nothing to drive.
    bool lacksBacklight() const { return lacksBacklight_; }

protected:
    BacklightWriter() = default;
    // Both return what a failing read or write returns, so a failure is one line.
    std::nullopt_t failRead(std::string why, bool lacksBacklight = false) {
        why_ = std::move(why);
        lacksBacklight_ = lacksBacklight;
        return std::nullopt;
    }
    bool failWrite(std::string why) {
        why_ = std::move(why);
        lacksBacklight_ = false;
        return false;
    }

private:
    std::string why_;
    bool lacksBacklight_ = false;
};

}  // namespace duskvane
