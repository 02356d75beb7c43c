// The backlights under the dial: which take part, what the status says of them, what
// they say when a way refuses or fails, and what a run that ended left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "FakeBacklight.h"
#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/backlight/Backlights.h"

namespace duskvane {
namespace {

using testing::FakeBacklight;
using testing::Panel;

const std::vector<std::string> kPanelAndMonitor = {"crtc 0x41 (eDP-1)", "crtc 0x42 (HDMI-1)"};

// A writer for an outside monitor (KDE Plasma 6 lists them beside the panel).
class MonitorBacklight final : public BacklightWriter {
public:
    explicit MonitorBacklight(Panel& panel) : panel_(panel) {}
    std::string name() const override { return "KDE Plasma (DELL U2720Q)"; }
    std::string key() const override { return "plasma6:display1"; }
    bool builtIn() const override { return false; }
    std::optional<BacklightValue> read() override { return BacklightValue{panel_.value, panel_.max}; }
    bool write(std::int64_t value) override {
        panel_.writes.push_back(value);
        panel_.value = value;
        return true;
    }

private:
    Panel& panel_;
};

class BacklightsTest : public ::testing::Test {
protected:
    BacklightServices services(std::function<BacklightChoice()> choose) {
        BacklightServices s;
        s.choose = std::move(choose);
        s.timers = [this](std::uint32_t interval) -> std::unique_ptr<Timer> { return time.makeTimer(interval, false); };
        s.say = [this](const std::string& line) { said.push_back(line); };
        return s;
    }
    BacklightServices panelOnly() {
        return services([this] {
            BacklightChoice choice;
            choice.writers.push_back(std::make_unique<FakeBacklight>(panel));
            return choice;
        });
    }

    testing::VirtualTimerScheduler time;
    Panel panel;  // 200 of 255
    Panel monitor = [] {
        Panel p;
        p.value = 80;
        p.max = 100;
        return p;
    }();
    std::vector<std::string> said;
};

// The panel's backlight lights the panel's output only; a monitor's own brightness is
// left alone, its output gets the plain level.
TEST_F(BacklightsTest, ThePanelsBacklightLightsThePanelsOutputOnly) {
    Backlights backlights(services([this] {
                              BacklightChoice choice;
                              choice.writers.push_back(std::make_unique<FakeBacklight>(panel));
                              choice.writers.push_back(std::make_unique<MonitorBacklight>(monitor));
                              return choice;
                          }),
                          10);
    backlights.follow(0, kPanelAndMonitor, true);
    EXPECT_EQ(panel.value, 100);  // 200 x 128/256
    EXPECT_TRUE(monitor.writes.empty());
    const auto factors = backlights.lightFactors();
    ASSERT_EQ(factors.size(), 1u);
    EXPECT_EQ(factors.begin()->first, "crtc 0x41 (eDP-1)");
    EXPECT_DOUBLE_EQ(factors.begin()->second, 1.0);
    EXPECT_EQ(backlights.share(), (BacklightShare{39, 100, ""}));  // 100 of 255
    EXPECT_TRUE(said.empty());
}

// The lid closes while dim: the panel's output goes dark, its backlight gets its own
// light back and the monitor keeps the plain level; when the panel lights up again the
// next level takes it down once more.
TEST_F(BacklightsTest, APanelThatIsNotLitGetsItsOwnLightBack) {
    Backlights backlights(panelOnly(), 10);
    backlights.follow(32, kPanelAndMonitor, true);
    ASSERT_EQ(panel.value, 125);
    backlights.follow(31, {"crtc 0x42 (HDMI-1)"}, true);
    EXPECT_EQ(panel.value, 200);
    EXPECT_TRUE(backlights.lightFactors().empty());
    EXPECT_FALSE(backlights.driving());
    EXPECT_NE(backlights.share().note.find("not among the screens shown"), std::string::npos)
        << backlights.share().note;
    backlights.follow(30, kPanelAndMonitor, true);
    EXPECT_EQ(panel.value, 124);  // 200 x 158/256, rounded up
}

// Where no output takes a ramp (KDE Plasma on Wayland) the backlight dims by itself,
// down to its floor, and the status says the colours cannot go lower.
TEST_F(BacklightsTest, WithoutColoursTheBacklightDimsAloneDownToItsFloor) {
    Backlights backlights(panelOnly(), 60);
    backlights.follow(1, {}, false);
    EXPECT_EQ(panel.value, 153);  // 60 % of 255, above level 1's 101
    EXPECT_TRUE(backlights.lightFactors().empty());
    EXPECT_EQ(backlights.share(), (BacklightShare{60, std::nullopt, "the colours cannot go lower here"}));
}

// Each way that refused is said once at start; with no writer at all the status says why.
TEST_F(BacklightsTest, RefusalsAreSaidOnceAndNoWriterIsExplained) {
    Backlights backlights(services([] {
                              BacklightChoice choice;
                              choice.refusals = {"logind (intel_backlight): Session is not in foreground, refusing.",
                                                 "/sys/class/backlight/intel_backlight/brightness: Permission denied"};
                              return choice;
                          }),
                          10);
    backlights.follow(64, kPanelAndMonitor, true);
    backlights.follow(63, kPanelAndMonitor, true);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "cannot set the backlight through logind (intel_backlight): Session is not in foreground, "
                       "refusing.");
    EXPECT_EQ(backlights.share().note,
              "backlight not used: logind (intel_backlight): Session is not in foreground, refusing.; "
              "/sys/class/backlight/intel_backlight/brightness: Permission denied");
    EXPECT_FALSE(backlights.share().backlightPercent);
}

// A writer that fails between level changes (its pace timer's write) is said once, the
// colours take the whole dimming at once (the holder is told to make its recipes again),
// and the status says why the backlight is out.
TEST_F(BacklightsTest, AWriterFailingBetweenLevelsHandsTheDimmingToTheColoursAtOnce) {
    Backlights backlights(panelOnly(), 10);
    std::vector<bool> changes;
    backlights.setOnChanged([&](bool colours) { changes.push_back(colours); });
    backlights.follow(64, kPanelAndMonitor, true);  // written at once: 150
    backlights.follow(0, kPanelAndMonitor, true);   // waits for the pace timer
    ASSERT_EQ(panel.value, 150);
    EXPECT_TRUE(changes.empty()) << "a level change makes its own recipes";
    panel.refuseWrites = true;
    time.advanceBy(BacklightKeeper::kPaceMs);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "the backlight failed: the test panel: it refuses; the colours do all the dimming from now on");
    EXPECT_EQ(changes, std::vector<bool>{true});
    // Stuck at 150, the colours give level 0's half of 200: 100/150.
    EXPECT_NEAR(backlights.lightFactors().at("crtc 0x41 (eDP-1)"), 100.0 / 150.0, 1e-12);
    EXPECT_EQ(backlights.share().note, "backlight not used: the test panel: it refuses");
    backlights.follow(1, kPanelAndMonitor, true);
    EXPECT_EQ(said.size(), 1u) << "said once";
}

// A person's value found by the check between level changes is told (the status shows
// it), and the colours keep their share.
TEST_F(BacklightsTest, TheCheckFindsAPersonsValueAndTellsIt) {
    Backlights backlights(panelOnly(), 10);
    std::vector<bool> changes;
    backlights.setOnChanged([&](bool colours) { changes.push_back(colours); });
    backlights.follow(64, kPanelAndMonitor, true);
    panel.value = 170;
    time.advanceBy(Backlights::kCheckIntervalMs);
    EXPECT_EQ(changes, std::vector<bool>{false});
    EXPECT_EQ(backlights.share(), (BacklightShare{67, 100, ""}));
    time.advanceBy(10 * Backlights::kCheckIntervalMs);
    EXPECT_EQ(changes.size(), 1u) << "nothing of ours shows any more: no more checks";
    EXPECT_EQ(panel.writes.size(), 1u);
}

#if !defined(_WIN32)
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record left by a run that ended names a backlight this run reaches another way (or
// not at all): it is given back through the way it names before the keepers read their
// start-up light; one that cannot be reached stays in the record.
TEST_F(BacklightsTest, WhatAnEndedRunLeftIsGivenBackBeforeTheStart) {
    testing::TempDir runtime;
    const auto file = runtime.path() / "backlight-_0.0.rec";
    // Written by pid 4242 long gone: the panel was at 200 through logind, our 100 shows;
    // a monitor is out of reach now.
    std::ofstream(file, std::ios::binary)
        << EncodeBacklightRecord({":0.0", 4242, 987654321,
                                  {{"logind:intel_backlight", 240, 255, {100}}, {"plasma6:display1", 80, 100, {40}}}});
    panel.value = 100;
    std::vector<std::string> opened;
    BacklightServices s = services([this] {
        BacklightChoice choice;
        choice.writers.push_back(std::make_unique<FakeBacklight>(panel, "gnome"));
        return choice;
    });
    s.record = [&] { return std::make_unique<BacklightRecordFile>(file, ":0.0"); };
    s.open = [&](const std::string& key, std::string* why) -> std::unique_ptr<BacklightWriter> {
        opened.push_back(key);
        if (key == "logind:intel_backlight") return std::make_unique<FakeBacklight>(panel, key);
        *why = "KDE Plasma is not running";
        return nullptr;
    };
    {
        Backlights backlights(s, 10);
        EXPECT_EQ(opened, (std::vector<std::string>{"logind:intel_backlight", "plasma6:display1"}));
        EXPECT_EQ(panel.writes, std::vector<std::int64_t>{240});
        ASSERT_EQ(backlights.keepers().size(), 1u);
        EXPECT_EQ(backlights.keepers()[0]->startupValue(), 240) << "read after the give-back";
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("plasma6:display1"), std::string::npos) << said[0];
        const auto kept = DecodeBacklightRecord(ReadAll(file));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->backlights, (std::vector<RecordedBacklight>{{"plasma6:display1", 80, 100, {40}}}));
    }

    // Backlight first off: only what is left is given back, nothing else touched.
    said.clear();
    opened.clear();
    s.choose = [] {
        ADD_FAILURE() << "no way is chosen with backlight first off";
        return BacklightChoice{};
    };
    s.open = [&](const std::string& key, std::string*) -> std::unique_ptr<BacklightWriter> {
        opened.push_back(key);
        return std::make_unique<MonitorBacklight>(monitor);
    };
    monitor.value = 40;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << EncodeBacklightRecord({":0.0", 4242, 987654321, {{"plasma6:display1", 80, 100, {40}}}});
    Backlights::PutBackWhatAnEndedRunLeft(s);
    EXPECT_EQ(opened, std::vector<std::string>{"plasma6:display1"});
    EXPECT_EQ(monitor.value, 80);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(said.empty());
}
#endif

}  // namespace
}  // namespace duskvane
