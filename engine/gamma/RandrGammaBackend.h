#pragma once

#include <memory>
#include <string>

#include "GammaBackend.h"

namespace duskvane {

// X11 through RandR: every CRTC that has a gamma ramp is one output, lit when it shows
// a mode. The backend listens to RandR's change notifications on its own connection,
// so monitors switched on and off later are seen.
class RandrGammaBackend final : public GammaBackend {
public:
    // Connects to `display` (nullptr: $DISPLAY). nullptr when there is no X server,
    // no RandR 1.2 or no CRTC with a gamma ramp; `whyNot` then says which.
    // A server whose CRTCs are all dark is accepted: one may light up later.
    static std::unique_ptr<RandrGammaBackend> open(const char* display, std::string* whyNot);
    ~RandrGammaBackend() override;

    std::string name() const override { return "randr"; }
    int outputCount() const override;
    std::string outputName(int output) const override;
    std::size_t rampSize(int output) const override;
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    std::uint64_t outputKey(int output) const override;
    bool outputLit(int output) const override;
    // Each output the CRTC drives, by its name, with the EDID its driver publishes.
    std::vector<MonitorIdentity> outputMonitors(int output) const override;
    int notificationFd() const override;
    bool processNotifications() override;
    bool processQueuedNotifications() override;
    std::string displayId() const override;
    bool connectionLost() const override;

    struct Impl;

private:
    explicit RandrGammaBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One spelling for one X screen: "host:display.screen", the host empty for a local
// server (":0", ":0.0" and "unix:0" all give ":0.0"). Empty when `display` (nullptr:
// $DISPLAY) cannot be parsed.
std::string CanonicalX11Display(const char* display);

}  // namespace duskvane
