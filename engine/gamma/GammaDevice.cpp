#include "GammaDevice.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcGamma, "duskvane.gamma")

namespace duskvane {

GammaDevice::GammaDevice(std::unique_ptr<GammaBackend> backend) : backend_(std::move(backend)) {}

GammaRamp GammaDevice::saveStartupRamps() {
    const int count = backend_->outputCount();
    startup_.assign(static_cast<std::size_t>(count > 0 ? count : 0), ChannelRamps{});
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        ChannelRamps ramp;
        const bool ok = backend_->readRamp(i, ramp) && ramp.red.size() == size && ramp.green.size() == size &&
                        ramp.blue.size() == size;
        if (!ok || ramp.allZero()) ramp = ResampleToSize(NeutralRamp(), size);
        startup_[static_cast<std::size_t>(i)] = std::move(ramp);
    }
    saved_ = true;
    for (const auto& ramp : startup_)
        if (ramp.size() > 0) return ResampleTo256(ramp);
    return GammaRamp{};
}

bool GammaDevice::setRamp(const GammaRamp& ramp) {
    bool all = true;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        const bool ok = size == GammaRamp::kSize
                            ? backend_->writeRamp(i, ChannelRamps{{ramp.red().begin(), ramp.red().end()},
                                                                  {ramp.green().begin(), ramp.green().end()},
                                                                  {ramp.blue().begin(), ramp.blue().end()}})
                            : backend_->writeRamp(i, ResampleToSize(ramp, size));
        noteRefusal(i, ok);
        all = all && ok;
    }
    return all;
}

bool GammaDevice::restoreStartupRamps() {
    bool all = true;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        const auto index = static_cast<std::size_t>(i);
        // An output that appeared after start-up, or a restore before any save,
        // gets the neutral ramp rather than nothing.
        const bool known = index < startup_.size() && startup_[index].size() == size;
        const bool ok = backend_->writeRamp(i, known ? startup_[index] : ResampleToSize(NeutralRamp(), size));
        noteRefusal(i, ok);
        all = all && ok;
    }
    return all;
}

void GammaDevice::noteRefusal(int output, bool accepted) {
    const auto index = static_cast<std::size_t>(output);
    if (refused_.size() <= index) refused_.resize(index + 1, false);
    // Say it once per output, not on every fade step.
    if (!accepted && !refused_[index])
        qCWarning(lcGamma, "output %s refused a gamma ramp; its colours stay as they were",
                  backend_->outputName(output).c_str());
    refused_[index] = !accepted;
}

}  // namespace duskvane
