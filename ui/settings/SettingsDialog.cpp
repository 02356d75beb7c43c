#include "ui/settings/SettingsDialog.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include "engine/schedule/Clock.h"
#include "ui/Unit1.h"
#include "ui/settings/TypedDegrees.h"

namespace duskvane {

namespace {

void Name(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// A label for a field that is more than the field itself (a slider with its value and a
// button): bound to the field, so its mnemonic and a screen reader find it.
QLabel* BuddyLabel(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    return label;
}

// "Oslo" from "Europe/Oslo", "Buenos Aires" from "America/Argentina/Buenos_Aires".
QString CityOf(const std::string& zone) {
    QString city = QString::fromStdString(zone).section(QLatin1Char('/'), -1);
    return city.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString Sentence(const std::string& text) {
    QString sentence = QString::fromStdString(text);
    if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
    return sentence.endsWith(QLatin1Char('.')) ? sentence : sentence + QLatin1Char('.');
}

}  // namespace

SettingsDialog::SettingsDialog(TForm1& form, const Clock& clock) : form_(form), opened_(form.engine().nightChoices()) {
    setWindowTitle(QStringLiteral("Duskvane settings"));
    setWindowIcon(form.windowIcon());
    auto* layout = new QVBoxLayout(this);
    buildColours();
    buildSchedule(clock);
    buildBacklight();
    buildMonitors();
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter is OK wherever the focus is (a focused Preview included); Space presses Preview.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    preview->setAutoDefault(false);

    std::vector<QWidget*> tabOrder = {nightTemperature, preview,  keepCalibration, schedule,       downOffset,
                                      upOffset,         place,    latitude,        longitude,      backlightFirst,
                                      backlightFloor};
    for (const MonitorRow& row : monitors) tabOrder.push_back(row.offset);
    tabOrder.push_back(buttons);
    for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    showChoices(opened_);
    connect(nightTemperature, &QSlider::valueChanged, this, [this](int kelvin) {
        showTemperature(kelvin);
        // A preview on screen follows the slider.
        if (form_.engine().previewing()) previewNow();
    });
    connect(preview, &QPushButton::clicked, this, [this] { previewNow(); });
    connect(schedule, &QComboBox::currentIndexChanged, this, [this] { updateRows(); });
    connect(place, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Typing starts from the place the time zone gave.
        if (index == kTypedPlace && latitude->text().isEmpty() && longitude->text().isEmpty() && zonePoint_) {
            latitude->setText(TypedDegreesText(zonePoint_->latitude));
            longitude->setText(TypedDegreesText(zonePoint_->longitude));
        }
        updateRows();
    });
    connect(backlightFirst, &QCheckBox::toggled, this, [this] { updateRows(); });
    connect(latitude, &QLineEdit::textChanged, this, [this] { updateRows(); });
    connect(longitude, &QLineEdit::textChanged, this, [this] { updateRows(); });
    updateRows();
    nightTemperature->setFocus();
}

SettingsDialog::~SettingsDialog() = default;

QFormLayout* SettingsDialog::addSection(const QString& title) {
    auto* section = new QGroupBox(title, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(section);
    return new QFormLayout(section);
}

void SettingsDialog::buildColours() {
    QFormLayout* rows = addSection(QStringLiteral("Colours"));
    nightTemperature = new QSlider(Qt::Horizontal);
    nightTemperature->setRange(kWarmestKelvin, kNeutralKelvin);
    nightTemperature->setSingleStep(100);
    nightTemperature->setPageStep(500);
    nightTemperature->setMinimumWidth(160);
    Name(nightTemperature, QStringLiteral("Night temperature"),
         QStringLiteral("The colour temperature of the night in kelvin, 1000 (warmest) to 6500 (no warmth). The "
                        "screen warms as it dims and reaches it where the evening fade ends."));
    nightTemperatureValue = new QLabel;
    // Wide enough for the longest text, so the slider does not jump as it moves.
    nightTemperatureValue->setMinimumWidth(nightTemperatureValue->fontMetrics().horizontalAdvance(
        QStringLiteral("6500 K (none)")));
    preview = new QPushButton(QStringLiteral("&Preview"));
    Name(preview, QStringLiteral("Preview"),
         QStringLiteral("Shows this temperature at the night level for a few seconds, then puts back what was there"));
    auto* temperatureRow = new QHBoxLayout;
    temperatureRow->addWidget(nightTemperature, 1);
    temperatureRow->addWidget(nightTemperatureValue);
    temperatureRow->addWidget(preview);
    rows->addRow(BuddyLabel(QStringLiteral("&Night temperature:"), nightTemperature), temperatureRow);

    keepCalibration = new QCheckBox(QStringLiteral("&Keep the screen's calibration"));
    Name(keepCalibration, QStringLiteral("Keep the screen's calibration"),
         QStringLiteral("The level and the warmth scale the colours each monitor had when Duskvane started (a "
                        "calibration) instead of replacing them"));
    rows->addRow(keepCalibration);
}

void SettingsDialog::buildSchedule(const Clock& clock) {
    QFormLayout* rows = addSection(QStringLiteral("Schedule"));
    schedule = new QComboBox;
    schedule->addItem(QStringLiteral("Fixed times (the main window's)"));
    schedule->addItem(QStringLiteral("Down at sunset, up at sunrise"));
    Name(schedule, QStringLiteral("Schedule"),
         QStringLiteral("When automatic mode fades the screen: at the down and up times of the main window, or at "
                        "sunset and sunrise"));
    rows->addRow(QStringLiteral("&Schedule:"), schedule);

    auto offset = [](const QString& name, const QString& description) {
        auto* box = new QSpinBox;
        box->setRange(-kMaxSunOffsetMinutes, kMaxSunOffsetMinutes);
        box->setSuffix(QStringLiteral(" min"));
        Name(box, name, description);
        return box;
    };
    downOffset = offset(QStringLiteral("Fade down, minutes after sunset"),
                        QStringLiteral("-180 to 180; negative starts the fade before sunset"));
    upOffset = offset(QStringLiteral("Fade up, minutes after sunrise"),
                      QStringLiteral("-180 to 180; negative starts the fade before sunrise"));
    rows->addRow(QStringLiteral("Fade &down, minutes after sunset:"), downOffset);
    rows->addRow(QStringLiteral("Fade &up, minutes after sunrise:"), upOffset);

    place = new QComboBox;
    place->addItem(QStringLiteral("The time zone's"));
    place->addItem(QStringLiteral("These coordinates"));
    rows->addRow(QStringLiteral("&Place:"), place);
    zonePlace = new QLabel;
    zonePlace->setWordWrap(true);
    std::string why;
    const std::string zone = clock.zoneId();
    if (const auto found = ResolveSunLocation(std::nullopt, zone, &why)) {
        zonePoint_ = found->point;
        zonePlace->setText(QStringLiteral("%1, %2 (%3)")
                               .arg(CityOf(found->place), QString::fromStdString(PlaceText(found->point)),
                                    QString::fromStdString(found->from)));
    } else {
        zonePlace->setText(Sentence(why));
    }
    Name(place, QStringLiteral("Place"),
         QStringLiteral("Where sunset and sunrise are computed for. The time zone gives: ") + zonePlace->text());
    rows->addRow(QString(), zonePlace);

    latitude = new QLineEdit;
    longitude = new QLineEdit;
    latitude->setPlaceholderText(QStringLiteral("59.9167"));
    longitude->setPlaceholderText(QStringLiteral("10.75"));
    rows->addRow(QStringLiteral("&Latitude:"), latitude);
    rows->addRow(QStringLiteral("L&ongitude:"), longitude);
    coordinateProblem = new QLabel;
    coordinateProblem->setWordWrap(true);
    QPalette warning = coordinateProblem->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    coordinateProblem->setPalette(warning);
    rows->addRow(QString(), coordinateProblem);
}

void SettingsDialog::buildBacklight() {
    QFormLayout* rows = addSection(QStringLiteral("Backlight"));
    backlightFirst = new QCheckBox(QStringLiteral("&Dim the backlight first, then the colours"));
    Name(backlightFirst, QStringLiteral("Dim the backlight first, then the colours"),
         QStringLiteral("Less light, not only darker colours: the level turns the backlight down first, down to "
                        "its floor, and the colours give the rest"));
    rows->addRow(backlightFirst);
    backlightFloor = new QSpinBox;
    backlightFloor->setRange(1, 100);
    backlightFloor->setSuffix(QStringLiteral(" %"));
    Name(backlightFloor, QStringLiteral("Lowest backlight"),
         QStringLiteral("The backlight goes no lower than this share of its range, 1 to 100 per cent"));
    rows->addRow(BuddyLabel(QStringLiteral("Lowest &backlight:"), backlightFloor), backlightFloor);
    const BacklightShare share = form_.engine().backlightShare();
    backlightState = new QLabel;
    backlightState->setWordWrap(true);
    if (share.backlightPercent)
        backlightState->setText(QStringLiteral("Now: backlight %1 %, colours %2 %.")
                                    .arg(*share.backlightPercent)
                                    .arg(share.coloursPercent.value_or(100)));
    else if (!share.note.empty())
        backlightState->setText(Sentence(share.note));
    backlightState->setVisible(!backlightState->text().isEmpty());
    rows->addRow(QString(), backlightState);
}

void SettingsDialog::buildMonitors() {
    QFormLayout* rows = addSection(QStringLiteral("Monitors"));
    noMonitors = new QLabel(QStringLiteral("No monitor is shown now."));
    rows->addRow(noMonitors);
    for (const MonitorStatus& monitor : form_.engine().monitors()) {
        const QString label = QString::fromStdString(monitor.label);
        auto* offset = new QSpinBox;
        offset->setRange(-kMaxMonitorOffset, kMaxMonitorOffset);
        offset->setSuffix(QStringLiteral(" levels"));
        Name(offset, QStringLiteral("Offset of %1").arg(label),
             QStringLiteral("How many levels darker (negative) or brighter than the dial this monitor is, -64 to 64"));
        rows->addRow(BuddyLabel(label + QLatin1Char(':'), offset), offset);
        QString how;
        if (monitor.backlightPercent) {
            const QString way = QString::fromStdString(monitor.drivenBy);
            how = way.endsWith(QStringLiteral("DDC/CI"))
                      ? QStringLiteral("DDC/CI: its own brightness, now %1 %.").arg(*monitor.backlightPercent)
                      : QStringLiteral("Backlight through %1, now %2 %.").arg(way).arg(*monitor.backlightPercent);
        } else {
            QString why = Sentence(monitor.why);
            if (!why.isEmpty()) why[0] = why[0].toLower();
            how = QStringLiteral("Colours only: ") + why;
        }
        auto* driven = new QLabel(how);
        driven->setWordWrap(true);
        rows->addRow(QString(), driven);
        monitors.push_back({monitor.name, offset, driven});
    }
    noMonitors->setVisible(monitors.empty());
}

void SettingsDialog::showChoices(const NightChoices& choices) {
    nightTemperature->setValue(choices.nightKelvin);
    showTemperature(choices.nightKelvin);
    keepCalibration->setChecked(choices.keepCalibration);
    schedule->setCurrentIndex(choices.sun.followSun ? kFollowSun : kFixedTimes);
    downOffset->setValue(choices.sun.downOffset);
    upOffset->setValue(choices.sun.upOffset);
    const std::optional<GeoPoint> shown = choices.sun.location ? choices.sun.location : zonePoint_;
    latitude->setText(shown ? TypedDegreesText(shown->latitude) : QString());
    longitude->setText(shown ? TypedDegreesText(shown->longitude) : QString());
    place->setCurrentIndex(choices.sun.location ? kTypedPlace : kZonePlace);
    backlightFirst->setChecked(choices.backlightFirst);
    backlightFloor->setValue(choices.backlightFloorPercent);
    for (const MonitorRow& row : monitors) row.offset->setValue(choices.monitorOffsets.offsetOf(row.name));
}

void SettingsDialog::showTemperature(int kelvin) {
    nightTemperatureValue->setText(kelvin == kNeutralKelvin ? QStringLiteral("%1 K (none)").arg(kelvin)
                                                            : QStringLiteral("%1 K").arg(kelvin));
}

void SettingsDialog::previewNow() {
    BrightnessEngine& engine = form_.engine();
    const int kelvin = nightTemperature->value();
    engine.Dispatch([&engine, kelvin] { engine.previewNightWarmth(kelvin); });
}

QString SettingsDialog::coordinateProblemText() const {
    if (schedule->currentIndex() != kFollowSun || place->currentIndex() != kTypedPlace) return {};
    const QLocale locale;
    QStringList problems;
    if (!ParseTypedDegrees(latitude->text(), locale, kLatitudeLimit))
        problems << QStringLiteral("The latitude must be a number of degrees from -90 to 90, north positive.");
    if (!ParseTypedDegrees(longitude->text(), locale, kLongitudeLimit))
        problems << QStringLiteral("The longitude must be a number of degrees from -180 to 180, east positive.");
    return problems.join(QLatin1Char(' '));
}

void SettingsDialog::updateRows() {
    const bool sun = schedule->currentIndex() == kFollowSun;
    const bool typed = place->currentIndex() == kTypedPlace;
    for (QWidget* field : {static_cast<QWidget*>(downOffset), static_cast<QWidget*>(upOffset),
                           static_cast<QWidget*>(place), static_cast<QWidget*>(zonePlace)})
        field->setEnabled(sun);
    latitude->setEnabled(sun && typed);
    backlightFloor->setEnabled(backlightFirst->isChecked());
    longitude->setEnabled(sun && typed);
    const QString problem = coordinateProblemText();
    coordinateProblem->setText(problem);
    coordinateProblem->setVisible(!problem.isEmpty());
    const QString latitudeHelp = QStringLiteral("Decimal degrees, -90 to 90, north positive");
    const QString longitudeHelp = QStringLiteral("Decimal degrees, -180 to 180, east positive");
    Name(latitude, QStringLiteral("Latitude"), problem.isEmpty() ? latitudeHelp : latitudeHelp + ". " + problem);
    Name(longitude, QStringLiteral("Longitude"), problem.isEmpty() ? longitudeHelp : longitudeHelp + ". " + problem);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

std::optional<NightChoices> SettingsDialog::choices() const {
    if (!coordinateProblemText().isEmpty()) return std::nullopt;
    NightChoices chosen = opened_;
    chosen.nightKelvin = nightTemperature->value();
    chosen.keepCalibration = keepCalibration->isChecked();
    chosen.sun.followSun = schedule->currentIndex() == kFollowSun;
    chosen.sun.downOffset = downOffset->value();
    chosen.sun.upOffset = upOffset->value();
    chosen.backlightFirst = backlightFirst->isChecked();
    chosen.backlightFloorPercent = backlightFloor->value();
    // Only what was changed: a monitor left at 0 gets no key, a damaged value stays.
    for (const MonitorRow& row : monitors)
        if (row.offset->value() != opened_.monitorOffsets.offsetOf(row.name))
            chosen.monitorOffsets.set(row.name, row.offset->value());
    if (place->currentIndex() == kZonePlace) {
        chosen.sun.location.reset();
    } else {
        const QLocale locale;
        const auto lat = ParseTypedDegrees(latitude->text(), locale, kLatitudeLimit);
        const auto lon = ParseTypedDegrees(longitude->text(), locale, kLongitudeLimit);
        // On fixed times the rows are not in use: coordinates that do not read leave the
        // ones the file has.
        if (lat && lon) chosen.sun.location = GeoPoint{*lat, *lon};
    }
    return chosen;
}

void SettingsDialog::accept() {
    const std::optional<NightChoices> chosen = choices();
    if (!chosen) return;
    // A refused write changes nothing: the box says why and the window stays, the choices
    // in it, to try again or cancel.
    if (const auto refused = form_.ApplyNightChoices(*chosen)) {
        form_.engine().ReportError(*refused);
        return;
    }
    QDialog::accept();
}

void SettingsDialog::done(int result) {
    BrightnessEngine& engine = form_.engine();
    engine.Dispatch([&engine] { engine.EndPreview(); });
    QDialog::done(result);
}

}  // namespace duskvane
