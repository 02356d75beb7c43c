#pragma once

#include <vector>

#include "GammaBackend.h"

namespace duskvane {

// Outputs that live in memory: for tests, and for displays with no gamma service,
// where the program still runs and keeps its values without touching the screen.
// Records every write so a test can see what it was asked to do.
class MemoryGammaBackend final : public GammaBackend {
public:
    struct Output {
        std::string name;
        ChannelRamps ramp;         // what the "screen" currently shows
        bool readable = true;      // false: readRamp fails
        bool acceptsWrites = true; // false: writeRamp is refused
        bool lit = true;           // false: drives no monitor
        std::uint64_t key = 0;     // 0: its position at construction, plus one
        std::vector<MonitorIdentity> monitors = {};  // what outputMonitors() tells
    };

    // One 256-entry output showing the neutral ramp.
    MemoryGammaBackend();
    explicit MemoryGammaBackend(std::vector<Output> outputs);

    std::string name() const override { return "memory"; }
    int outputCount() const override { return static_cast<int>(outputs_.size()); }
    std::string outputName(int output) const override { return outputs_.at(output).name; }
    std::size_t rampSize(int output) const override { return outputs_.at(output).ramp.size(); }
    bool readRamp(int output, ChannelRamps& out) override;
    bool writeRamp(int output, const ChannelRamps& ramp) override;
    std::uint64_t outputKey(int output) const override { return outputs_.at(output).key; }
    bool outputLit(int output) const override { return outputs_.at(output).lit; }
    std::vector<MonitorIdentity> outputMonitors(int output) const override { return outputs_.at(output).monitors; }
    // True once after notifyChanged(): a test changed the outputs.
    bool processNotifications() override;
    bool connectionLost() const override { return lost_; }

    // A test added, removed or switched outputs and tells the device as a server would.
    void notifyChanged() { changed_ = true; }
    void loseConnection() { lost_ = true; }
    int readCount() const { return reads_; }

    std::vector<Output>& outputs() { return outputs_; }
    const std::vector<Output>& outputs() const { return outputs_; }
    int writeCount() const { return writes_; }

private:
    std::vector<Output> outputs_;
    int writes_ = 0;
    int reads_ = 0;
    bool changed_ = false;
    bool lost_ = false;
};

}  // namespace duskvane
