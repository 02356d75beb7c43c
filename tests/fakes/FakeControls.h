#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/WindowSeams.h"

namespace duskvane::testing {

// A gauge's value rules without a widget: Progress clamps into [min, max],
// the lower bound tested first.
class FakeGauge final : public ValueGauge {
public:
    FakeGauge(std::int32_t min, std::int32_t max, std::int32_t progress, std::string text = "0")
        : min_(min), max_(max), progress_(progress), text_(std::move(text)) {}

    std::int32_t progress() const override { return progress_; }
    void setProgress(std::int32_t value) override {
        const std::int32_t before = progress_;
        progress_ = value < min_ ? min_ : (value > max_ ? max_ : value);
        ++progressWrites;
        if (progress_ != before && onChange) onChange();
    }
    std::string text() const override { return text_; }
    void setText(const std::string& text) override {
        if (text == text_) return;
        text_ = text;
        if (onChange) onChange();
    }

    int progressWrites = 0;
    // Told when Progress or Text took a different value, as the gauge widget tells.
    std::function<void()> onChange;

private:
    std::int32_t min_, max_, progress_;
    std::string text_;
};

class FakeGroupPanel final : public GroupPanel {
public:
    explicit FakeGroupPanel(std::string name, std::vector<std::string>* enableLog = nullptr)
        : name_(std::move(name)), enableLog_(enableLog) {}
    void setCaption(const std::string& caption) override { caption_ = caption; }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        if (enableLog_) enableLog_->push_back(name_ + (enabled ? "+" : "-"));
    }
    const std::string& caption() const { return caption_; }
    bool enabled() const { return enabled_; }

private:
    std::string name_;
    std::vector<std::string>* enableLog_;
    std::string caption_;
    bool enabled_ = true;
};

class FakeModeSwitch final : public ModeSwitch {
public:
    bool checked() const override { return checked_; }
    void setChecked(bool checked) override {
        if (checked == checked_) return;
        checked_ = checked;
        if (onChange) onChange();
    }
    void setCaption(const std::string& caption) override { caption_ = caption; }
    const std::string& caption() const { return caption_; }

    std::function<void()> onChange;

private:
    bool checked_ = false;
    std::string caption_ = "H";
};

class FakeShell final : public AppShell {
public:
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void minimize() override { minimized = true; }
    void showError(const std::string& text) override { errors.push_back(text); }

    bool minimized = false;
    std::vector<std::string> errors;

private:
    std::string title_ = "Duskvane";
};

}  // namespace duskvane::testing
