#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GammaRamp.h"
#include "MonitorIdentity.h"

namespace duskvane {

// One display system's way to reach the colour lookup tables of its outputs
// (CRTCs under X11 RandR, the screen device context under Windows GDI).
// Backends only move ramps; saving and restoring start-up ramps lives in GammaDevice.
class GammaBackend {
public:
    virtual ~GammaBackend() = default;

    virtual std::string name() const = 0;
    // Outputs are numbered 0..outputCount()-1 until processNotifications() reports a
    // change; outputKey() names an output across such renumbering.
    virtual int outputCount() const = 0;
    virtual std::string outputName(int output) const = 0;
    // Entries per channel; 0 means the output has no usable ramp.
    virtual std::size_t rampSize(int output) const = 0;
    // False when the ramp cannot be read; `out` is then unspecified.
    virtual bool readRamp(int output, ChannelRamps& out) = 0;
    // `ramp` has exactly rampSize(output) entries per channel. False when refused.
    virtual bool writeRamp(int output, const ChannelRamps& ramp) = 0;

    // Stable identity of an output for as long as it exists (RandR: the CRTC id;
    // Wayland: the wl_output's registry name).
    virtual std::uint64_t outputKey(int output) const = 0;
    // A descriptor the event loop watches; readable when the display system has news
    // (outputs added, removed or changed). -1 when the backend has none.
    virtual int notificationFd() const { return -1; }
    // Reads pending news without blocking. True when the list of outputs (count, keys or
    // ramp sizes) changed; output indices may be renumbered then.
    virtual bool processNotifications() { return false; }
    // The same for news already taken off the descriptor (by the wait for a reply), which
    // the event loop's watch cannot see; what is still on the descriptor wakes the loop.
    // Backends without such a queue handle all news here.
    virtual bool processQueuedNotifications() { return processNotifications(); }
    // Whether two ramps read back from this display system are the same ramp: at the
    // precision its driver keeps (GDI keeps 8 bits of each entry under many drivers).
    virtual bool sameRamp(const ChannelRamps& a, const ChannelRamps& b) const { return a == b; }
    // False where a client cannot read an output's current ramp (Wayland).
    virtual bool canReadRamps() const { return true; }
    // Puts an output's own ramp back ("Day", exit). A write like any other, unless the
    // backend has a second way to the output for when its usual one is gone.
    virtual bool writeStartupRamp(int output, const ChannelRamps& ramp) { return writeRamp(output, ramp); }
    // Why the display system refused the last write that it refused, for a person; empty
    // when the backend cannot tell.
    virtual std::string whyRefused() const { return {}; }
    // Hands an output back to the display system's own ramp where the system restores it
    // itself (Wayland: destroy the output's gamma control). False when the backend has no
    // such way; the device then writes the saved start-up ramp instead.
    virtual bool releaseOutput(int output) {
        (void)output;
        return false;
    }

    // Whether the output drives a monitor now (RandR: its CRTC shows a mode). A dark
    // output is neither dimmed nor checked; it keeps whatever it holds.
    virtual bool outputLit(int output) const {
        (void)output;
        return true;
    }
    // The monitors an output shows (several when it mirrors), as far as the display
    // system tells which they are, so that a monitor's own brightness and its colour
    // table can be matched up. Empty: the backend cannot tell.
    virtual std::vector<MonitorIdentity> outputMonitors(int output) const {
        (void)output;
        return {};
    }
    // The display server this backend talks to, in one canonical spelling (":0.0"), so
    // that a record made by one run can be matched by the next. Empty: none.
    virtual std::string displayId() const { return {}; }
    // True once the connection to the display server is gone for good.
    virtual bool connectionLost() const { return false; }
    // What a person can do about an output refusing a ramp, where the display system has
    // a known cause for it (Windows: its limit on ramps far from neutral). Empty: none.
    virtual std::string refusalAdvice() const { return {}; }
};

}  // namespace duskvane
