#pragma once

#include <QtCore/QObject>
#include <memory>
#include <string>

#include "GammaBackend.h"

namespace duskvane {

// GNOME through Mutter's org.gnome.Mutter.DisplayConfig on the session bus: every CRTC
// of GetResources with a gamma table is one output, lit when it shows a mode. Each call
// carries the serial of the last GetResources; MonitorsChanged means a new serial and a
// new listing. Mutter keeps a ramp set this way after the client is gone, so the device's
// start-up ramps and record matter here as under X11.
//
// The interface is meant for GNOME's own components and a given Mutter may lack it:
// open() asks for it, and never assumes it.
class GnomeGammaBackend final : public GammaBackend {
public:
    // nullptr when the session bus or Mutter's DisplayConfig does not answer; `whyNot`
    // then says which. A Mutter whose monitors all lack gamma is accepted (one with gamma
    // may come); withoutGamma() names them.
    static std::unique_ptr<GnomeGammaBackend> open(std::string* whyNot);
    ~GnomeGammaBackend() override;

    std::string name() const override { return "gnome"; }
    int outputCount() const override;
    std::string outputName(int output) const override;
    std::size_t rampSize(int output) const override;
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    // Mutter gone from an X11 session (its window manager crashed or was replaced): the X
    // server keeps the ramp Mutter last wrote, so the start-up ramp goes back through
    // RandR, to the same CRTC.
    bool writeStartupRamp(int output, const ChannelRamps& ramp) override;
    std::string whyRefused() const override;
    std::uint64_t outputKey(int output) const override;
    bool outputLit(int output) const override;
    // Mutter gives no EDID, but its fields as GetCurrentState's vendor, product and serial.
    std::vector<MonitorIdentity> outputMonitors(int output) const override;
    int notificationFd() const override;
    bool processNotifications() override;
    std::string displayId() const override;

    // The monitors Mutter shows without a gamma table ("Virtual-1"), comma-separated;
    // empty when every monitor has one.
    std::string withoutGamma() const;

    struct Impl;

private:
    explicit GnomeGammaBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Receives Mutter's MonitorsChanged from the bus and wakes the event loop's watch on the
// backend's descriptor. Internal to the backend; here because QtDBus needs a slot.
class MutterNews final : public QObject {
    Q_OBJECT
public:
    explicit MutterNews(int wakeFd) : wakeFd_(wakeFd) {}
public Q_SLOTS:
    void monitorsChanged();

private:
    int wakeFd_;
};

}  // namespace duskvane
