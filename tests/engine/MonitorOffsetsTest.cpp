// Each monitor some levels apart from the dial, in virtual time on memory outputs that
// tell which monitor they show: the level per output through Night, a whole fade and a
// preview, the clamping, an output lighting up later, the names offsets are kept under,
// and [MonitorOffsets] in the settings file.
#include <gtest/gtest.h>

#include "EngineRig.h"
#include "SettingsWarnings.h"
#include "engine/settings/IniFile.h"

namespace duskvane::testing {
namespace {

MonitorIdentity Dell(const std::string& connector) {
    MonitorIdentity identity;
    identity.connector = connector;
    identity.edid = EdidInfo{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"};
    return identity;
}
MonitorIdentity Benq(const std::string& connector) {
    MonitorIdentity identity;
    identity.connector = connector;
    identity.edid = EdidInfo{"BNQ", 0x7F30, 0x01020304, "", ""};
    return identity;
}
const std::string kDellName = "DEL-DELL_U2415-7MT0167B2YNL";
const std::string kBenqName = "BNQ-0x7f30-0x01020304";

MemoryGammaBackend::Output Shows(const std::string& output, const MonitorIdentity& monitor, bool lit = true) {
    MemoryGammaBackend::Output out{output, ResampleToSize(NeutralRamp(), 256)};
    out.monitors = {monitor};
    out.lit = lit;
    return out;
}

// The ramp a level shows at a warmth, as every output builds it without calibration.
ChannelRamps At(int level, int kelvin = kNeutralKelvin) {
    RampRecipe recipe;
    recipe.level = static_cast<std::uint16_t>(level);
    recipe.white = WhitePointFor(kelvin);
    return BuildOutputRamp(recipe, {}, 256);
}

// The Dell on HDMI-1 set 20 darker, the BenQ on DP-1 at the dial.
struct TwoMonitors {
    explicit TwoMonitors(const std::string& settings, bool benqLit = true)
        : rig(12, 0, 0, {Shows("crtc 0x41 (HDMI-1)", Dell("HDMI-1")), Shows("crtc 0x42 (DP-1)", Benq("DP-1"), benqLit)}) {
        rig.writeSettings("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=30\r\n" + settings);
        rig.create();
    }
    EngineRig rig;
};

const std::string kDellDarker = "[MonitorOffsets]\r\n" + kDellName + "=-20\r\n";

TEST(MonitorOffsets, NightAndAWholeFadeShowEachMonitorItsOwnLevelAtTheDialsWarmth) {
    TwoMonitors m(kDellDarker +
                  "[NightWarmth]\r\nKelvin=3400\r\n[TimeDownBrightness]\r\nDownHour=12\r\nDownMinute=1\r\n"
                  "DownTimeH=12\r\nDownTimeM=01\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    EXPECT_EQ(m.rig.screen(0), At(108)) << "the offset holds at the start-up level too";
    EXPECT_EQ(m.rig.screen(1), At(128));

    m.rig.time.advanceBy(60 * 1000 + 100);
    ASSERT_TRUE(m.rig.TimerDB->enabled());
    const std::int32_t interval = *StepIntervalFor(128 - 30);
    for (int level = 127; level >= 31; --level) {
        m.rig.time.advanceBy(static_cast<std::uint32_t>(interval));
        ASSERT_EQ(m.rig.BrightVol.progress(), level);
        // The warmth is the dial's, the same white on both screens.
        const int kelvin = WarmthAtLevel(level, 30, 3400);
        ASSERT_EQ(m.rig.screen(0), At(level - 20, kelvin)) << "level " << level;
        ASSERT_EQ(m.rig.screen(1), At(level, kelvin)) << "level " << level;
    }
    m.rig.engine.MinBrightClick();
    EXPECT_EQ(m.rig.screen(0), At(10, 3400));
    EXPECT_EQ(m.rig.screen(1), At(30, 3400));
    EXPECT_EQ(m.rig.Min_B.progress(), 30) << "the minimum stays the dial's";

    m.rig.engine.RestoreClick();
    EXPECT_EQ(m.rig.screen(0), ResampleToSize(NeutralRamp(), 256)) << "Day: every screen its own ramp";
    EXPECT_EQ(m.rig.screen(1), ResampleToSize(NeutralRamp(), 256));
}

TEST(MonitorOffsets, TheLevelIsHeldToOneAndOneHundredFifty) {
    struct Case {
        int dial, offset, shown;
    };
    const Case cases[] = {
        {40, -64, 1}, {21, -20, 1}, {22, -20, 2}, {128, 30, 150}, {100, 64, 150}, {150, -1, 149}, {0, 0, 0},
    };
    TwoMonitors m("");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dial) + " " + std::to_string(c.offset));
        ASSERT_TRUE(m.rig.engine.setMonitorOffset(kDellName, c.offset));
        m.rig.engine.HoldBrightVolTo(std::max(c.dial, 1));
        if (c.dial == 0) {
            m.rig.Min_B.setProgress(0);
            m.rig.engine.MinBrightClick();
        }
        EXPECT_EQ(OffsetLevel(c.dial, c.offset), c.shown);
        EXPECT_EQ(m.rig.screen(0), At(c.shown));
        EXPECT_EQ(m.rig.screen(1), At(c.dial));
    }
    EXPECT_FALSE(m.rig.engine.setMonitorOffset(kDellName, 65));
    EXPECT_FALSE(m.rig.engine.setMonitorOffset(kDellName, -65));
    EXPECT_FALSE(m.rig.engine.setMonitorOffset("", 5));
}

TEST(MonitorOffsets, AnOutputThatLightsUpLaterGetsItsMonitorsOffset) {
    TwoMonitors m("[MonitorOffsets]\r\n" + kBenqName + "=12\r\n", false);
    m.rig.engine.HoldBrightVolTo(90);
    EXPECT_EQ(m.rig.screen(0), At(90));
    EXPECT_EQ(m.rig.screen(1), ResampleToSize(NeutralRamp(), 256)) << "dark: left alone";
    m.rig.backend->outputs()[1].lit = true;
    m.rig.backend->notifyChanged();
    m.rig.gamma.processNotifications();
    EXPECT_EQ(m.rig.screen(1), At(102));
}

// A monitor moved to another port keeps its offset; one without any identity goes by its
// output's name; two mirrored monitors share one ramp: the first one's offset that is set.
TEST(MonitorOffsets, AnOffsetFollowsTheMonitorNotThePort) {
    TwoMonitors m(kDellDarker + "[MonitorOffsets]\r\n");
    m.rig.engine.HoldBrightVolTo(100);
    ASSERT_EQ(m.rig.screen(0), At(80));
    auto& outputs = m.rig.backend->outputs();
    std::swap(outputs[0].monitors, outputs[1].monitors);  // the cables swapped
    m.rig.engine.HoldBrightVolTo(101);
    EXPECT_EQ(m.rig.screen(0), At(101));
    EXPECT_EQ(m.rig.screen(1), At(81));

    outputs[0].monitors = {Benq("DP-1"), Dell("HDMI-1")};
    outputs[1].monitors = {};
    const std::string byOutput = m.rig.engine.monitors().at(1).name;
    EXPECT_EQ(byOutput, "crtc_0x42_(DP-1)") << "a key the settings file keeps as written";
    ASSERT_TRUE(m.rig.engine.setMonitorOffset(byOutput, 7));
    EXPECT_EQ(m.rig.screen(0), At(81)) << "mirrored: the Dell's offset";
    EXPECT_EQ(m.rig.screen(1), At(108)) << "no identity: by the output's name";
}

TEST(MonitorOffsets, TheStatusListsEachLitMonitorWithItsLevelAndWhyItsBacklightIsNotUsed) {
    TwoMonitors m(kDellDarker);
    m.rig.engine.HoldBrightVolTo(64);
    const std::vector<MonitorStatus> monitors = m.rig.engine.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, kDellName);
    EXPECT_EQ(monitors[0].label, "DELL U2415 (HDMI-1)");
    EXPECT_EQ(monitors[0].offset, -20);
    EXPECT_EQ(monitors[0].level, 44);
    EXPECT_EQ(monitors[0].backlightPercent, std::nullopt);
    EXPECT_EQ(monitors[0].coloursPercent, 67);  // (44 + 128) / 256
    EXPECT_EQ(monitors[0].why, "backlight first is off");
    EXPECT_EQ(monitors[1].name, kBenqName);
    EXPECT_EQ(monitors[1].level, 64);
    EXPECT_EQ(monitors[1].coloursPercent, 75);
    m.rig.engine.RestoreClick();
    EXPECT_EQ(m.rig.engine.monitors()[0].level, 128) << "Day: its own ramp";
}

TEST(MonitorOffsets, NamesSurviveAPortAndSayWhatTheDisplaySystemKnows) {
    MonitorIdentity words;  // a compositor's words, no EDID
    words.connector = "DP-2";
    words.make = "Dell Inc.";
    words.model = "DELL U2415";
    words.serial = "7MT0167B2YNL";
    MonitorIdentity untold;
    untold.connector = "HDMI-A-1";
    untold.make = "unknown";
    untold.model = "unknown";
    MonitorIdentity odd;
    odd.edid = EdidInfo{"ABC", 1, 0, "A=B [x];", ""};
    struct Case {
        MonitorIdentity identity;
        std::string name;
    };
    const Case cases[] = {
        {Dell("HDMI-1"), kDellName},
        {Dell("DP-3"), kDellName},
        {Benq(""), kBenqName},
        {words, "Dell_Inc.-DELL_U2415-7MT0167B2YNL"},
        {untold, "HDMI-A-1"},
        {odd, "ABC-A_B__x__"},
        {MonitorIdentity{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MonitorName(c.identity), c.name) << c.identity.label();
    EXPECT_EQ(OutputMonitorNames({}, "\\\\.\\DISPLAY1"), std::vector<std::string>{"\\\\.\\DISPLAY1"});
    EXPECT_EQ(OutputMonitorNames({MonitorIdentity{}}, "screen"), std::vector<std::string>{"screen"});
}

using MonitorOffsetsFile = SettingsWarningsTest;

// Good values are read whatever their case, damaged ones said and kept as written, every
// other section untouched; a new offset is added, one taken back is written as 0.
TEST_F(MonitorOffsetsFile, DamagedValuesAreSaidAndKeptWhileTheOthersRoundTrip) {
    TwoMonitors m("[MonitorOffsets]\r\ndel-dell_u2415-7mt0167b2ynl=-20\r\nOld-Monitor=abc\r\nToo-Far=65\r\n"
                  "Kept-As-Is=+3\r\n; a person's note\r\n[Other]\r\nX=1\r\n");
    EXPECT_EQ(m.rig.engine.monitorOffsets().offsetOf(kDellName), -20);
    EXPECT_EQ(m.rig.engine.monitorOffsets().offsetOf("Old-Monitor"), 0);
    EXPECT_EQ(m.rig.engine.monitorOffsets().offsetOf("KEPT-AS-IS"), 3);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("[MonitorOffsets] Old-Monitor=abc in "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("Too-Far=65"), std::string::npos) << warnings[1];
    EXPECT_EQ(m.rig.screen(0), At(108));

    NightChoices choices = m.rig.engine.nightChoices();
    ASSERT_TRUE(choices.monitorOffsets.set(kDellName, 0));
    ASSERT_TRUE(choices.monitorOffsets.set(kBenqName, 9));
    ASSERT_TRUE(choices.monitorOffsets.set("Never-Set", 0));
    ASSERT_EQ(m.rig.engine.ApplyNightChoices(choices), std::nullopt);
    EXPECT_EQ(m.rig.screen(0), At(128));
    EXPECT_EQ(m.rig.screen(1), At(137));
    const std::string file = m.rig.readSettings();
    EXPECT_NE(file.find("[MonitorOffsets]\r\ndel-dell_u2415-7mt0167b2ynl=0\r\nOld-Monitor=abc\r\nToo-Far=65\r\n"
                        "Kept-As-Is=3\r\n" + kBenqName + "=9\r\n; a person's note\r\n[Other]\r\nX=1\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=30\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Never-Set"), std::string::npos);

    // Read again by the next run.
    warnings.clear();
    EngineRig again(12, 0, 0, {Shows("crtc 0x41 (HDMI-1)", Dell("HDMI-1")), Shows("crtc 0x42 (DP-1)", Benq("DP-1"))},
                    EngineRig::Tick::Scheduled, m.rig.files);
    again.create();
    EXPECT_EQ(again.engine.monitorOffsets().offsetOf(kBenqName), 9);
    EXPECT_EQ(again.screen(1), At(137));
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(MonitorOffsetsFile, AFileWithoutOffsetsGetsNoSection) {
    EngineRig rig;
    rig.create();
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(), kDefaultSettingsFile);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace duskvane::testing
