#pragma once

#include <QtCore/QPointer>
#include <functional>
#include <string>

#include "engine/WindowSeams.h"

class QCheckBox;
class QGroupBox;
class QWidget;
class TLSVGauge;

namespace duskvane {

// The engine's view of the main window's widgets. Each assignment of a value the
// widget already shows returns before touching the widget, so a steady tick costs
// no repaint and no window-system request.

class GaugeValue final : public ValueGauge {
public:
    explicit GaugeValue(TLSVGauge& gauge) : gauge_(gauge) {}
    std::int32_t progress() const override;
    void setProgress(std::int32_t value) override;
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    TLSVGauge& gauge_;
    // The bytes last given, handed back while the gauge still holds their text: a value
    // from the settings file that is not valid UTF-8 is saved again byte for byte.
    std::string bytes_;
};

class GroupBoxPanel final : public GroupPanel {
public:
    explicit GroupBoxPanel(QGroupBox& box) : box_(box) {}
    void setCaption(const std::string& caption) override;
    void setEnabled(bool enabled) override;

private:
    QGroupBox& box_;
    std::string caption_;
};

class CheckBoxSwitch final : public ModeSwitch {
public:
    explicit CheckBoxSwitch(QCheckBox& box) : box_(box) {}
    bool checked() const override;
    void setChecked(bool checked) override;
    void setCaption(const std::string& caption) override;

private:
    QCheckBox& box_;
};

// The application title lives on the main window's title, which is what X11
// taskbars show for a window, minimised or not.
class WindowShell final : public AppShell {
public:
    explicit WindowShell(QWidget& window);
    void setTitle(const std::string& title) override;
    std::string title() const override { return title_; }
    void minimize() override;
    void showError(const std::string& text) override;

    // Where error texts go instead of a modal box (tests set it).
    std::function<void(const std::string&)> errorSink;

private:
    QWidget& window_;
    std::string title_;
};

}  // namespace duskvane
