#include "GammaDevice.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcGamma, "duskvane.gamma")

namespace duskvane {

namespace {

ChannelRamps RampForSize(const GammaRamp& ramp, std::size_t size) {
    if (size == GammaRamp::kSize)
        return ChannelRamps{{ramp.red().begin(), ramp.red().end()},
                            {ramp.green().begin(), ramp.green().end()},
                            {ramp.blue().begin(), ramp.blue().end()}};
    return ResampleToSize(ramp, size);
}

// An output's current ramp, or the neutral one when it cannot be read or reads back
// all zero: a black screen is never a display's real state.
ChannelRamps ReadStartupRamp(GammaBackend& backend, int output, std::size_t size) {
    ChannelRamps ramp;
    const bool ok = backend.readRamp(output, ramp) && ramp.red.size() == size && ramp.green.size() == size &&
                    ramp.blue.size() == size;
    if (!ok || ramp.allZero()) ramp = ResampleToSize(NeutralRamp(), size);
    return ramp;
}

}  // namespace

GammaDevice::GammaDevice(std::unique_ptr<GammaBackend> backend) : backend_(std::move(backend)) {}

GammaRamp GammaDevice::saveStartupRamps() {
    startup_.clear();
    held_.reset();
    saved_ = true;
    rememberOutputs();
    // Where ramps cannot be read, the display system keeps each output's own ramp and
    // puts it back itself; the neutral ramp is what it most likely shows.
    if (!backend_->canReadRamps()) return NeutralRamp();
    const int count = backend_->outputCount();
    std::optional<GammaRamp> first;
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        ChannelRamps ramp = ReadStartupRamp(*backend_, i, size);
        if (!first) first = ResampleTo256(ramp);
        startup_[backend_->outputKey(i)] = std::move(ramp);
    }
    return first.value_or(GammaRamp{});
}

bool GammaDevice::setRamp(const GammaRamp& ramp) {
    held_ = ramp;
    bool all = true;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        const bool ok = backend_->writeRamp(i, RampForSize(ramp, size));
        noteRefusal(i, ok);
        all = all && ok;
    }
    return all;
}

bool GammaDevice::restoreStartupRamps() {
    held_.reset();
    bool all = true;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        if (!backend_->canReadRamps() && backend_->releaseOutput(i)) continue;
        // An output that appeared after start-up, or a restore before any save,
        // gets the neutral ramp rather than nothing.
        const auto saved = startup_.find(backend_->outputKey(i));
        const bool known = saved != startup_.end() && saved->second.size() == size;
        const bool ok = backend_->writeRamp(i, known ? saved->second : ResampleToSize(NeutralRamp(), size));
        noteRefusal(i, ok);
        all = all && ok;
    }
    return all;
}

bool GammaDevice::processNotifications() {
    if (!backend_->processNotifications()) return false;
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i) {
        const std::size_t size = backend_->rampSize(i);
        if (size == 0) continue;
        const auto key = backend_->outputKey(i);
        if (const auto it = known_.find(key); it != known_.end() && it->second == size) continue;
        // New to us: its own ramp first (while it is still its own), then the level we hold.
        if (saved_ && backend_->canReadRamps()) startup_[key] = ReadStartupRamp(*backend_, i, size);
        if (held_)
            noteRefusal(i, backend_->writeRamp(i, RampForSize(*held_, size)));
        else if (!backend_->canReadRamps())
            backend_->releaseOutput(i);  // its own ramp shows: hold nothing we do not use
    }
    rememberOutputs();
    return true;
}

bool GammaDevice::canDim() const {
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i)
        if (backend_->rampSize(i) > 0) return true;
    return false;
}

void GammaDevice::rememberOutputs() {
    known_.clear();
    const int count = backend_->outputCount();
    for (int i = 0; i < count; ++i)
        if (const std::size_t size = backend_->rampSize(i); size > 0) known_[backend_->outputKey(i)] = size;
}

void GammaDevice::noteRefusal(int output, bool accepted) {
    const auto key = backend_->outputKey(output);
    bool& refused = refused_[key];
    // Say it once per output, not on every fade step. An output whose ramp size dropped
    // to 0 was given up by the backend, which has said why.
    if (!accepted && !refused && backend_->rampSize(output) > 0)
        qCWarning(lcGamma, "output %s refused a gamma ramp; its colours stay as they were",
                  backend_->outputName(output).c_str());
    refused = !accepted;
}

}  // namespace duskvane
