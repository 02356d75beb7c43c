#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/backlight/BacklightWriter.h"

namespace duskvane::testing {

// A panel as the tests see it: its value, what was written to it and when, and the ways
// it can misbehave. A person's keys change `value` directly.
struct Panel {
    std::int64_t value = 200;
    std::int64_t max = 255;
    // The panel's own steps: a value written shows rounded down to a multiple (WMI's
    // levels, a per-cent scale on a finer panel). 1: shown as written.
    std::int64_t step = 1;
    bool refuseWrites = false;
    bool refuseReads = false;
    std::vector<std::int64_t> writes;
    std::vector<std::int64_t> writeTimes;
    std::function<std::int64_t()> now;  // the time a write is stamped with
    // A separate monitor of this model (the desktop drives it); empty: the computer's panel.
    std::string monitorModel;
};

class FakeBacklight final : public BacklightWriter {
public:
    explicit FakeBacklight(Panel& panel, std::string key = "fake:panel") : panel_(panel), key_(std::move(key)) {}

    std::string name() const override { return "the test panel"; }
    std::string key() const override { return key_; }
    bool builtIn() const override { return panel_.monitorModel.empty(); }
    std::string monitorModel() const override { return panel_.monitorModel; }
    std::optional<BacklightValue> read() override {
        if (panel_.refuseReads) return failRead("it cannot be read");
        return BacklightValue{panel_.value, panel_.max};
    }
    bool write(std::int64_t value) override {
        if (panel_.refuseWrites) return failWrite("it refuses");
        panel_.writes.push_back(value);
        panel_.writeTimes.push_back(panel_.now ? panel_.now() : 0);
        panel_.value = value - value % panel_.step;
        return true;
    }

private:
    Panel& panel_;
    std::string key_;
};

}  // namespace duskvane::testing
