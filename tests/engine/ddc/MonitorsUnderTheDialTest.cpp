// External monitors' own brightness under the dial, as the engine drives it in virtual
// time: memory outputs that tell which monitor they show, a stand-in DDC/CI library, and
// backlight first on. A monitor is matched to its output by its EDID, dims first and its
// output's colours give the rest (with the monitor's offset), a failing monitor is left
// to its colours, a night costs few writes, and everything is put back at Day and exit.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "EdidBlob.h"
#include "EngineRig.h"
#include "StandInDdc.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/ddc/MonitorChoice.h"

namespace duskvane::testing {
namespace {

using namespace std::chrono_literals;

const EdidFields kDell{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"};
const EdidFields kBenq{"BNQ", 0x7F30, 0x01020304, "BenQ GW2480", ""};
const std::string kDellOutput = "crtc 0x41 (HDMI-1)";
const std::string kBenqOutput = "crtc 0x42 (DP-1)";

MemoryGammaBackend::Output Shows(const std::string& name, const std::string& connector, const EdidFields& edid) {
    MemoryGammaBackend::Output out{name, ResampleToSize(NeutralRamp(), 256)};
    out.monitors = {MonitorIdentity{connector, ParseEdid(EdidBlob(edid)), "", "", ""}};
    return out;
}

StandInMonitor Answers(const EdidFields& edid, int bus, int value = 80) {
    StandInMonitor monitor;
    monitor.display.i2cBus = bus;  // no connector in the test's sysfs: the EDID decides
    monitor.display.edid = EdidBlob(edid);
    monitor.display.model = edid.name;
    monitor.value = value;
    monitor.max = 100;
    return monitor;
}

ChannelRamps Plain(int level) { return ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(level)), 256); }
ChannelRamps Lit(double factor) {
    RampRecipe recipe;
    recipe.lightFactor = factor;
    return BuildOutputRamp(recipe, {}, 256);
}

// The Dell on HDMI-1 answers DDC/CI; the BenQ on DP-1 does not (it is not on the bus).
struct MonitorRig {
    explicit MonitorRig(const std::string& settings = "[HardwareBrightness]\r\nBacklightFirst=1\r\n",
                        std::function<MonitorChoice(MonitorRig&)> choose = nullptr,
                        std::optional<BacklightRecord> leftByAnEndedRun = std::nullopt)
        : rig(12, 0, 0, {Shows(kDellOutput, "HDMI-1", kDell), Shows(kBenqOutput, "DP-1", kBenq)}) {
        dell = ddc->add(Answers(kDell, 5)).display.id;
        ddc->now = [this] { return rig.time.now(); };
        BacklightServices backlights;
        backlights.choose = [] { return BacklightChoice{}; };  // a desktop computer: no panel
        backlights.timers = [this](std::uint32_t interval) -> std::unique_ptr<Timer> {
            return rig.time.makeTimer(interval, false);
        };
        backlights.say = [this](const std::string& line) { said.push_back(line); };
        backlights.othersKey = [](const std::string& key) { return IsMonitorBacklightKey(key); };
        backlights.record = [this] { return std::make_unique<BacklightRecordFile>(recordFile(), ":0"); };
        MonitorServices monitors;
        monitors.choose = [this, choose] {
            ++searches;
            return choose ? choose(*this) : ChooseDdcMonitors(ddc, {}, sysfs.path());
        };
        monitors.timers = backlights.timers;
        monitors.say = backlights.say;
        monitors.delivery = CallThread::Delivery::Collected;
        rig.engine.setBacklightServices(std::move(backlights));
        rig.engine.setMonitorServices(std::move(monitors));
        rig.writeSettings("[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n" + settings);
        if (leftByAnEndedRun) std::ofstream(recordFile(), std::ios::binary) << EncodeBacklightRecord(*leftByAnEndedRun);
        rig.create();
        settle();
        rig.time.afterEachTick = [this] { settle(); };
    }
    // Every answer of the monitors taken in, as the event loop would.
    void settle() {
        if (auto* monitors = rig.engine.monitorBacklights()) {
            EXPECT_TRUE(monitors->finish(5s));
        }
    }
    const ChannelRamps& screen(const std::string& name) const {
        for (const auto& output : rig.backend->outputs())
            if (output.name == name) return output.ramp;
        throw std::runtime_error("no output " + name);
    }
    MonitorStatus status(const std::string& output) const {
        for (const auto& monitor : rig.engine.monitors())
            if (monitor.label.find(output.substr(output.find('(') + 1, 4)) != std::string::npos) return monitor;
        throw std::runtime_error("no status for " + output);
    }

    std::filesystem::path recordFile() const { return sysfs.path() / "backlight-:0.rec"; }

    TempDir sysfs;
    std::shared_ptr<StandInDdc> ddc = std::make_shared<StandInDdc>();
    int dell = 0;
    int searches = 0;
    std::vector<std::string> said;
    EngineRig rig;  // last: its engine holds the monitors' writers
};

TEST(MonitorsUnderTheDial, TheMonitorDimsFirstAndItsScreensColoursGiveTheRest) {
    MonitorRig m;
    ASSERT_EQ(m.ddc->value(m.dell), 80) << "neutral at start";
    m.rig.engine.MinBrightClick();  // level 0: half of 80 is 40, above the floor of 10
    m.settle();
    EXPECT_EQ(m.ddc->value(m.dell), 40);
    EXPECT_EQ(m.screen(kDellOutput), Lit(1.0)) << "the monitor gives all of it";
    EXPECT_EQ(m.screen(kBenqOutput), Plain(0)) << "no DDC/CI: its colours do it all";

    const MonitorStatus dell = m.status(kDellOutput);
    EXPECT_EQ(dell.backlightPercent, 40);
    EXPECT_EQ(dell.coloursPercent, 100);
    EXPECT_EQ(dell.drivenBy, "DELL U2415 (i2c-5) over DDC/CI");
    EXPECT_EQ(dell.why, "");
    const MonitorStatus benq = m.status(kBenqOutput);
    EXPECT_EQ(benq.backlightPercent, std::nullopt);
    EXPECT_EQ(benq.coloursPercent, 50);
    EXPECT_NE(benq.why, "");

    m.rig.engine.RestoreClick();
    m.settle();
    EXPECT_EQ(m.ddc->value(m.dell), 80) << "Day: its start-up brightness back";
    EXPECT_EQ(m.screen(kDellOutput), ResampleToSize(NeutralRamp(), 256));
    EXPECT_TRUE(m.said.empty());
}

// Its offset goes with the monitor's own brightness: 20 darker at level 64 is 44, whose
// share of 80 (53.75) the monitor gives in whole per cents and the colours the rest.
TEST(MonitorsUnderTheDial, TheMonitorFollowsItsScreensOffsetLevel) {
    MonitorRig m("[HardwareBrightness]\r\nBacklightFirst=1\r\n[MonitorOffsets]\r\nDEL-DELL_U2415-7MT0167B2YNL=-20\r\n");
    EXPECT_EQ(m.ddc->value(m.dell), 74) << "at start: level 108's share of 80";
    m.rig.engine.HoldBrightVolTo(64);
    m.rig.time.advanceBy(MonitorKeeper::kPaceMs);  // one write each 2 s
    EXPECT_EQ(m.ddc->value(m.dell), 54);
    EXPECT_EQ(m.screen(kDellOutput), Lit(53.75 / 54));
    EXPECT_EQ(m.screen(kBenqOutput), Plain(64));
    EXPECT_EQ(m.status(kDellOutput).level, 44);
}

// A whole evening fade from 128 to 1 costs the monitor at most about a hundred writes, and
// at every step monitor x colours is the light its screen's level asks for.
TEST(MonitorsUnderTheDial, AWholeFadeCostsFewWritesAndKeepsTheLightExact) {
    MonitorRig m("[HardwareBrightness]\r\nBacklightFirst=1\r\n[TimeDownBrightness]\r\nDownHour=12\r\nDownMinute=1\r\n"
                 "DownTimeH=12\r\nDownTimeM=01\r\n[BrightnessAuto]\r\nHandAuto=1\r\n");
    m.rig.time.advanceBy(60 * 1000 + 100);
    ASSERT_TRUE(m.rig.TimerDB->enabled());
    for (int level = 127; level >= 1; --level) {
        m.rig.time.advanceBy(28 * 1000);
        ASSERT_EQ(m.rig.BrightVol.progress(), level);
        const double light = (level + 128) / 256.0 * 80;
        const int shown = m.ddc->value(m.dell);
        ASSERT_EQ(m.screen(kDellOutput), Lit(std::min(1.0, light / shown))) << "level " << level;
    }
    const auto writes = m.ddc->writes(m.dell);
    EXPECT_LE(writes.size(), 100u);
    EXPECT_EQ(m.ddc->value(m.dell), 41);  // level 1: 129/256 of 80 is 40.3, in whole per cents 41
}

// Three calls in a row that fail: said once, and the screen's colours take the whole
// dimming at once.
TEST(MonitorsUnderTheDial, AFailingMonitorIsNamedOnceAndLeftToItsColours) {
    MonitorRig m;
    m.rig.engine.HoldBrightVolTo(96);
    m.settle();
    ASSERT_EQ(m.ddc->value(m.dell), 70);
    m.ddc->with(m.dell, [](StandInMonitor& monitor) { monitor.refuse = true; });
    for (const int level : {90, 80, 70, 60, 50}) {
        m.rig.engine.HoldBrightVolTo(level);
        m.rig.time.advanceBy(MonitorKeeper::kPaceMs);
    }
    ASSERT_EQ(m.said.size(), 1u);
    EXPECT_NE(m.said[0].find("DELL U2415"), std::string::npos) << m.said[0];
    EXPECT_NE(m.said[0].find("its colours do the dimming from now on"), std::string::npos) << m.said[0];
    // Stuck at 70, the colours give level 50's light: 178/256 of 80 = 55.6 of 70.
    EXPECT_EQ(m.screen(kDellOutput), Lit(178.0 / 256 * 80 / 70));
    m.rig.engine.HoldBrightVolTo(40);
    EXPECT_EQ(m.screen(kDellOutput), Lit(168.0 / 256 * 80 / 70));
    const MonitorStatus dell = m.status(kDellOutput);
    EXPECT_EQ(dell.backlightPercent, std::nullopt);
    EXPECT_NE(dell.why.find("DDCRC_RETRIES"), std::string::npos) << dell.why;
    EXPECT_EQ(m.said.size(), 1u) << "named once";
}

// Built without the library (or with nothing on the bus): the status says why, the colours
// do it all; backlight first off: no monitor is even looked for.
TEST(MonitorsUnderTheDial, WithoutTheLibraryOrWithBacklightFirstOffTheColoursDoItAll) {
    MonitorRig without("[HardwareBrightness]\r\nBacklightFirst=1\r\n",
                       [](MonitorRig&) { return MonitorChoice{{}, {}, kBuiltWithoutDdc}; });
    without.rig.engine.MinBrightClick();
    EXPECT_EQ(without.screen(kDellOutput), Plain(0));
    EXPECT_EQ(without.status(kDellOutput).why, kBuiltWithoutDdc);
    EXPECT_TRUE(without.ddc->writes(without.dell).empty());

    MonitorRig off("");
    off.rig.engine.MinBrightClick();
    EXPECT_EQ(off.searches, 0);
    EXPECT_EQ(off.screen(kDellOutput), Plain(0));
    EXPECT_EQ(off.status(kDellOutput).why, "backlight first is off");
    EXPECT_TRUE(off.ddc->writes(off.dell).empty());
}

// The end of the run waits for the monitor to take its start-up value back; a value set
// on the monitor's own buttons since is the person's and stays.
TEST(MonitorsUnderTheDial, ExitGivesTheStartUpValueBackOnlyWhereOursShows) {
    {
        MonitorRig m;
        m.rig.engine.MinBrightClick();
        m.settle();
        ASSERT_EQ(m.ddc->value(m.dell), 40);
        m.rig.engine.FormDestroy();
        EXPECT_EQ(m.ddc->value(m.dell), 80);
    }
    MonitorRig m;
    m.rig.engine.MinBrightClick();
    m.settle();
    m.ddc->set(m.dell, 65);  // the monitor's own buttons
    m.rig.engine.FormDestroy();
    EXPECT_EQ(m.ddc->value(m.dell), 65);
}

// While the monitor is dimmed the crash record keeps its start-up value beside the
// backlights'; Day takes the entry out again.
TEST(MonitorsUnderTheDial, TheCrashRecordKeepsTheMonitorsStartUpValueWhileItIsDimmed) {
    MonitorRig m;
    m.rig.engine.MinBrightClick();
    m.settle();
    const auto text = [&] {
        std::ifstream in(m.recordFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const auto decoded = DecodeBacklightRecord(text());
    ASSERT_TRUE(decoded) << text();
    ASSERT_EQ(decoded->backlights.size(), 1u);
    EXPECT_EQ(decoded->backlights[0].writer, "ddc:DEL:0xa0c7:7MT0167B2YNL");
    EXPECT_EQ(decoded->backlights[0].startup, 80);
    m.rig.engine.RestoreClick();
    m.settle();
    EXPECT_FALSE(std::filesystem::exists(m.recordFile())) << text();
}

// A run that ended without giving the monitor back left it at 40 (its record says 80 before
// it); with backlight first off now, the next start gives 80 back on the monitor's thread
// and drives it no further. One set on its buttons since (55) is kept.
TEST(MonitorsUnderTheDial, WithBacklightFirstOffAStartGivesBackWhatAnEndedRunLeft) {
    for (const int shows : {40, 55}) {
        SCOPED_TRACE(shows);
        // A pid no process has: the run that wrote it is gone.
        const BacklightRecord left{":0", 999999999, 1, {{"ddc:DEL:0xa0c7:7MT0167B2YNL", 80, 100, {40}}}};
        MonitorRig m(
            "",
            [shows](MonitorRig& rig) {
                rig.ddc->set(rig.dell, shows);
                return ChooseDdcMonitors(rig.ddc, {}, rig.sysfs.path());
            },
            left);
        EXPECT_EQ(m.rig.engine.monitorBacklights(), nullptr) << "nothing follows the dial";
        m.rig.engine.MinBrightClick();
        // The answers come in through the event loop in the program; here the end of the
        // run takes them in.
        m.rig.engine.FormDestroy();
        EXPECT_EQ(m.searches, 1);
        EXPECT_EQ(m.ddc->value(m.dell), shows == 40 ? 80 : 55);
        EXPECT_EQ(m.ddc->writes(m.dell).size(), shows == 40 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace duskvane::testing
