// The settings window headless, on the real main window with a memory display and
// virtual time: what it shows, what OK and Cancel do to the screen and the file, the
// preview's few seconds, typed coordinates, the keyboard and a screen reader's view, and
// the ways it is opened.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"
#include "ui/WindowActions.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/TypedDegrees.h"

namespace duskvane::testing {
namespace {

const std::string kHand =
    "[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=10\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=0\r\n";

RampRecipe Recipe(std::int32_t level, int kelvin) {
    RampRecipe r;
    r.level = static_cast<std::uint16_t>(level);
    r.white = WhitePointFor(kelvin);
    return r;
}

// The main window in Oslo on midsummer day, its settings window open.
struct DialogRig {
    explicit DialogRig(const std::string& settings = kHand, const char* zone = "Europe/Oslo",
                       std::vector<MemoryGammaBackend::Output> outputs = {})
        : rig(12, 0, std::move(outputs)) {
        rig.clock.setDate({2026, 6, 21});
        rig.clock.setZone(zone, 7200);
        rig.openShown(settings);
        OpenSettings(*rig.form);
        dialog = rig.form->settingsDialog();
    }
    std::string file() const {
        std::ifstream in(rig.dir.path() / "Brightness.ini", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    QPushButton* ok() const { return dialog->buttons->button(QDialogButtonBox::Ok); }
    QPushButton* cancel() const { return dialog->buttons->button(QDialogButtonBox::Cancel); }
    const ChannelRamps& screen() const { return rig.backend->outputs()[0].ramp; }

    FormRig rig;
    SettingsDialog* dialog = nullptr;
};

TEST(SettingsDialog, ShowsWhatTheEngineHolds) {
    DialogRig r(kHand +
                "[NightWarmth]\r\nKelvin=3400\r\n"
                "[SunSchedule]\r\nFollowSun=1\r\nLatitude=-33.87\r\nLongitude=151.21\r\nDownOffset=-30\r\n"
                "UpOffset=45\r\n[Calibration]\r\nKeep=1\r\n");
    SettingsDialog& d = *r.dialog;
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.nightTemperature->value(), 3400);
    EXPECT_EQ(d.nightTemperatureValue->text(), "3400 K");
    EXPECT_TRUE(d.keepCalibration->isChecked());
    EXPECT_EQ(d.schedule->currentIndex(), SettingsDialog::kFollowSun);
    EXPECT_EQ(d.downOffset->value(), -30);
    EXPECT_EQ(d.upOffset->value(), 45);
    EXPECT_EQ(d.place->currentIndex(), SettingsDialog::kTypedPlace);
    EXPECT_EQ(d.latitude->text(), "-33.87");
    EXPECT_EQ(d.longitude->text(), "151.21");
    EXPECT_TRUE(d.latitude->isEnabled());
    // What the time zone would give is shown all the same.
    EXPECT_EQ(d.zonePlace->text().toStdString(),
              "Oslo, 59\u00B055\u2032 N, 10\u00B045\u2032 E (time zone Europe/Oslo)");
    EXPECT_TRUE(r.ok()->isEnabled());
    ASSERT_TRUE(d.choices());
    EXPECT_EQ(*d.choices(), r.rig.form->engine().nightChoices()) << "OK untouched takes what there was";
}

TEST(SettingsDialog, TheDefaultsAndAZoneWithoutAPlace) {
    DialogRig r(kHand, "UTC");
    SettingsDialog& d = *r.dialog;
    EXPECT_EQ(d.nightTemperature->value(), 6500);
    EXPECT_EQ(d.nightTemperatureValue->text(), "6500 K (none)");
    EXPECT_FALSE(d.keepCalibration->isChecked());
    EXPECT_EQ(d.schedule->currentIndex(), SettingsDialog::kFixedTimes);
    EXPECT_EQ(d.place->currentIndex(), SettingsDialog::kZonePlace);
    EXPECT_EQ(d.zonePlace->text().toStdString(),
              "The time zone UTC names no place to take the sun's times from: give a latitude and longitude.");
    EXPECT_TRUE(d.latitude->text().isEmpty());
    // Fixed times: the sun's rows are not in use.
    for (QWidget* row : std::initializer_list<QWidget*>{d.downOffset, d.upOffset, d.place, d.latitude, d.longitude})
        EXPECT_FALSE(row->isEnabled()) << row->accessibleName().toStdString();
    d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
    EXPECT_TRUE(d.place->isEnabled());
    EXPECT_FALSE(d.latitude->isEnabled()) << "the time zone's place is chosen";
    d.place->setCurrentIndex(SettingsDialog::kTypedPlace);
    EXPECT_TRUE(d.latitude->isEnabled());
    EXPECT_FALSE(r.ok()->isEnabled()) << "no coordinates yet";
    EXPECT_FALSE(d.coordinateProblem->text().isEmpty());
}

TEST(SettingsDialog, OkTakesEverythingAndSavesAtOnce) {
    DialogRig r;
    SettingsDialog& d = *r.dialog;
    d.nightTemperature->setValue(2700);
    d.keepCalibration->setChecked(true);
    d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
    d.downOffset->setValue(15);
    d.place->setCurrentIndex(SettingsDialog::kTypedPlace);
    // Typing starts from the time zone's place.
    EXPECT_EQ(d.latitude->text(), "59.9167");
    EXPECT_EQ(d.longitude->text(), "10.75");
    d.latitude->setText("60.39");
    d.longitude->setText("5.32");
    QTest::mouseClick(r.ok(), Qt::LeftButton);

    EXPECT_FALSE(d.isVisible());
    const NightChoices taken = r.rig.form->engine().nightChoices();
    EXPECT_EQ(taken.nightKelvin, 2700);
    EXPECT_TRUE(taken.keepCalibration);
    EXPECT_TRUE(taken.sun.followSun);
    EXPECT_EQ(taken.sun.downOffset, 15);
    ASSERT_TRUE(taken.sun.location);
    EXPECT_EQ(*taken.sun.location, (GeoPoint{60.39, 5.32}));
    EXPECT_EQ(r.file(), kHand +
                            "[NightWarmth]\r\nKelvin=2700\r\n"
                            "[SunSchedule]\r\nFollowSun=1\r\nLatitude=60.39\r\nLongitude=5.32\r\nDownOffset=15\r\n"
                            "UpOffset=0\r\n[Calibration]\r\nKeep=1\r\n");
    EXPECT_EQ(StatusOf(*r.rig.form, r.rig.clock).place->from, "settings");
    EXPECT_TRUE(r.rig.errors.empty());
}

// Backlight first and its floor: shown as the file has them, the floor only in use with
// the choice, taken by OK into the engine and the file; a copy without a way to the
// backlight says so in the window.
TEST(SettingsDialog, BacklightFirstAndItsFloor) {
    DialogRig r(kHand + "[HardwareBrightness]\r\nBacklightFirst=0\r\nFloorPercent=15\r\n");
    SettingsDialog& d = *r.dialog;
    EXPECT_FALSE(d.backlightFirst->isChecked());
    EXPECT_EQ(d.backlightFloor->value(), 15);
    EXPECT_FALSE(d.backlightFloor->isEnabled());
    EXPECT_FALSE(d.backlightState->isVisibleTo(&d)) << "off: nothing to say";
    d.backlightFirst->setChecked(true);
    EXPECT_TRUE(d.backlightFloor->isEnabled());
    d.backlightFloor->setValue(25);
    QTest::mouseClick(r.ok(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(r.rig.form->engine().backlightFirst());
    EXPECT_EQ(r.rig.form->engine().backlightFloorPercent(), 25);
    EXPECT_EQ(r.file(), kHand + "[HardwareBrightness]\r\nBacklightFirst=1\r\nFloorPercent=25\r\n");
    EXPECT_EQ(r.screen(), BuildOutputRamp(Recipe(64, 6500), {}, r.screen().red.size()))
        << "no backlight here: the colours keep the whole level";

    OpenSettings(*r.rig.form);
    SettingsDialog& again = *r.rig.form->settingsDialog();
    EXPECT_TRUE(again.backlightFirst->isChecked());
    EXPECT_EQ(again.backlightState->text().toStdString(),
              "Backlight not used: this copy of Duskvane has no way to set one.");
}

// Two monitors that say who they are, the Dell set 20 darker in the file.
std::vector<MemoryGammaBackend::Output> TwoMonitors() {
    MemoryGammaBackend::Output dell{"crtc 0x41 (HDMI-1)", ResampleToSize(NeutralRamp(), 256)};
    dell.monitors = {MonitorIdentity{"HDMI-1", EdidInfo{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"}, "", "", ""}};
    MemoryGammaBackend::Output benq{"crtc 0x42 (DP-1)", ResampleToSize(NeutralRamp(), 256)};
    benq.monitors = {MonitorIdentity{"DP-1", EdidInfo{"BNQ", 0x7F30, 0x01020304, "", ""}, "", "", ""}};
    return {dell, benq};
}
const std::string kDellDarker = "[MonitorOffsets]\r\nDEL-DELL_U2415-7MT0167B2YNL=-20\r\n";

TEST(SettingsDialog, EachMonitorWithItsOffsetAndHowItsLightIsDriven) {
    DialogRig r(kHand + kDellDarker, "Europe/Oslo", TwoMonitors());
    SettingsDialog& d = *r.dialog;
    ASSERT_EQ(d.monitors.size(), 2u);
    EXPECT_FALSE(d.noMonitors->isVisibleTo(&d));
    EXPECT_EQ(d.monitors[0].offset->value(), -20);
    EXPECT_EQ(d.monitors[1].offset->value(), 0);
    EXPECT_EQ(d.monitors[0].offset->minimum(), -64);
    EXPECT_EQ(d.monitors[0].offset->maximum(), 64);
    EXPECT_EQ(d.monitors[0].offset->accessibleName().toStdString(), "Offset of DELL U2415 (HDMI-1)");
    EXPECT_EQ(d.monitors[1].offset->accessibleName().toStdString(), "Offset of BNQ 0x7f30 (DP-1)");
    EXPECT_EQ(d.monitors[0].driven->text().toStdString(), "Colours only: backlight first is off.");

    d.monitors[1].offset->setValue(5);
    QTest::mouseClick(r.ok(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(r.file(), kHand + kDellDarker + "BNQ-0x7f30-0x01020304=5\r\n") << "an unchanged monitor as it was";
    EXPECT_EQ(r.rig.backend->outputs()[0].ramp, BuildOutputRamp(Recipe(44, 6500), {}, 256));
    EXPECT_EQ(r.rig.backend->outputs()[1].ramp, BuildOutputRamp(Recipe(69, 6500), {}, 256));

    // Cancel takes nothing back from the screen or the file.
    OpenSettings(*r.rig.form);
    SettingsDialog& again = *r.rig.form->settingsDialog();
    EXPECT_EQ(again.monitors[1].offset->value(), 5);
    again.monitors[0].offset->setValue(10);
    again.monitors[1].offset->setValue(-64);
    QTest::mouseClick(again.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(r.file(), kHand + kDellDarker + "BNQ-0x7f30-0x01020304=5\r\n");
    EXPECT_EQ(r.rig.form->engine().monitorOffsets().offsetOf("DEL-DELL_U2415-7MT0167B2YNL"), -20);
    EXPECT_EQ(r.rig.backend->outputs()[1].ramp, BuildOutputRamp(Recipe(69, 6500), {}, 256));
}

TEST(SettingsDialog, OkAtTheDefaultsLeavesTheFileAsItWas) {
    DialogRig r;
    QTest::mouseClick(r.ok(), Qt::LeftButton);
    EXPECT_EQ(r.file(), kHand) << "no section of the defaults is added";

    // Choosing the sun and back to fixed times: only the warmth, which differs, is added.
    OpenSettings(*r.rig.form);
    SettingsDialog& d = *r.rig.form->settingsDialog();
    d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
    d.schedule->setCurrentIndex(SettingsDialog::kFixedTimes);
    d.nightTemperature->setValue(5000);
    QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(r.file(), kHand + "[NightWarmth]\r\nKelvin=5000\r\n");
}

TEST(SettingsDialog, CancelAfterAPreviewLeavesTheScreenAndTheFileAsTheyWere) {
    DialogRig r;
    const ChannelRamps before = r.screen();
    const std::string file = r.file();
    SettingsDialog& d = *r.dialog;
    d.nightTemperature->setValue(1900);
    d.keepCalibration->setChecked(true);
    d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
    QTest::mouseClick(d.preview, Qt::LeftButton);
    // The night level: the minimum's ramp, at the full temperature chosen.
    EXPECT_EQ(r.screen(), BuildOutputRamp(Recipe(10, 1900), {}, 256));
    // The slider moved during the preview: the preview follows.
    d.nightTemperature->setValue(2500);
    EXPECT_EQ(r.screen(), BuildOutputRamp(Recipe(10, 2500), {}, 256));

    QTest::mouseClick(r.cancel(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(r.rig.form->engine().previewing());
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.file(), file);
    EXPECT_EQ(r.rig.form->engine().nightChoices(), NightChoices{});
    const int writes = r.rig.backend->writeCount();
    r.rig.time.advanceBy(BrightnessEngine::kPreviewMs * 2);
    EXPECT_EQ(r.rig.backend->writeCount(), writes) << "nothing of the preview comes later";
}

TEST(SettingsDialog, APreviewEndsByItselfAfterAFewSeconds) {
    DialogRig r;
    const ChannelRamps before = r.screen();
    r.dialog->nightTemperature->setValue(3000);
    QTest::mouseClick(r.dialog->preview, Qt::LeftButton);
    EXPECT_EQ(r.screen(), BuildOutputRamp(Recipe(10, 3000), {}, 256));
    r.rig.time.advanceBy(BrightnessEngine::kPreviewMs - 1);
    EXPECT_NE(r.screen(), before);
    r.rig.time.advanceBy(1);
    EXPECT_EQ(r.screen(), before);
    EXPECT_TRUE(r.dialog->isVisible()) << "the window stays for OK or Cancel";
    // Moving the slider after the preview ended shows nothing.
    r.dialog->nightTemperature->setValue(2000);
    EXPECT_EQ(r.screen(), before);
}

TEST(SettingsDialog, ARefusedWriteKeepsTheWindowOpenAndChangesNothing) {
    DialogRig r;
    const std::filesystem::path file = r.rig.form->engine().settingsFile();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // no program can write the file there
    r.dialog->nightTemperature->setValue(2000);
    QTest::mouseClick(r.ok(), Qt::LeftButton);
    ASSERT_EQ(r.rig.errors.size(), 1u);
    EXPECT_EQ(r.rig.errors[0], "Unable to write to " + file.string() + ".");
    EXPECT_TRUE(r.dialog->isVisible());
    EXPECT_EQ(r.dialog->nightTemperature->value(), 2000) << "the choice is still there to try again";
    EXPECT_EQ(r.rig.form->engine().nightWarmth(), 6500);
    std::filesystem::remove(file);
}

TEST(TypedDegrees, APointOrTheLocalesDecimalSeparatorWithinRange) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    struct Case {
        const char* text;
        const QLocale& locale;
        double limit;
        std::optional<double> degrees;
    };
    const Case cases[] = {
        {"59.9167", english, 90, 59.9167},   {" -33.87 ", english, 90, -33.87}, {"+10.75", english, 180, 10.75},
        {"90", english, 90, 90},             {"-180", english, 180, -180},      {"0", english, 90, 0},
        {"90.01", english, 90, std::nullopt}, {"-180.5", english, 180, std::nullopt},
        {"181", english, 180, std::nullopt}, {"59,9", english, 90, std::nullopt},  // a thousands separator there
        {"59,9", german, 90, 59.9},          {"59.9", german, 90, 59.9},        {"-10,75", german, 180, -10.75},
        {"1.234,5", german, 180, std::nullopt}, {"\u2212" "18,07", swedish, 180, -18.07},
        {"", english, 90, std::nullopt},     {"north", english, 90, std::nullopt}, {"5e1", english, 90, std::nullopt},
        {"59.9 N", english, 90, std::nullopt}, {"59 55", english, 90, std::nullopt}, {"nan", english, 90, std::nullopt},
        {"inf", english, 180, std::nullopt}, {"--5", english, 90, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " in " << c.locale.name().toStdString());
        const auto degrees = ParseTypedDegrees(QString::fromUtf8(c.text), c.locale, c.limit);
        ASSERT_EQ(degrees.has_value(), c.degrees.has_value());
        if (degrees) {
            EXPECT_DOUBLE_EQ(*degrees, *c.degrees);
        }
    }
}

// The same rules in the window, under a locale that writes a decimal comma: OK waits for
// coordinates that read and the reason is shown beside them.
TEST(SettingsDialog, TypedCoordinatesAreCheckedAsTheyAreTyped) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        DialogRig r;
        SettingsDialog& d = *r.dialog;
        d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
        d.place->setCurrentIndex(SettingsDialog::kTypedPlace);
        struct Case {
            const char* latitude;
            const char* longitude;
            bool ok;
            const char* problem;
        };
        const Case cases[] = {
            {"60,39", "5,32", true, ""},
            {"60.39", "-5.32", true, ""},
            {"91", "5", false, "latitude"},
            {"60", "180,5", false, "longitude"},
            {"sixty", "5", false, "latitude"},
            {"", "", false, "latitude"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.latitude << " / " << c.longitude);
            d.latitude->setText(QString::fromLatin1(c.latitude));
            d.longitude->setText(QString::fromLatin1(c.longitude));
            EXPECT_EQ(r.ok()->isEnabled(), c.ok);
            EXPECT_EQ(d.choices().has_value(), c.ok);
            EXPECT_EQ(d.coordinateProblem->isVisibleTo(&d), !c.ok);
            EXPECT_TRUE(d.coordinateProblem->text().contains(QString::fromLatin1(c.problem)))
                << d.coordinateProblem->text().toStdString();
            if (!c.ok) {
                EXPECT_TRUE(d.latitude->accessibleDescription().contains(d.coordinateProblem->text()))
                    << "a screen reader hears it with the field";
            }
        }
        d.latitude->setText("60,39");
        d.longitude->setText("5,32");
        QTest::keyClick(d.longitude, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        EXPECT_NE(r.file().find("[SunSchedule]\r\nFollowSun=1\r\nLatitude=60.39\r\nLongitude=5.32\r\n"),
                  std::string::npos)
            << "the file's point whatever the locale:\n" << r.file();
    }
    {
        // On fixed times coordinates that do not read are not in use: OK keeps the file's.
        DialogRig r(kHand + "[SunSchedule]\r\nLatitude=1.5\r\nLongitude=2.5\r\n");
        SettingsDialog& d = *r.dialog;
        EXPECT_EQ(d.place->currentIndex(), SettingsDialog::kTypedPlace);
        d.latitude->setText("garbage");
        EXPECT_TRUE(r.ok()->isEnabled());
        QTest::mouseClick(r.ok(), Qt::LeftButton);
        EXPECT_EQ(r.rig.form->engine().nightChoices().sun.location, (GeoPoint{1.5, 2.5}));
    }
    QLocale::setDefault(before);
}

QLabel* LabelOf(QWidget* field) {
    for (QLabel* label : field->window()->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}

TEST(SettingsDialog, EveryFieldHasABoundLabelAndAName) {
    DialogRig r;
    SettingsDialog& d = *r.dialog;
    struct Field {
        QWidget* widget;
        const char* label;  // the label's text, mnemonic included; null: the control names itself
        const char* name;
    };
    const Field fields[] = {
        {d.nightTemperature, "&Night temperature:", "Night temperature"},
        {d.preview, nullptr, "Preview"},
        {d.keepCalibration, nullptr, "Keep the screen's calibration"},
        {d.schedule, "&Schedule:", "Schedule"},
        {d.downOffset, "Fade &down, minutes after sunset:", "Fade down, minutes after sunset"},
        {d.upOffset, "Fade &up, minutes after sunrise:", "Fade up, minutes after sunrise"},
        {d.place, "&Place:", "Place"},
        {d.latitude, "&Latitude:", "Latitude"},
        {d.longitude, "L&ongitude:", "Longitude"},
        {d.backlightFirst, nullptr, "Dim the backlight first, then the colours"},
        {d.backlightFloor, "Lowest &backlight:", "Lowest backlight"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.widget->accessibleName().toStdString(), f.name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.widget);
        ASSERT_NE(iface, nullptr);
        // A choice box speaks its choice as its name on Linux; its label is its relation.
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
        if (!f.label) continue;
        QLabel* label = LabelOf(f.widget);
        ASSERT_NE(label, nullptr) << "no label is bound to the field";
        EXPECT_EQ(label->text().toStdString(), f.label);
        bool labelled = false;
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labelled = labelled || other->object() == label;
        EXPECT_TRUE(labelled) << "a screen reader finds the label with the field";
    }
    EXPECT_TRUE(d.place->accessibleDescription().contains("Oslo")) << "the place found, told with the field";
    // The one memory output's row: its label is the display system's name for it.
    ASSERT_EQ(d.monitors.size(), 1u);
    QSpinBox* monitorOffset = d.monitors[0].offset;
    QLabel* monitorLabel = LabelOf(monitorOffset);
    ASSERT_NE(monitorLabel, nullptr);
    EXPECT_EQ(monitorOffset->accessibleName(), "Offset of " + monitorLabel->text().chopped(1));
    EXPECT_FALSE(monitorOffset->accessibleDescription().isEmpty());

    // Tab goes through the fields in the order they stand, then OK and Cancel.
    d.schedule->setCurrentIndex(SettingsDialog::kFollowSun);
    d.place->setCurrentIndex(SettingsDialog::kTypedPlace);
    d.backlightFirst->setChecked(true);
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.nightTemperature->setFocus();
    std::vector<QWidget*> order;
    for (int i = 0; i < 14; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // A spin box's own line edit holds the focus for it.
        if (focused && qobject_cast<QAbstractSpinBox*>(focused->parentWidget())) focused = focused->parentWidget();
        order.push_back(focused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const std::vector<QWidget*> expected = {d.nightTemperature, d.preview,  d.keepCalibration, d.schedule,
                                            d.downOffset,       d.upOffset, d.place,           d.latitude,
                                            d.longitude,        d.backlightFirst, d.backlightFloor,
                                            monitorOffset,      r.ok(),           r.cancel()};
    EXPECT_EQ(order, expected);
}

TEST(SettingsDialog, EscapeCancelsAndEnterIsOk) {
    {
        DialogRig r;
        r.dialog->nightTemperature->setValue(2000);
        QTest::keyClick(r.dialog->nightTemperature, Qt::Key_Escape);
        EXPECT_FALSE(r.dialog->isVisible());
        EXPECT_EQ(r.rig.form->engine().nightWarmth(), 6500);
        EXPECT_EQ(r.file(), kHand);
    }
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        DialogRig r;
        r.dialog->nightTemperature->setValue(2000);
        r.dialog->downOffset->setValue(20);
        // From a spin box too, and from Preview, which has the focus after a click.
        QTest::keyClick(r.dialog->downOffset, key);
        EXPECT_FALSE(r.dialog->isVisible());
        EXPECT_EQ(r.rig.form->engine().nightWarmth(), 2000);
        EXPECT_EQ(r.rig.form->engine().nightChoices().sun.downOffset, 20);
    }
    {
        DialogRig r;
        r.dialog->nightTemperature->setValue(3000);
        QTest::keyClick(r.dialog->preview, Qt::Key_Return);
        EXPECT_FALSE(r.dialog->isVisible()) << "Enter is OK, not another preview";
        EXPECT_EQ(r.rig.form->engine().nightWarmth(), 3000);
    }
}

TEST(SettingsDialog, CtrlCommaOpensItAndASecondOpenRaisesTheFirst) {
    FormRig rig;
    TForm1& f = rig.openShown(kHand);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(f.settingsDialog(), nullptr);
    QTest::keyClick(&f, Qt::Key_Comma, Qt::ControlModifier);
    SettingsDialog* first = f.settingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());

    first->nightTemperature->setValue(4000);  // a choice not taken yet
    OpenSettings(f);
    EXPECT_EQ(f.settingsDialog(), first);
    EXPECT_EQ(first->nightTemperature->value(), 4000) << "the open one, as it was";
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<SettingsDialog*>(w) && w->isVisible();
    EXPECT_EQ(open, 1);

    // Closed, the next one starts afresh from the engine.
    first->reject();
    OpenSettings(f);
    ASSERT_NE(f.settingsDialog(), nullptr);
    EXPECT_EQ(f.settingsDialog()->nightTemperature->value(), 6500);
}

// The right button anywhere on the window opens its menu, whose "Settings…" opens the
// window; on a "-" or "+" button the right button holds the button, as it always has.
TEST(SettingsDialog, TheWindowsContextMenuOpensIt) {
    FormRig rig;
    TForm1& f = rig.openShown(kHand);
    // The gradient between the group boxes, a group box's caption, a gauge, the mode box, "Day".
    const QPoint places[] = {{188, 30}, f.DB->mapTo(&f, QPoint(60, 4)), f.BrightVol->mapTo(&f, QPoint(46, 10)),
                             f.CheckBox1->mapTo(&f, QPoint(5, 8)), f.Restore->mapTo(&f, QPoint(17, 19))};
    for (const QPoint at : places) {
        SCOPED_TRACE(::testing::Message() << at.x() << "," << at.y());
        if (f.ContextMenu) f.ContextMenu->hide();
        QTest::mouseClick(f.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        ASSERT_NE(f.ContextMenu, nullptr);
        EXPECT_TRUE(f.ContextMenu->isVisible());
    }
    ASSERT_EQ(f.ContextMenu->actions().size(), 1);
    EXPECT_EQ(f.ContextMenu->actions()[0]->text().toStdString(), "Settings\u2026");
    f.ContextMenu->actions()[0]->trigger();
    f.ContextMenu->hide();
    ASSERT_NE(f.settingsDialog(), nullptr);
    EXPECT_TRUE(f.settingsDialog()->isVisible());

    // The menu key (a keyboard's context menu) opens it from a focused "-" too.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, f.Button11->rect().center(),
                          f.Button11->mapToGlobal(f.Button11->rect().center()));
    QApplication::sendEvent(f.Button11, &key);
    EXPECT_TRUE(f.ContextMenu->isVisible());
    f.ContextMenu->hide();

    const int level = f.BrightVol->Progress();
    const QPoint minus = f.Button11->mapTo(&f, f.Button11->rect().center());
    QTest::mousePress(f.windowHandle(), Qt::RightButton, Qt::NoModifier, minus);
    EXPECT_FALSE(f.ContextMenu->isVisible()) << "a menu would take the release and the hold would go on";
    rig.time.advanceBy(30 * 5);
    QTest::mouseRelease(f.windowHandle(), Qt::RightButton, Qt::NoModifier, minus);
    rig.time.advanceBy(30 * 5);
    EXPECT_EQ(f.BrightVol->Progress(), level - 5) << "held five ticks, then let go";
}

TEST(SettingsDialog, ClosingTheMainWindowClosesItUntaken) {
    DialogRig r;
    r.dialog->nightTemperature->setValue(2000);
    QTest::mouseClick(r.dialog->preview, Qt::LeftButton);
    r.rig.form->close();
    EXPECT_FALSE(r.dialog->isVisible());
    EXPECT_FALSE(r.rig.form->engine().previewing());
    EXPECT_EQ(r.rig.form->engine().nightWarmth(), 6500);
}

}  // namespace
}  // namespace duskvane::testing
