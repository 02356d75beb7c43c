// Backlight first as the engine drives it, in virtual time: which output's recipe gets the
// colours' share beside the backlight and which the plain level, levels above 128, a writer
// failing between level changes, Day, a preview, the setters, and [HardwareBrightness].
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <cmath>
#include <cstring>

#include "EngineRig.h"
#include "SettingsWarnings.h"
#include "tests/engine/backlight/FakeBacklight.h"

namespace duskvane::testing {
namespace {

const std::string kPanel = "crtc 0x41 (eDP-1)";
const std::string kMonitor = "crtc 0x42 (HDMI-1)";

ChannelRamps Plain(std::int32_t level) { return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(level)), 256); }

// The panel's output with the colours at `factor` of neutral.
ChannelRamps Lit(double factor) {
    RampRecipe recipe;
    recipe.lightFactor = factor;
    return BuildOutputRamp(recipe, {}, 256);
}

MemoryGammaBackend::Output Output(const std::string& name, bool lit = true) {
    MemoryGammaBackend::Output out{name, ResampleToSize(NeutralRamp(), 256)};
    out.lit = lit;
    return out;
}

// A laptop's panel at 150 of 1000: the floor (a tenth) is 100, so Night (level 0, half
// the light: 75) has the backlight at its floor and the colours at 75/100.
struct BacklightRig {
    explicit BacklightRig(std::vector<MemoryGammaBackend::Output> outputs = {Output(kPanel), Output(kMonitor)},
                          const std::string& settings = "[HardwareBrightness]\r\nBacklightFirst=1\r\n")
        : rig(12, 0, 0, std::move(outputs)) {
        panel.value = 150;
        panel.max = 1000;
        BacklightServices services;
        services.choose = [this] {
            ++choices;
            BacklightChoice choice;
            choice.writers.push_back(std::make_unique<FakeBacklight>(panel));
            return choice;
        };
        services.timers = [this](std::uint32_t interval) -> std::unique_ptr<Timer> {
            return rig.time.makeTimer(interval, false);
        };
        services.say = [this](const std::string& line) { said.push_back(line); };
        rig.engine.setBacklightServices(std::move(services));
        rig.writeSettings("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n" + settings);
        rig.create();
    }
    const ChannelRamps& screen(const std::string& name) const {
        for (const auto& output : rig.backend->outputs())
            if (output.name == name) return output.ramp;
        throw std::runtime_error("no output " + name);
    }

    Panel panel;
    int choices = 0;
    std::vector<std::string> said;
    EngineRig rig;  // last: its engine holds the panel's writer
};

TEST(BacklightFirst, NightPutsTheBacklightAtItsFloorAndTheColoursOfItsScreenAtTheRest) {
    struct Case {
        const char* layout;
        std::vector<MemoryGammaBackend::Output> outputs;
        std::int64_t backlight;                          // at Night
        std::map<std::string, ChannelRamps> screens;     // at Night
    };
    const Case cases[] = {
        {"the panel beside a monitor", {Output(kPanel), Output(kMonitor)}, 100,
         {{kPanel, Lit(0.75)}, {kMonitor, Plain(0)}}},
        {"one screen whose name says nothing", {Output("crtc 0x41 (screen)")}, 100,
         {{"crtc 0x41 (screen)", Plain(64)}}},  // 0.75 of neutral is level 64's ramp
        {"a closed lid: only the monitor lit", {Output(kPanel, false), Output(kMonitor)}, 150,
         {{kMonitor, Plain(0)}}},
        {"no colour table at all (KDE Plasma on Wayland)", {}, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        BacklightRig b(c.outputs);
        EXPECT_EQ(b.panel.value, 150) << "neutral at start";
        b.rig.engine.MinBrightClick();
        EXPECT_EQ(b.panel.value, c.backlight);
        for (const auto& [name, ramp] : c.screens) EXPECT_EQ(b.screen(name), ramp) << name;
        b.rig.engine.RestoreClick();
        EXPECT_EQ(b.panel.value, 150) << "Day gives the start-up light back";
        for (const auto& output : b.rig.backend->outputs())
            EXPECT_EQ(output.ramp, ResampleToSize(NeutralRamp(), 256)) << output.name;
        EXPECT_TRUE(b.said.empty());
    }
}

// The light the dial asks for is what the screen gives, step by step through a fade:
// backlight x colours = the level's share of the start-up light.
TEST(BacklightFirst, AFadeKeepsBacklightTimesColoursAtTheLevelsShare) {
    BacklightRig b({Output(kPanel)},
                   "[HardwareBrightness]\r\nBacklightFirst=1\r\n[TimeDownBrightness]\r\nDownHour=12\r\n"
                   "DownMinute=1\r\nDownTimeH=12\r\nDownTimeM=01\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    b.rig.time.advanceBy(60 * 1000 + 100);
    ASSERT_TRUE(b.rig.TimerDB->enabled());
    for (int level = 127; level >= 1; --level) {
        b.rig.time.advanceBy(28 * 1000);
        ASSERT_EQ(b.rig.BrightVol.progress(), level);
        const double light = (level + 128) / 256.0 * 150;
        const std::int64_t backlight = std::max<std::int64_t>(100, static_cast<std::int64_t>(std::ceil(light)));
        ASSERT_EQ(b.panel.value, backlight) << "level " << level;
        ASSERT_EQ(b.screen(kPanel), Lit(light / backlight)) << "level " << level;
    }
}

// Above 128 the backlight goes up to its maximum first; past it the colours brighten,
// capped at full intensity as the plain level's are.
TEST(BacklightFirst, LevelsAbove128RaiseTheBacklightToItsMaximumFirst) {
    BacklightRig b({Output(kPanel), Output(kMonitor)});
    b.panel.value = 950;
    b.rig.engine.RestoreClick();  // the start-up light read afresh at the next level
    for (const int level : {129, 136, 140, 150}) {
        SCOPED_TRACE(level);
        b.rig.engine.HoldBrightVolTo(level);
        b.rig.time.advanceBy(BacklightKeeper::kPaceMs);
        const double light = (level + 128) / 256.0 * 950;
        const std::int64_t backlight = std::min<std::int64_t>(1000, static_cast<std::int64_t>(std::ceil(light)));
        EXPECT_EQ(b.panel.value, backlight);
        EXPECT_EQ(b.screen(kPanel), Lit(light / backlight));
        EXPECT_EQ(b.screen(kMonitor), Plain(level));
    }
    EXPECT_EQ(b.panel.value, 1000);
    EXPECT_GT(b.screen(kPanel).red[200], Plain(128).red[200]) << "past the maximum the colours brighten";
    EXPECT_EQ(b.screen(kPanel).red.back(), 65535);
}

// Off, the default: no way is even looked for, nothing but the plain level anywhere.
TEST(BacklightFirst, OffTouchesNoBacklight) {
    BacklightRig b({Output(kPanel)}, "");
    b.rig.engine.MinBrightClick();
    EXPECT_EQ(b.choices, 0);
    EXPECT_TRUE(b.panel.writes.empty());
    EXPECT_EQ(b.screen(kPanel), Plain(0));
    EXPECT_EQ(b.rig.engine.backlightShare(), BacklightShare{});
}

// The pace timer's write fails (the service went away): said once, and the panel's
// colours take the whole dimming at once, without waiting for the next level.
TEST(BacklightFirst, AWriterFailingBetweenLevelsHandsTheDimmingToTheColoursAtOnce) {
    BacklightRig b;
    b.rig.engine.HoldBrightVolTo(96);  // 150 x 224/256 = 131.25: 132, written at once
    ASSERT_EQ(b.panel.value, 132);
    b.rig.engine.MinBrightClick();     // waits for the pace timer
    ASSERT_EQ(b.panel.value, 132);
    b.panel.refuseWrites = true;
    b.rig.time.advanceBy(BacklightKeeper::kPaceMs);
    ASSERT_EQ(b.said.size(), 1u);
    EXPECT_NE(b.said[0].find("it refuses"), std::string::npos) << b.said[0];
    // Stuck at 132, the colours give Night's 75 of the start-up 150.
    EXPECT_EQ(b.screen(kPanel), Lit(75.0 / 132));
    EXPECT_EQ(b.screen(kMonitor), Plain(0));
    EXPECT_EQ(b.rig.engine.backlightShare().note, "backlight not used: the test panel: it refuses");
}

// Turned on and off while a level is held, and the floor moved: each acts at once.
TEST(BacklightFirst, TheSettersActAtOnceOnTheHeldLevel) {
    BacklightRig b({Output(kPanel)}, "");
    b.rig.engine.MinBrightClick();
    ASSERT_EQ(b.screen(kPanel), Plain(0));
    b.rig.engine.setBacklightFirst(true);
    EXPECT_EQ(b.panel.value, 100);
    EXPECT_EQ(b.screen(kPanel), Plain(64));
    EXPECT_EQ(b.rig.engine.backlightShare(), (BacklightShare{10, 75, ""}));

    b.rig.time.advanceBy(BacklightKeeper::kPaceMs);
    EXPECT_TRUE(b.rig.engine.setBacklightFloorPercent(12));
    EXPECT_EQ(b.panel.value, 120);
    EXPECT_EQ(b.screen(kPanel), Lit(75.0 / 120));
    EXPECT_FALSE(b.rig.engine.setBacklightFloorPercent(0));
    EXPECT_FALSE(b.rig.engine.setBacklightFloorPercent(101));

    b.rig.engine.setBacklightFirst(false);
    EXPECT_EQ(b.panel.value, 150) << "its own light back";
    EXPECT_EQ(b.screen(kPanel), Plain(0));
    EXPECT_EQ(b.rig.engine.backlightShare(), BacklightShare{});
}

// A preview of the night's warmth over "Day": every backlight shows its own light, the
// colours only warm.
TEST(BacklightFirst, APreviewOverDayLeavesTheBacklightAlone) {
    BacklightRig b;
    auto previewTimer = b.rig.time.makeTimer(BrightnessEngine::kPreviewMs, false);
    b.rig.engine.setPreviewTimer(previewTimer.get());
    b.rig.engine.MinBrightClick();
    b.rig.engine.RestoreClick();
    ASSERT_EQ(b.panel.value, 150);
    ASSERT_TRUE(b.rig.engine.previewWarmth(3400));
    RampRecipe warm;
    warm.white = WhitePointFor(3400);
    EXPECT_EQ(b.screen(kPanel), BuildOutputRamp(warm, {}, 256));
    EXPECT_EQ(b.panel.value, 150);
    b.rig.engine.setPreviewTimer(nullptr);
}

// Warning lines of the settings category.
class HardwareBrightnessSettings : public SettingsWarningsTest {};

const std::string& kDefaults = kDefaultSettingsFile;

TEST_F(HardwareBrightnessSettings, ReadWrittenOnlyOnceUsedAndBadValuesKeptAsWritten) {
    struct Case {
        std::string section;   // what the file holds after the defaults
        bool first;
        int floor;
        std::string after;     // the file's end after a save
        bool warned;
    };
    const std::string s = "[HardwareBrightness]\r\n";
    const Case cases[] = {
        {"", false, 10, "", false},
        {s + "BacklightFirst=1\r\nFloorPercent=25\r\n", true, 25, s + "BacklightFirst=1\r\nFloorPercent=25\r\n", false},
        {s + "BacklightFirst=0\r\n", false, 10, s + "BacklightFirst=0\r\nFloorPercent=10\r\n", false},
        {s + "FloorPercent=100\r\n", false, 100, s + "FloorPercent=100\r\nBacklightFirst=0\r\n", false},
        {s + "BacklightFirst=2\r\nFloorPercent=1\r\n", false, 1, s + "BacklightFirst=2\r\nFloorPercent=1\r\n", true},
        {s + "BacklightFirst=1\r\nFloorPercent=0\r\n", true, 10, s + "BacklightFirst=1\r\nFloorPercent=0\r\n", true},
        {s + "FloorPercent=101\r\n", false, 10, s + "FloorPercent=101\r\nBacklightFirst=0\r\n", true},
        {s + "BacklightFirst=yes\r\nFloorPercent=15%\r\n", false, 10,
         s + "BacklightFirst=yes\r\nFloorPercent=15%\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        warnings.clear();
        EngineRig rig;
        rig.writeSettings(kDefaults + c.section);
        rig.create();
        EXPECT_EQ(rig.engine.backlightFirst(), c.first);
        EXPECT_EQ(rig.engine.backlightFloorPercent(), c.floor);
        EXPECT_EQ(!warnings.empty(), c.warned);
        for (const auto& warning : warnings) EXPECT_NE(warning.find("[HardwareBrightness]"), std::string::npos) << warning;
        rig.engine.FormDestroy();
        EXPECT_EQ(rig.readSettings(), kDefaults + c.after);
    }
}

TEST_F(HardwareBrightnessSettings, AChangeWhileRunningIsWrittenAndReplacesABadValue) {
    EngineRig rig;
    rig.writeSettings(kDefaults + "[HardwareBrightness]\r\nFloorPercent=0\r\n");
    rig.create();
    rig.engine.setBacklightFirst(true);
    ASSERT_TRUE(rig.engine.setBacklightFloorPercent(30));
    rig.engine.FormDestroy();
    EXPECT_EQ(rig.readSettings(), kDefaults + "[HardwareBrightness]\r\nFloorPercent=30\r\nBacklightFirst=1\r\n");
}

}  // namespace
}  // namespace duskvane::testing

namespace duskvane::testing {
namespace {

// KDE Plasma 6 drives the monitor's own brightness (it lists the monitor): we go through
// it, matched to the screen that shows a monitor of its model, and that screen's colours
// give the rest; a monitor two screens could be is left to its colours.
TEST(BacklightFirst, AMonitorTheDesktopDrivesIsDimmedThroughTheDesktop) {
    const auto showing = [](const std::string& name, const std::string& model) {
        MemoryGammaBackend::Output out = Output(name);
        MonitorIdentity monitor;
        monitor.connector = name.substr(name.find('(') + 1, name.size() - name.find('(') - 2);
        monitor.edid = EdidInfo{"DEL", 0xA0C7, 0, model, ""};
        out.monitors = {monitor};
        return out;
    };
    struct Case {
        const char* layout;
        std::vector<MemoryGammaBackend::Output> outputs;
        bool driven;
    };
    const Case cases[] = {
        {"one screen shows it", {showing(kMonitor, "DELL U2415"), showing("crtc 0x43 (DP-1)", "OTHER")}, true},
        {"two screens of its model", {showing(kMonitor, "DELL U2415"), showing("crtc 0x43 (DP-1)", "DELL U2415")},
         false},
        {"none shows it", {showing(kMonitor, "OTHER")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        BacklightRig b(c.outputs);
        b.panel.monitorModel = "DELL U2415";
        b.rig.engine.RestoreClick();
        b.rig.engine.MinBrightClick();  // half of 150 is 75, the floor 100: colours 0.75
        if (c.driven) {
            EXPECT_EQ(b.panel.value, 100);
            EXPECT_EQ(b.screen(kMonitor), Lit(0.75));
            const auto monitors = b.rig.engine.monitors();
            EXPECT_EQ(monitors.at(0).backlightPercent, 10);
            EXPECT_EQ(monitors.at(0).drivenBy, "the test panel");
        } else {
            EXPECT_EQ(b.panel.value, 150) << "left alone";
            EXPECT_EQ(b.screen(kMonitor), Plain(0));
            EXPECT_NE(b.rig.engine.backlightShare().note.find("is not matched to"), std::string::npos)
                << b.rig.engine.backlightShare().note;
        }
    }
}

}  // namespace
}  // namespace duskvane::testing
