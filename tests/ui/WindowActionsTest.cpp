#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FormRig.h"
#include "gauge/cm_LSVGauges.h"
#include "ui/HoldButton.h"
#include "ui/WindowActions.h"
#include "tests/engine/backlight/FakeBacklight.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;

std::string Settings(int level, int minimum, bool automatic) {
    return "[BrightnessLevel]\r\nBrightness=" + std::to_string(level) + "\r\nBrightMin=" + std::to_string(minimum) +
           "\r\n[BrightnessAuto]\r\nHandAuto=" + (automatic ? "1" : "0") + "\r\n";
}

// Everything a person sees of the window after a command, and the screen.
struct Seen {
    int level, minimum, currentLevel, screen;
    QString levelText, modeCaption;
    bool levelButtonsEnabled, automatic;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "level " << s.level << " (" << s.levelText.toStdString() << "), minimum " << s.minimum << ", current "
        << s.currentLevel << ", screen " << s.screen << ", mode " << s.modeCaption.toStdString();
}
Seen SeenIn(FormRig& rig) {
    TForm1& f = *rig.form;
    return {f.BrightVol->Progress(),   f.Min_B->Progress(),           f.engine().CurrentLevel, rig.level(),
            f.BrightVol->Text(),       f.CheckBox1->text(),           f.BrightnessIn->isEnabled(),
            f.CheckBox1->isChecked()};
}

// A person in hand mode holds "+" or "-" until the gauge shows the level; HoldLevel must
// leave the window and the screen exactly so.
TEST(HoldLevel, LeavesWhatHoldingTheButtonLeaves) {
    struct Case {
        int level, minimum, target;
    };
    for (const Case c : {Case{128, 0, 96}, Case{128, 100, 50}, Case{60, 30, 1}, Case{50, 100, 60}, Case{140, 5, 150},
                         Case{2, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.level << "/" << c.minimum << " -> " << c.target);
        FormRig byHand;
        TForm1& f = byHand.openShown(Settings(c.level, c.minimum, false));
        HoldButton* button = c.target > c.level ? f.Button12 : f.Button11;
        const int steps = std::max(1, std::abs(c.target - c.level));
        const QPoint at = button->mapTo(&f, button->rect().center());
        QTest::mousePress(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        byHand.time.advanceBy(30 * steps);
        QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);

        FormRig byCommand;
        HoldLevel(byCommand.open(Settings(c.level, c.minimum, false)), c.target);
        EXPECT_EQ(SeenIn(byCommand), SeenIn(byHand));
    }
}

TEST(HoldLevel, SwitchesAutomaticModeToHandFirstAsAClickOnTheBoxWould) {
    FormRig rig;
    TForm1& f = rig.open(Settings(128, 0, true));
    ASSERT_EQ(f.CheckBox1->text(), "A");
    HoldLevel(f, 77);
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.CheckBox1->text(), "H");
    EXPECT_TRUE(f.DB->isEnabled());
    EXPECT_EQ(rig.level(), 77);
}

TEST(ChooseAutomaticMode, IsAClickOnTheBoxWhenItShowsTheOtherMode) {
    FormRig clicked, chosen;
    TForm1& a = clicked.openShown(Settings(100, 10, false));
    TForm1& b = chosen.open(Settings(100, 10, false));
    QTest::mouseClick(a.CheckBox1, Qt::LeftButton);
    ChooseAutomaticMode(b, true);
    EXPECT_EQ(SeenIn(chosen), SeenIn(clicked));
    EXPECT_EQ(b.TimerDB->interval(), a.TimerDB->interval()) << "the fade's step is worked out as a click does";
    ChooseAutomaticMode(b, true);
    EXPECT_TRUE(b.CheckBox1->isChecked()) << "asking again for the mode it is in changes nothing";
    ChooseAutomaticMode(b, false);
    EXPECT_EQ(b.CheckBox1->text(), "H");
}

std::string ReadSettingsFile(FormRig& rig) {
    std::ifstream in(rig.dir.path() / "Brightness.ini", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StatusOf, ReadsWhatTheWindowShows) {
    FormRig rig(12, 0);
    TForm1& f = rig.open(Settings(90, 7, true));
    const DimmerStatus s = StatusOf(f, rig.clock);
    EXPECT_EQ(s.level, 90);
    EXPECT_EQ(s.minimum, 7);
    EXPECT_TRUE(s.automatic);
    EXPECT_EQ(s.downTime, "21:30");
    EXPECT_EQ(s.upTime, "06:30");
    EXPECT_EQ(NextChangeText(s), "fades down at 21:30");
    EXPECT_EQ(s.warmth, 6500);
    EXPECT_FALSE(s.followSun);
    EXPECT_FALSE(s.place);
}

TEST(StatusOf, FollowingTheSunCarriesTheDaysTimesAndThePlace) {
    FormRig rig(12, 0);
    rig.clock.setDate({2026, 6, 21});
    rig.clock.setZone("Europe/Oslo", 7200);
    TForm1& f = rig.open(Settings(128, 0, true) + "[NightWarmth]\r\nKelvin=3400\r\n"
                                                  "[SunSchedule]\r\nFollowSun=1\r\nDownOffset=30\r\n");
    const DimmerStatus s = StatusOf(f, rig.clock);
    const SunDay& day = *f.engine().sunSchedule().today();
    EXPECT_TRUE(s.followSun);
    EXPECT_EQ(s.nightWarmth, 3400);
    EXPECT_EQ(s.warmth, 6500) << "level 128";
    EXPECT_EQ(s.sunset, MinuteOfDayText(*day.sunset));
    EXPECT_EQ(s.sunrise, MinuteOfDayText(*day.sunrise));
    EXPECT_EQ(s.downTime, MinuteOfDayText(*day.down)) << "the day's time the fade starts at";
    EXPECT_NE(s.downTime, s.sunset);
    ASSERT_TRUE(s.place);
    EXPECT_EQ(s.place->from, "time zone Europe/Oslo");
    EXPECT_EQ(s.place->point, day.location->point);
}

struct Reports {
    explicit Reports(StatusWatch& watch) {
        QObject::connect(&watch, &StatusWatch::changed, [this](const DimmerStatus& s) { seen.push_back(s); });
    }
    std::vector<DimmerStatus> seen;
};

void RunPosted() { QCoreApplication::sendPostedEvents(); }

TEST(StatusWatch, OneReportPerChangeAndNoneWhileNothingChanges) {
    FormRig rig(12, 0);
    TForm1& f = rig.open(Settings(128, 0, false));
    StatusWatch watch(f, rig.clock);
    Reports reports(watch);
    rig.time.advanceBy(3 * 60 * kMinute);
    RunPosted();
    EXPECT_TRUE(reports.seen.empty()) << "three idle hours";

    PressNight(f);  // the level, its text and the current level change together
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen.back().level, 1);
    PressNight(f);
    RunPosted();
    EXPECT_EQ(reports.seen.size(), 1u) << "Night again changes nothing anyone sees";
    ChooseAutomaticMode(f, true);
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 2u);
    EXPECT_TRUE(reports.seen.back().automatic);
}

// Backlight first: a person's value found by the check between level changes is
// reported (--watch, the tray) with the backlight's new share.
TEST(StatusWatch, APersonsBacklightValueIsReported) {
    Panel panel;  // 200 of 255; outlives the window, which holds its writer
    FormRig rig(12, 0);
    rig.backlights = BacklightServices{};
    rig.backlights->choose = [&panel] {
        BacklightChoice choice;
        choice.writers.push_back(std::make_unique<FakeBacklight>(panel));
        return choice;
    };
    rig.backlights->timers = [&rig](std::uint32_t interval) -> std::unique_ptr<Timer> {
        return rig.time.makeTimer(interval, false);
    };
    TForm1& f = rig.open(Settings(64, 0, false) + "[HardwareBrightness]\r\nBacklightFirst=1\r\n");
    ASSERT_EQ(panel.value, 150);
    StatusWatch watch(f, rig.clock);
    Reports reports(watch);
    EXPECT_EQ(watch.current().backlightPercent, 59);
    panel.value = 100;
    rig.time.advanceBy(Backlights::kCheckIntervalMs);
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen.back().backlightPercent, 39);
    EXPECT_EQ(reports.seen.back().coloursPercent, 100);
}

TEST(StatusWatch, EveryFadeStepIsReportedAndTheFadesEndToo) {
    FormRig rig(21, 29);
    TForm1& f = rig.open(Settings(128, 124, true));  // a short fade: 128 down to 125
    StatusWatch watch(f, rig.clock);
    Reports reports(watch);
    rig.time.advanceBy(kMinute);  // the down minute: the fade starts
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(NextChangeText(reports.seen.back()), "fading down to 125");
    for (int step = 0; step < 4; ++step) {
        rig.time.advanceBy(f.engine().StepInterval);
        RunPosted();
    }
    std::vector<std::string> lines;
    for (const auto& s : reports.seen) lines.push_back(StatusLine(s));
    const std::vector<std::string> expected = {
        "level 128, automatic mode, down 21:30, up 06:30, minimum 124, fading down to 125, warmth 6500 K",
        "level 127, automatic mode, down 21:30, up 06:30, minimum 124, fading down to 125, warmth 6500 K",
        "level 126, automatic mode, down 21:30, up 06:30, minimum 124, fading down to 125, warmth 6500 K",
        "level 125, automatic mode, down 21:30, up 06:30, minimum 124, fading down to 125, warmth 6500 K",
        "level 125, automatic mode, down 21:30, up 06:30, minimum 124, fades up at 06:30, warmth 6500 K",
    };
    EXPECT_EQ(lines, expected);
}

// A warm fade: the level and its warmth change together, one report a step, each with
// the warmth the screen shows at that level.
TEST(StatusWatch, AWarmFadeIsOneReportAStepWithItsWarmth) {
    FormRig rig(21, 29);
    TForm1& f = rig.open(Settings(128, 120, true) + "[NightWarmth]\r\nKelvin=2000\r\n");
    StatusWatch watch(f, rig.clock);
    Reports reports(watch);
    rig.time.advanceBy(kMinute);
    RunPosted();
    for (int step = 0; step < 8; ++step) {
        rig.time.advanceBy(f.engine().StepInterval);
        RunPosted();
    }
    ASSERT_EQ(reports.seen.size(), 9u) << "the fade's start, seven steps and its end";
    for (const DimmerStatus& s : reports.seen) {
        SCOPED_TRACE(StatusLine(s));
        EXPECT_EQ(s.warmth, WarmthAtLevel(s.level, 120, 2000));
        EXPECT_EQ(s.nightWarmth, 2000);
    }
    EXPECT_EQ(reports.seen.back().warmth, 2000) << "the fade ends at the full night temperature";
}

// The night temperature set from outside the window (the command line, the settings
// window) is reported once; the same temperature again, or a preview's end that puts back
// what was reported, is no change.
TEST(StatusWatch, AWarmthChangeIsReportedOnceAndTheSameAgainNever) {
    FormRig rig(12, 0);
    TForm1& f = rig.open(Settings(64, 0, false));
    StatusWatch watch(f, rig.clock);
    Reports reports(watch);
    ASSERT_EQ(SetNightWarmth(f, 3400), std::nullopt);
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen.back().nightWarmth, 3400);
    EXPECT_EQ(reports.seen.back().warmth, WarmthAtLevel(64, 0, 3400));
    ASSERT_EQ(SetNightWarmth(f, 3400), std::nullopt);
    RunPosted();
    EXPECT_EQ(reports.seen.size(), 1u);

    // A preview shows another warmth for a few seconds: its start and its end are seen.
    ASSERT_TRUE(f.engine().previewNightWarmth(1500));
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 2u);
    EXPECT_EQ(reports.seen.back().warmth, 1500);
    rig.time.advanceBy(BrightnessEngine::kPreviewMs);
    RunPosted();
    ASSERT_EQ(reports.seen.size(), 3u);
    EXPECT_EQ(reports.seen.back(), reports.seen[0]);
}

TEST(SetNightWarmth, IsSavedAtOnceAndARefusedWriteChangesNothing) {
    FormRig rig;
    TForm1& f = rig.open(Settings(64, 0, false));
    ASSERT_EQ(SetNightWarmth(f, 2700), std::nullopt);
    EXPECT_EQ(f.engine().nightWarmth(), 2700);
    const std::string saved = ReadSettingsFile(rig);
    EXPECT_NE(saved.find("[BrightnessAuto]\r\nHandAuto=0\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.substr(saved.size() - 28), "[NightWarmth]\r\nKelvin=2700\r\n") << saved;

    const std::filesystem::path file = f.engine().settingsFile();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    const auto refused = SetNightWarmth(f, 1500);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Unable to write to " + file.string());
    EXPECT_EQ(f.engine().nightWarmth(), 2700);
    EXPECT_TRUE(rig.errors.empty()) << "the caller says it: a box here would wait for nobody";
    std::filesystem::remove(file);
}

// --level +N and -N: from the level shown, as far as holding the button would go.
TEST(StepLevel, StepsFromTheLevelShownWithinTheGaugesBounds) {
    struct Case {
        int level, minimum;
        bool automatic;
        int step, expected, minimumAfter;
    };
    const Case cases[] = {
        {100, 0, false, -10, 90, 0},  {100, 0, false, 10, 110, 0},   {100, 95, false, -10, 90, 89},
        {5, 0, false, -10, 1, 0},     {145, 0, false, 10, 150, 0},   {100, 0, true, -149, 1, 0},
        {1, 0, false, 149, 150, 0},   {100, 0, true, 5, 105, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << (c.step > 0 ? " +" : " ") << c.step);
        FormRig rig;
        TForm1& f = rig.open(Settings(c.level, c.minimum, c.automatic));
        StepLevel(f, c.step);
        EXPECT_EQ(f.BrightVol->Progress(), c.expected);
        EXPECT_EQ(f.Min_B->Progress(), c.minimumAfter);
        EXPECT_EQ(rig.level(), c.expected);
        EXPECT_FALSE(f.CheckBox1->isChecked()) << "hand mode, as --level N";
    }
    FormRig twice;
    TForm1& f = twice.open(Settings(128, 0, false));
    StepLevel(f, -10);
    StepLevel(f, -10);
    EXPECT_EQ(f.BrightVol->Progress(), 108);
}

}  // namespace
}  // namespace duskvane::testing

namespace duskvane::testing {
namespace {

int broughtToFront = 0;

// The tray's click acts as the taskbar button: a window on screen is minimised, a
// minimised one is brought to the front.
TEST(ToggleWindow, MinimisesAWindowOnScreenAndBringsBackAMinimisedOne) {
    FormRig rig;
    TForm1& f = rig.openShown();
    auto bringToFront = [](QWidget& window) {
        ++broughtToFront;
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
    };
    broughtToFront = 0;
    ToggleWindow(f, bringToFront);
    EXPECT_TRUE(f.isMinimized());
    EXPECT_EQ(broughtToFront, 0);
    ToggleWindow(f, bringToFront);
    EXPECT_FALSE(f.isMinimized());
    EXPECT_EQ(broughtToFront, 1);
    f.hide();
    ToggleWindow(f, bringToFront);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(broughtToFront, 2);
}

}  // namespace
}  // namespace duskvane::testing
