#pragma once

#include <QtWidgets/QDialog>

#include <optional>
#include <string>
#include <vector>

#include "engine/BrightnessEngine.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace duskvane {

class Clock;
class TForm1;

// The settings window: the night's colour temperature with a preview, keeping the screen's
// calibration, and the schedule (the main window's fixed times or sunset and sunrise, the
// offsets, and the place: the time zone's or typed coordinates), the backlight first
// with its floor, and each monitor's offset from the dial. Each concern is a section
// of its own, a group box of form rows. OK takes everything and writes the settings file at
// once; Cancel, Escape or the close box change nothing and end a running preview.
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(TForm1& form, const Clock& clock);
    ~SettingsDialog() override;

    // What OK would take; nullopt while a typed coordinate cannot be used.
    std::optional<NightChoices> choices() const;

    void accept() override;
    void done(int result) override;

    // The fields, in the keyboard's order.
    QSlider* nightTemperature;
    QLabel* nightTemperatureValue;
    QPushButton* preview;
    QCheckBox* keepCalibration;
    QComboBox* schedule;
    QSpinBox* downOffset;
    QSpinBox* upOffset;
    QComboBox* place;
    QLabel* zonePlace;  // what the time zone gives, or why it gives nothing
    QLineEdit* latitude;
    QLineEdit* longitude;
    QLabel* coordinateProblem;
    QCheckBox* backlightFirst;
    QSpinBox* backlightFloor;
    QLabel* backlightState;  // how the light is split now, or why no backlight is used
    // Each monitor shown when the window opened, in the display system's order: its offset
    // from the dial (-64 to 64) and how its light is driven.
    struct MonitorRow {
        std::string name;  // its key in [MonitorOffsets]
        QSpinBox* offset;
        QLabel* driven;
    };
    std::vector<MonitorRow> monitors;
    QLabel* noMonitors;  // shown when the display system shows none
    QDialogButtonBox* buttons;

    // Item indexes of the two choosers.
    static constexpr int kFixedTimes = 0, kFollowSun = 1;
    static constexpr int kZonePlace = 0, kTypedPlace = 1;

private:
    QFormLayout* addSection(const QString& title);
    void buildColours();
    void buildSchedule(const Clock& clock);
    void buildBacklight();
    void buildMonitors();
    void showChoices(const NightChoices& choices);
    void showTemperature(int kelvin);
    void previewNow();
    // Enables what the choices make relevant and says what is wrong with typed coordinates.
    void updateRows();
    QString coordinateProblemText() const;

    TForm1& form_;
    NightChoices opened_;                // what the window was opened with
    std::optional<GeoPoint> zonePoint_;  // the time zone's place, when it has one
};

}  // namespace duskvane
