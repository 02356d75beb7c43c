// The settings window's choices as the engine takes them: all at once and saved at once,
// the file's new sections only where they differ from the defaults; nothing taken when
// the file refuses the write or a choice is out of range; the preview at the night level.
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

const std::string kHand =
    "[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=10\r\n"
    "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
    "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
    "[BrightnessAuto]\r\nHandAuto=0\r\n";

RampRecipe Recipe(std::int32_t level, int kelvin, bool keep = false) {
    RampRecipe r;
    r.level = static_cast<std::uint16_t>(level);
    r.white = WhitePointFor(kelvin);
    r.keepCalibration = keep;
    return r;
}

ChannelRamps Shown(std::int32_t level, std::int32_t minimum, int night) {
    return BuildOutputRamp(Recipe(level, WarmthAtLevel(level, minimum, night)), {}, 256);
}

struct ChoicesRig {
    ChoicesRig() {
        rig.clock.setDate({2026, 6, 21});
        rig.clock.setZone("Europe/Oslo", 7200);
        rig.writeSettings(kHand);
        rig.create();
    }
    EngineRig rig;
};

TEST(NightChoices, AreTakenAllAtOnceAndSavedAtOnce) {
    ChoicesRig r;
    EngineRig& rig = r.rig;
    EXPECT_EQ(rig.engine.nightChoices(), NightChoices{}) << "the defaults";

    NightChoices chosen;
    chosen.nightKelvin = 3400;
    chosen.keepCalibration = true;
    chosen.sun.followSun = true;
    chosen.sun.location = GeoPoint{59.9167, 10.75};
    chosen.sun.downOffset = -30;
    chosen.sun.upOffset = 45;
    EXPECT_EQ(rig.engine.ApplyNightChoices(chosen), std::nullopt);
    EXPECT_EQ(rig.engine.nightChoices(), chosen);
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(64, WarmthAtLevel(64, 10, 3400), true), {}, 256))
        << "the held level shows the new warmth at once";
    ASSERT_TRUE(rig.engine.sunSchedule().today());
    EXPECT_EQ(rig.downText(), MinuteOfDayText(*rig.engine.sunSchedule().today()->down)) << "the day's time shows";
    // Written before the window ends, the user's own fixed times kept.
    EXPECT_EQ(rig.readSettings(), kHand +
                                      "[NightWarmth]\r\nKelvin=3400\r\n"
                                      "[SunSchedule]\r\nFollowSun=1\r\nLatitude=59.9167\r\nLongitude=10.75\r\n"
                                      "DownOffset=-30\r\nUpOffset=45\r\n"
                                      "[Calibration]\r\nKeep=1\r\n");
    EXPECT_TRUE(rig.shell.errors.empty());
}

TEST(NightChoices, AtTheDefaultsTheFileGainsNoSection) {
    ChoicesRig r;
    EXPECT_EQ(r.rig.engine.ApplyNightChoices(NightChoices{}), std::nullopt);
    EXPECT_EQ(r.rig.readSettings(), kHand) << "byte for byte what it was";

    // Only what differs from the defaults gets its section.
    NightChoices warmOnly;
    warmOnly.nightKelvin = 2000;
    EXPECT_EQ(r.rig.engine.ApplyNightChoices(warmOnly), std::nullopt);
    EXPECT_EQ(r.rig.readSettings(), kHand + "[NightWarmth]\r\nKelvin=2000\r\n");
}

TEST(NightChoices, ARefusedWriteTakesNothingAndSaysWhy) {
    ChoicesRig r;
    EngineRig& rig = r.rig;
    const ChannelRamps before = rig.screen();
    // A folder where the file should be: no program can write the file there, root included.
    std::filesystem::remove(rig.engine.settingsFile());
    std::filesystem::create_directory(rig.engine.settingsFile());
    NightChoices chosen;
    chosen.nightKelvin = 1900;
    chosen.keepCalibration = true;
    chosen.sun.followSun = true;
    const auto refused = rig.engine.ApplyNightChoices(chosen);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Unable to write to " + rig.engine.settingsFile().string());
    EXPECT_EQ(rig.engine.nightChoices(), NightChoices{}) << "the choices from before";
    EXPECT_EQ(rig.screen(), before);
    EXPECT_EQ(rig.downText(), "21:30") << "the user's fixed times again";
    EXPECT_FALSE(rig.engine.sunSchedule().today());
    EXPECT_TRUE(rig.shell.errors.empty()) << "the caller shows it, once";
}

TEST(NightChoices, ChoicesOutOfRangeAreRefusedBeforeAnythingChanges) {
    ChoicesRig r;
    EngineRig& rig = r.rig;
    struct Case {
        const char* what;
        NightChoices choices;
        const char* says;
    };
    auto with = [](auto change) {
        NightChoices c;
        c.nightKelvin = 3000;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"too warm", with([](NightChoices& c) { c.nightKelvin = 999; }), "from 1000 to 6500 K"},
        {"too cold", with([](NightChoices& c) { c.nightKelvin = 6501; }), "from 1000 to 6500 K"},
        {"offset down", with([](NightChoices& c) { c.sun.downOffset = 181; }), "from -180 to 180 minutes"},
        {"offset up", with([](NightChoices& c) { c.sun.upOffset = -181; }), "from -180 to 180 minutes"},
        {"latitude", with([](NightChoices& c) { c.sun.location = GeoPoint{90.5, 0}; }), "latitude"},
        {"longitude", with([](NightChoices& c) { c.sun.location = GeoPoint{0, -181}; }), "longitude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = rig.engine.ApplyNightChoices(c.choices);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find(c.says), std::string::npos) << *refused;
        EXPECT_EQ(rig.engine.nightChoices(), NightChoices{});
        EXPECT_EQ(rig.readSettings(), kHand);
    }
}

// What "Night" would show: the minimum's ramp at the full temperature, for a few seconds.
TEST(NightChoices, ThePreviewShowsTheTemperatureAtTheNightLevel) {
    ChoicesRig r;
    EngineRig& rig = r.rig;
    std::unique_ptr<VirtualTimer> previewTimer = rig.time.makeTimer(100, false);
    rig.engine.setPreviewTimer(previewTimer.get());
    ASSERT_TRUE(rig.engine.previewNightWarmth(2200));
    EXPECT_EQ(rig.screen(), BuildOutputRamp(Recipe(10, 2200), {}, 256));
    EXPECT_EQ(rig.engine.warmthNow(), 2200);
    rig.time.advanceBy(BrightnessEngine::kPreviewMs);
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_EQ(rig.screen(), Shown(64, 10, 6500));

    // Ended early: what was there comes back at once and the countdown writes nothing later.
    ASSERT_TRUE(rig.engine.previewNightWarmth(2200));
    rig.engine.EndPreview();
    EXPECT_FALSE(rig.engine.previewing());
    EXPECT_FALSE(previewTimer->enabled());
    EXPECT_EQ(rig.screen(), Shown(64, 10, 6500));
    const int writes = rig.backend->writeCount();
    rig.time.advanceBy(BrightnessEngine::kPreviewMs);
    EXPECT_EQ(rig.backend->writeCount(), writes);
    rig.engine.setPreviewTimer(nullptr);
}

}  // namespace
}  // namespace duskvane::testing
