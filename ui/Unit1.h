#pragma once

#include <QtWidgets/QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine/BrightnessEngine.h"
#include "engine/schedule/TickScheduler.h"
#include "ui/WidgetSeams.h"

class QCheckBox;
class QGroupBox;
class QMenu;
class QPushButton;
class TLSVGauge;

namespace duskvane {

class HoldButton;
class SettingsDialog;
class WallClockWatch;

// Makes the window's timers: the real program gets QtTimers, tests virtual ones.
using TimerFactory = std::function<std::unique_ptr<Timer>(std::uint32_t interval, bool enabled)>;
TimerFactory QtTimerFactory();

// What the main window is given from outside: the display, the clock, where the
// settings file lives and how timers are made.
struct Form1Services {
    GammaDevice& gamma;
    const Clock& clock;
    SettingsFiles settingsFile;
    TimerFactory timers = QtTimerFactory();
    // How the backlight is reached, for backlight first; none: never touched.
    std::optional<BacklightServices> backlights = std::nullopt;
    // How external monitors' own brightness is reached (DDC/CI); none: never touched.
    std::optional<MonitorServices> monitors = std::nullopt;
};

// The main window: four group boxes with the six value gauges and their -/+ buttons,
// "Day", "Night" and the hand/automatic box. Creating it loads the settings and
// applies the level; destroying it saves them and puts the start-up ramp back.
class TForm1 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Form1Services services, QWidget* parent = nullptr);
    ~TForm1() override;

    // Event handlers, named after the control and the event.
    void FormCreate();
    void FormDestroy();
    void RestoreClick();
    void MinBrightClick();
    void CheckBox1Click();
    void Timer1Timer();
    void TimerDBTimer();
    void TimerUBTimer();
    void TimerMinBrightTimer();
    void Button1MouseUp();
    void FormPaint();

    // The desktop session is ending: close as the close box does and agree.
    bool QueryEndSession();
    // The computer resumed or the clock was set: following the sun, the day's times are
    // computed again; a down or up minute skipped meanwhile is acted on now
    // (BrightnessEngine::CatchUpMissedMinute) and the tick reads the clock at once. A
    // resume notice needs only this call.
    void ResumedOrClockSet();

    // "Settings…" (the context menu, Ctrl+, and the tray): the settings window, or the
    // one already open brought to the front. Only one is ever open.
    void OpenSettings();
    SettingsDialog* settingsDialog() const { return settings_.get(); }
    // The settings window's OK: the choices taken and saved at once (a preview ends
    // first); the reason when the file refused the write, and then nothing changed.
    std::optional<std::string> ApplyNightChoices(const NightChoices& choices);

    BrightnessEngine& engine() { return *engine_; }
    const BrightnessEngine& engine() const { return *engine_; }
    WindowShell& shell() { return *shell_; }

signals:
    // Something the window shows or the schedule reads changed: a value or a time, the
    // mode, a fade starting or ending.
    void stateChanged();

public:
    // Controls, by their window names.
    QPushButton* Restore;
    QGroupBox* DB;
    QGroupBox* UB;
    QCheckBox* CheckBox1;
    QGroupBox* MinMaxB;
    std::unique_ptr<Timer> Timer1;
    std::unique_ptr<Timer> TimerDB;
    std::unique_ptr<Timer> TimerUB;
    std::unique_ptr<Timer> TimerMinBright;
    std::unique_ptr<Timer> TickSoon;  // runs the tick once, just after its inputs changed
    std::unique_ptr<Timer> PreviewTimer;  // ends a preview of a night temperature
    HoldButton* Button9;
    TLSVGauge* Min_B;
    HoldButton* Button10;
    QGroupBox* BrightnessIn;
    HoldButton* Button11;
    TLSVGauge* BrightVol;
    HoldButton* Button12;
    HoldButton* Button1;
    TLSVGauge* DBHour;
    HoldButton* Button2;
    HoldButton* Button3;
    TLSVGauge* DBMinute;
    HoldButton* Button4;
    HoldButton* Button5;
    TLSVGauge* UBHour;
    HoldButton* Button7;
    HoldButton* Button8;
    TLSVGauge* UBMinute;
    HoldButton* Button6;
    QPushButton* MinBright;
    // The right button's menu: "Settings…"; made at the first right-click.
    QMenu* ContextMenu = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void WireControls();
    void WireTick(const Clock& clock);
    void WireSettings();
    // Something the status shows changed: the tick looks again and watchers are told.
    void StateChanged();

    std::unique_ptr<GaugeValue> dbHour_, dbMinute_, ubHour_, ubMinute_, minB_, brightVol_;
    std::unique_ptr<GroupBoxPanel> db_, ub_, minMaxB_, brightnessIn_;
    std::unique_ptr<CheckBoxSwitch> checkBox1_;
    std::unique_ptr<WindowShell> shell_;
    std::unique_ptr<BrightnessEngine> engine_;
    std::unique_ptr<TickScheduler> tick_;
    std::unique_ptr<WallClockWatch> clockWatch_;
    const Clock& clock_;
    std::unique_ptr<SettingsDialog> settings_;
    bool destroyed_ = false;
};

// The window's 16 x 16 icon: a grey and silver square split by an olive diagonal.
QImage Form1IconImage();

}  // namespace duskvane
