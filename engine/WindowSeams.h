#pragma once

#include <cstdint>
#include <string>

namespace duskvane {

// What the brightness engine needs of the main window's controls. The window wires
// its widgets to these; tests wire fakes.

// A value gauge: writing Progress clamps into the gauge's bounds and never fails.
class ValueGauge {
public:
    virtual ~ValueGauge() = default;
    virtual std::int32_t progress() const = 0;
    virtual void setProgress(std::int32_t value) = 0;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

// A group box: its caption and whether the controls inside take input.
// Assigning the caption it already shows must cost nothing.
class GroupPanel {
public:
    virtual ~GroupPanel() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// The hand/automatic check box. setChecked changes the state only; the engine runs
// the click handler itself when the state changes.
class ModeSwitch {
public:
    virtual ~ModeSwitch() = default;
    virtual bool checked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual void setCaption(const std::string& caption) = 0;
};

// The application around the window.
class AppShell {
public:
    virtual ~AppShell() = default;
    // The application title: the taskbar entry's text. Same title again costs nothing.
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual void minimize() = 0;
    // The application's standard error box: stop icon, OK button, the title as caption.
    virtual void showError(const std::string& text) = 0;
};

}  // namespace duskvane
