// The night's warmth and the kept calibration as the engine drives them: a fade that
// warms with the level (in virtual time), Night and Day, the setters acting on the held
// level, the preview's few seconds, and the two settings in the file.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <cstring>

#include "EngineRig.h"
#include "SettingsWarnings.h"
#include "gamma/OwnRamp.h"

namespace duskvane::testing {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;

RampRecipe Recipe(std::int32_t level, int kelvin, bool keep = false) {
    RampRecipe r;
    r.level = static_cast<std::uint16_t>(level);
    r.white = WhitePointFor(kelvin);
    r.keepCalibration = keep;
    return r;
}

// What the first (256-entry) output shows for a level at the night temperature.
ChannelRamps Shown(std::int32_t level, std::int32_t minimum, int night, const ChannelRamps& startup = {},
                   bool keep = false) {
    return BuildOutputRamp(Recipe(level, WarmthAtLevel(level, minimum, night), keep), startup, 256);
}

std::string AutoSettings(const std::string& extra) {
    return "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
           "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
           "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
           "[BrightnessAuto]\r\nHandAuto=1\r\n" +
           extra;
}

TEST(Warmth, AFadeWarmsStepByStepWithTheLevelAndCoolsBackToNeutral) {
    EngineRig rig(21, 29, 30);
    rig.writeSettings(AutoSettings("[NightWarmth]\r\nKelvin=2700\r\n"));
    rig.create();
    EXPECT_EQ(rig.screen(), ResampleToSize(NeutralRamp(), 256)) << "128 is neutral, warmth or not";
    EXPECT_EQ(rig.engine.warmthNow(), 6500);

    rig.time.advanceBy(30 * kSecond + 100);  // the first tick of 21:30
    ASSERT_TRUE(rig.TimerDB->enabled());
    int previousKelvin = 6500;
    for (int level = 127; level >= 1; --level) {
        rig.time.advanceBy(28 * kSecond);
        ASSERT_EQ(rig.BrightVol.progress(), level);
        const int kelvin = WarmthAtLevel(level, 0, 2700);
        ASSERT_LT(kelvin, previousKelvin) << "every step is warmer";
        ASSERT_EQ(rig.engine.warmthNow(), kelvin);
        ASSERT_EQ(rig.screen(), Shown(level, 0, 2700)) << "level " << level;
        previousKelvin = kelvin;
    }
    EXPECT_EQ(rig.engine.warmthNow(), 2700) << "the fade ends at the full night temperature";

    // The morning fade (from 06:30, nine hours after the start) cools step by step back
    // to a neutral 128.
    rig.time.advanceTo((9 * 60 + 0) * kMinute + 30 * kSecond + 100);
    ASSERT_TRUE(rig.TimerUB->enabled());
    for (int level = 2; level <= 128; ++level) {
        rig.time.advanceBy(28 * kSecond);
        ASSERT_EQ(rig.BrightVol.progress(), level);
        ASSERT_EQ(rig.screen(), Shown(level, 0, 2700)) << "level " << level;
    }
    EXPECT_EQ(rig.screen(), ResampleToSize(NeutralRamp(), 256));
    EXPECT_EQ(rig.engine.warmthNow(), 6500);
}

TEST(Warmth, NightShowsTheFullNightTemperatureAndDayTheStartupRamp) {
    const ChannelRamps own = OwnRamp(256, 5);
    EngineRig rig(12, 0, 0, {{"own", own}});
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=30\r\n[NightWarmth]\r\nKelvin=1900\r\n");
    rig.create();
    EXPECT_EQ(rig.screen(), Shown(100, 30, 1900));

    rig.engine.MinBrightClick();
    EXPECT_EQ(rig.screen(), Shown(30, 30, 1900));
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(30, 1900), {}, 256));
    EXPECT_EQ(rig.engine.warmthNow(), 1900);

    rig.engine.RestoreClick();
    EXPECT_EQ(rig.screen(), own) << "Day gives back the start-up ramp as it was";
    EXPECT_EQ(rig.engine.warmthNow(), 6500);
}

TEST(Warmth, KeptCalibrationMultipliesTheStartupRamp) {
    const ChannelRamps calibration = OwnRamp(256, 8);
    EngineRig rig(12, 0, 0, {{"calibrated", calibration}});
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n[Calibration]\r\nKeep=1\r\n");
    rig.create();
    EXPECT_EQ(rig.screen(), calibration) << "level 128 keeps the calibration untouched";
    EXPECT_TRUE(rig.engine.keepCalibration());

    rig.engine.HoldBrightVolTo(40);
    EXPECT_EQ(rig.screen(), Shown(40, 0, 6500, calibration, true));
    rig.engine.MinBrightClick();
    EXPECT_EQ(rig.screen(), Shown(0, 0, 6500, calibration, true));
    rig.engine.RestoreClick();
    EXPECT_EQ(rig.screen(), calibration);
}

TEST(Warmth, TheSettersActAtOnceOnAHeldLevelAndNotAfterDay) {
    const ChannelRamps calibration = OwnRamp(256, 2);
    EngineRig rig(12, 0, 0, {{"calibrated", calibration}});
    rig.writeSettings("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n");
    rig.create();
    EXPECT_EQ(rig.screen(), Shown(64, 0, 6500));

    EXPECT_TRUE(rig.engine.setNightWarmth(3400));
    EXPECT_EQ(rig.engine.nightWarmth(), 3400);
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400));
    EXPECT_EQ(rig.engine.warmthNow(), WarmthAtLevel(64, 0, 3400));
    for (const int refused : {999, 6501, 0, -3400}) {
        EXPECT_FALSE(rig.engine.setNightWarmth(refused)) << refused;
        EXPECT_EQ(rig.engine.nightWarmth(), 3400);
    }
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400));

    rig.engine.setKeepCalibration(true);
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400, calibration, true));
    rig.engine.setKeepCalibration(false);
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400));

    // After Day the screen shows its own ramp: a new setting waits for the next level.
    rig.engine.RestoreClick();
    const int writes = rig.backend->writeCount();
    EXPECT_TRUE(rig.engine.setNightWarmth(2000));
    rig.engine.setKeepCalibration(true);
    EXPECT_EQ(rig.backend->writeCount(), writes);
    EXPECT_EQ(rig.screen(), calibration);
    rig.engine.MinBrightClick();
    EXPECT_EQ(rig.screen(), Shown(0, 0, 2000, calibration, true));
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        rig.writeSettings("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n[NightWarmth]\r\nKelvin=3400\r\n");
        rig.create();
        rig.engine.setPreviewTimer(previewTimer.get());
    }
    void TearDown() override { rig.engine.setPreviewTimer(nullptr); }

    const ChannelRamps calibration = OwnRamp(256, 6);
    EngineRig rig{12, 0, 0, {{"own", calibration}}};
    std::unique_ptr<VirtualTimer> previewTimer = rig.time.makeTimer(100, false);
};

TEST_F(Preview, ShowsTheTemperatureForAFewSecondsThenPutsTheLevelBack) {
    ASSERT_TRUE(rig.engine.previewWarmth(1500));
    EXPECT_TRUE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(64, 1500), {}, 256)) << "the full temperature at the held level";
    EXPECT_EQ(rig.engine.warmthNow(), 1500);

    rig.time.advanceBy(BrightnessEngine::kPreviewMs - 1);
    EXPECT_TRUE(rig.engine.previewing());
    rig.time.advanceBy(1);
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400));
    EXPECT_EQ(rig.engine.warmthNow(), WarmthAtLevel(64, 0, 3400));
    EXPECT_FALSE(previewTimer->enabled());

    // Another preview while one runs starts the few seconds over; a setting chosen
    // meanwhile is what comes back.
    ASSERT_TRUE(rig.engine.previewWarmth(2000));
    rig.time.advanceBy(3000);
    ASSERT_TRUE(rig.engine.previewWarmth(2500));
    EXPECT_TRUE(rig.engine.setNightWarmth(1000));
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(64, 2500), {}, 256)) << "the preview still shows";
    rig.time.advanceBy(BrightnessEngine::kPreviewMs - 1);
    EXPECT_TRUE(rig.engine.previewing());
    rig.time.advanceBy(1);
    EXPECT_EQ(rig.screen(), Shown(64, 0, 1000));
}

TEST_F(Preview, ALevelChangeOrDayEndsItAtOnce) {
    ASSERT_TRUE(rig.engine.previewWarmth(1500));
    rig.engine.HoldBrightVolTo(90);
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), Shown(90, 0, 3400));
    const int writes = rig.backend->writeCount();
    rig.time.advanceBy(BrightnessEngine::kPreviewMs * 2);
    EXPECT_EQ(rig.backend->writeCount(), writes) << "the ended preview writes nothing later";

    ASSERT_TRUE(rig.engine.previewWarmth(1500));
    rig.engine.RestoreClick();
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), calibration);
}

TEST_F(Preview, AfterDayItShowsTheStartupBrightnessAndGivesTheScreenItsOwnRampBack) {
    rig.engine.RestoreClick();
    ASSERT_TRUE(rig.engine.previewWarmth(2200));
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(128, 2200), {}, 256));
    rig.time.advanceBy(BrightnessEngine::kPreviewMs);
    EXPECT_EQ(rig.screen(), calibration);
    EXPECT_FALSE(rig.engine.gamma().holdingLevel());
    EXPECT_EQ(rig.engine.warmthNow(), 6500);
}

TEST_F(Preview, TheWindowsEndDuringAPreviewPutsTheStartupRampBack) {
    ASSERT_TRUE(rig.engine.previewWarmth(1200));
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.screen(), calibration);
    EXPECT_FALSE(previewTimer->enabled());
    EXPECT_EQ(rig.readSettings().find("Kelvin=1200"), std::string::npos) << "a preview is not a setting";
}

TEST_F(Preview, IsRefusedOutOfRangeOrWithoutATimer) {
    EXPECT_FALSE(rig.engine.previewWarmth(999));
    EXPECT_FALSE(rig.engine.previewWarmth(7000));
    rig.engine.setPreviewTimer(nullptr);
    EXPECT_FALSE(rig.engine.previewWarmth(3000));
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), Shown(64, 0, 3400));
}

// Warning lines of the settings category, for the test that reads bad values.
class WarmthSettings : public SettingsWarningsTest {};

const std::string& kDefaults = kDefaultSettingsFile;

// A file at the defaults stays byte for byte what it was; one that has the sections
// keeps them, where they stand, with their values.
TEST_F(WarmthSettings, AFileAtTheDefaultsOrWithTheSectionsComesBackByteForByte) {
    const std::string texts[] = {
        kDefaults,
        "; mine\r\n" + kDefaults + "[Other]\r\nx=1\r\n",
        "[NightWarmth]\r\nKelvin=6500\r\n" + kDefaults + "[Calibration]\r\nKeep=0\r\n",
        kDefaults + "[NightWarmth]\r\nKelvin=3400\r\n[Calibration]\r\nKeep=1\r\n",
    };
    for (const std::string& text : texts) {
        EngineRig rig;
        rig.writeSettings(text);
        rig.create();
        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), text);
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(WarmthSettings, ValuesReadAndChangesAreWrittenAtTheEndOfTheFile) {
    EngineRig rig;
    rig.writeSettings(kDefaults + "[NightWarmth]\r\nKelvin=0x0D48\r\n");  // 3400, as the file's integers may be
    rig.create();
    EXPECT_EQ(rig.engine.nightWarmth(), 3400);
    EXPECT_FALSE(rig.engine.keepCalibration());
    rig.engine.setNightWarmth(2000);
    rig.engine.setKeepCalibration(true);
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(), kDefaults + "[NightWarmth]\r\nKelvin=2000\r\n[Calibration]\r\nKeep=1\r\n");

    // Back at the defaults, sections once written stay, with the defaults in them.
    EngineRig again(12, 0, 0, {}, EngineRig::Tick::Scheduled, SettingsFiles(rig.engine.settingsFile()));
    again.create();
    again.engine.setNightWarmth(6500);
    again.engine.setKeepCalibration(false);
    again.engine.FormDestroy();
    EXPECT_EQ(again.readSettings(), kDefaults + "[NightWarmth]\r\nKelvin=6500\r\n[Calibration]\r\nKeep=0\r\n");
}

TEST_F(WarmthSettings, ABadValueFallsBackToTheDefaultWithOneLineAndNothingElseIsTouched) {
    struct Case {
        const char* section;
        const char* line;
    };
    const Case cases[] = {
        {"NightWarmth", "Kelvin=warm"}, {"NightWarmth", "Kelvin=999"},  {"NightWarmth", "Kelvin=6501"},
        {"NightWarmth", "Kelvin="},     {"NightWarmth", "Kelvin=3400K"}, {"Calibration", "Keep=2"},
        {"Calibration", "Keep=yes"},    {"Calibration", "Keep=-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        warnings.clear();
        EngineRig rig;
        const std::string before = "[BrightnessLevel]\r\nBrightness=64\r\n;note\r\n[" + std::string(c.section) +
                                   "]\r\n" + c.line + "\r\nforeign=1\r\n";
        rig.writeSettings(before);
        rig.create();
        EXPECT_EQ(rig.engine.nightWarmth(), 6500);
        EXPECT_FALSE(rig.engine.keepCalibration());
        EXPECT_EQ(rig.screen(), Shown(64, 0, 6500));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(std::string("[") + c.section + "] " + c.line), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("Brightness.ini"), std::string::npos) << warnings[0];

        rig.engine.FormDestroy();
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
        const std::string fallback = key + (key == "Kelvin" ? "=6500" : "=0");
        const std::string after = rig.readSettings();
        EXPECT_EQ(after.rfind("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n;note\r\n[" +
                                  std::string(c.section) + "]\r\n" + fallback + "\r\nforeign=1\r\n",
                              0),
                  0u)
            << after;
    }
}

}  // namespace
}  // namespace duskvane::testing
