#pragma once

#include <memory>
#include <string>

#include "GammaBackend.h"

namespace duskvane {

// Wayland compositors built on wlroots, through their gamma-control protocol, on a
// connection of our own whatever platform Qt's window uses. Every wl_output is one
// output, its ramp size told by the compositor. A client cannot read a ramp; the
// compositor puts an output's own ramp back when the client lets go of it or
// disconnects, even after a crash.
class WaylandGammaBackend final : public GammaBackend {
public:
    // Connects to `display` (nullptr: $WAYLAND_DISPLAY). nullptr when no compositor
    // answers or it offers no gamma control; `whyNot` then says which, and
    // `compositorAnswered` tells the two apart. Outputs the compositor refuses are kept
    // with ramp size 0 and a warning each.
    static std::unique_ptr<WaylandGammaBackend> open(const char* display, std::string* whyNot,
                                                     bool* compositorAnswered = nullptr);
    ~WaylandGammaBackend() override;

    std::string name() const override { return "wayland"; }
    int outputCount() const override;
    std::string outputName(int output) const override;
    // The size the compositor gave the output's control; 0 while the answer is not in
    // yet, and for good once the output refused.
    std::size_t rampSize(int output) const override;
    bool readRamp(int, ChannelRamps&) override { return false; }
    // Asks for a new control first when the last one was released.
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    std::uint64_t outputKey(int output) const override;
    // The compositor gives no EDID: its make and model (wl_output's geometry), its name,
    // and the serial its description carries.
    std::vector<MonitorIdentity> outputMonitors(int output) const override;
    int notificationFd() const override;
    bool processNotifications() override;
    bool canReadRamps() const override { return false; }
    // Destroys the output's control: the compositor restores the output's own ramp.
    bool releaseOutput(int output) override;

    struct Impl;

private:
    explicit WaylandGammaBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The serial in wlroots' description of an output ("Dell Inc. DELL U2415 7MT0167B2YNL
// (DP-1)"); empty when the description has none or is not of that form.
std::string SerialFromDescription(const std::string& description, const std::string& make, const std::string& model,
                                  const std::string& name);

}  // namespace duskvane
