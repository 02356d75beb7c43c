// The rules that keep a person in charge of the backlight, in virtual time.
#include <gtest/gtest.h>

#include <memory>

#include "FakeBacklight.h"
#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/backlight/BacklightKeeper.h"

namespace duskvane {

void PrintTo(const RecordedBacklight& b, std::ostream* os) {
    *os << b.writer << " start-up " << b.startup << " of " << b.max << ", recent";
    for (const auto v : b.recent) *os << " " << v;
}

namespace {

using testing::FakeBacklight;
using testing::Panel;

// Independent of SplitLight: the level's share of 200, rounded up, never below the
// floor of 26 (a tenth of 255).
std::int64_t Expected(int level) { return std::max<std::int64_t>(26, ((level + 128) * 200 + 255) / 256); }

class BacklightKeeperTest : public ::testing::Test {
protected:
    BacklightKeeperTest() {
        panel.now = [this] { return time.now(); };
        keeper.setOnFailure([this](const std::string& message) { failures.push_back(message); });
    }

    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> pace = time.makeTimer(0, false);
    Panel panel;
    BacklightKeeper keeper{std::make_unique<FakeBacklight>(panel), *pace};
    std::vector<std::string> failures;
};

// A whole evening's fade, one level each 28 s: a write for each level that moves the
// backlight, none for those that do not, and the colours' factor with each.
TEST_F(BacklightKeeperTest, AFadeWritesEachLevelThatMovesTheBacklight) {
    ASSERT_TRUE(keeper.start());
    std::vector<std::int64_t> expected;
    for (int level = 128; level >= 1; --level) {
        const double colours = keeper.follow(level);
        const std::int64_t value = Expected(level);
        if (value != (expected.empty() ? 200 : expected.back())) expected.push_back(value);
        EXPECT_EQ(panel.value, value) << "level " << level;
        EXPECT_NEAR(colours * value, (level + 128) / 256.0 * 200, 1e-9) << "level " << level;
        time.advanceBy(28000);
    }
    EXPECT_EQ(panel.writes, expected);
    EXPECT_TRUE(failures.empty());
}

// A held editor or a series of --level: the first value goes out at once, then at most
// one write each 50 ms, and the last value asked is always written.
TEST_F(BacklightKeeperTest, ABurstIsPacedAndItsLastValueAlwaysWritten) {
    ASSERT_TRUE(keeper.start());
    int level = 120;
    keeper.follow(level);
    while (level > 60) {
        time.advanceBy(7);
        keeper.follow(--level);
    }
    EXPECT_EQ(panel.writeTimes.front(), 0) << "the first value waits for nothing";
    time.advanceBy(200);
    ASSERT_FALSE(panel.writes.empty());
    EXPECT_EQ(panel.value, Expected(60)) << "the last value asked";
    for (std::size_t i = 1; i < panel.writeTimes.size(); ++i)
        EXPECT_GE(panel.writeTimes[i] - panel.writeTimes[i - 1], std::int64_t(BacklightKeeper::kPaceMs));
    EXPECT_LE(panel.writes.size(), std::size_t(7 * 60 / 50 + 2));
    EXPECT_FALSE(pace->running()) << "the pace timer stops once nothing waits";

    // After a quiet spell a single --level is written at once again.
    const std::size_t before = panel.writes.size();
    time.advanceBy(1000);
    keeper.follow(100);
    EXPECT_EQ(panel.writes.size(), before + 1);
    EXPECT_EQ(panel.writeTimes.back(), time.now());
}

// The keys or the desktop's slider change the backlight while a level is held: the value
// stays, the colours keep their factor, and the fade goes on from it without a jump.
TEST_F(BacklightKeeperTest, APersonsChangeIsNeverUndone) {
    ASSERT_TRUE(keeper.start());
    keeper.follow(64);
    ASSERT_EQ(panel.value, 150);
    const double colours = keeper.colourFactor();
    const std::size_t writes = panel.writes.size();

    panel.value = 180;
    EXPECT_TRUE(keeper.check());
    EXPECT_FALSE(keeper.check()) << "a change is adopted once";
    EXPECT_EQ(keeper.colourFactor(), colours);
    keeper.follow(64);
    EXPECT_EQ(panel.value, 180) << "the same level leaves it";
    EXPECT_EQ(panel.writes.size(), writes);

    // 180 at level 64 stands for 240 at neutral: the next step follows from there.
    keeper.follow(32);
    EXPECT_EQ(panel.value, 150);  // 240 x 160/256
    EXPECT_TRUE(keeper.restore());
    EXPECT_EQ(panel.value, 240) << "Day gives back the start-up light the person's value stands for";
}

TEST_F(BacklightKeeperTest, AValueBelowTheFloorIsKeptToo) {
    panel.value = 40;
    ASSERT_TRUE(keeper.start());
    keeper.follow(1);
    ASSERT_EQ(panel.value, 26);
    panel.value = 10;
    const std::size_t writes = panel.writes.size();
    keeper.follow(1);
    EXPECT_EQ(panel.value, 10);
    EXPECT_EQ(panel.writes.size(), writes);
}

TEST_F(BacklightKeeperTest, AtTheEndTheStartupValueComesBackOnlyWhereOursShows) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::int64_t after;
    };
    const Case cases[] = {
        {"ours shows", [] {}, 200},
        {"a person's value is kept", [this] { panel.value = 90; }, 90},
        {"unreadable: given back all the same", [this] { panel.refuseReads = true; }, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel = Panel{};
        auto timer = time.makeTimer(0, false);
        BacklightKeeper dimmer(std::make_unique<FakeBacklight>(panel), *timer);
        ASSERT_TRUE(dimmer.start());
        dimmer.follow(64);
        c.meanwhile();
        EXPECT_TRUE(dimmer.restore());
        EXPECT_EQ(panel.value, c.after);
        EXPECT_FALSE(dimmer.holding());
    }
}

// After Day the person may set another backlight for the day; the next night dims from it.
TEST_F(BacklightKeeperTest, TheStartupValueIsReadAfreshAfterDay) {
    ASSERT_TRUE(keeper.start());
    keeper.follow(64);
    ASSERT_TRUE(keeper.restore());
    panel.value = 100;
    keeper.follow(64);
    EXPECT_EQ(panel.value, 75);
}

// Waking from sleep may reset the backlight behind everyone's back: our value once more,
// whatever the backlight shows; nothing when nothing of ours was on it.
TEST_F(BacklightKeeperTest, AResumeWritesOurValueOnceMore) {
    ASSERT_TRUE(keeper.start());
    keeper.resumed();
    EXPECT_TRUE(panel.writes.empty());
    keeper.follow(64);
    panel.value = 255;
    keeper.resumed();
    EXPECT_EQ(panel.value, 150);
    EXPECT_EQ(panel.writes, (std::vector<std::int64_t>{150, 150}));
}

// A panel with its own steps shows our value rounded: still ours, not a person's.
TEST_F(BacklightKeeperTest, AValueRoundedByThePanelIsStillOurs) {
    panel.step = 10;
    ASSERT_TRUE(keeper.start());
    keeper.follow(61);  // asks 148, shows 140
    ASSERT_EQ(panel.value, 140);
    EXPECT_FALSE(keeper.check());
    EXPECT_TRUE(keeper.restore());
    EXPECT_EQ(panel.value, 200);
}

TEST_F(BacklightKeeperTest, AFailingWriterIsNamedOnceAndTheColoursTakeOver) {
    ASSERT_TRUE(keeper.start());
    panel.refuseWrites = true;
    EXPECT_DOUBLE_EQ(keeper.follow(64), 0.75) << "all the dimming";
    EXPECT_DOUBLE_EQ(keeper.follow(32), 0.625);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("the test panel"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("refuses"), std::string::npos) << failures[0];
    EXPECT_TRUE(keeper.failed());
}

// A writer that fails after it dimmed leaves the backlight where it was: the colours give
// only what is still missing, so the screen is not dimmed twice.
TEST_F(BacklightKeeperTest, AfterAFailureTheColoursCountTheBacklightWhereItStayed) {
    ASSERT_TRUE(keeper.start());
    keeper.follow(64);
    ASSERT_EQ(panel.value, 150);
    panel.refuseReads = true;
    EXPECT_NEAR(keeper.follow(32), 0.625 * 200 / 150, 1e-12);
    EXPECT_DOUBLE_EQ(keeper.follow(128), 1.0) << "never brighter than neutral";
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(BacklightKeeperTest, AnUnreadableBacklightFailsAtStart) {
    panel.refuseReads = true;
    EXPECT_FALSE(keeper.start());
    EXPECT_DOUBLE_EQ(keeper.follow(0), 0.5);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(panel.writes.empty());
}

// The record holds the start-up value while a value of ours shows, and goes at the end.
TEST_F(BacklightKeeperTest, TheRecordKeepsTheStartupValueWhileOursShows) {
    testing::TempDir dir;
    BacklightRecordFile record(dir.path() / "backlight-_0.0.rec", ":0.0");
    keeper.keepRecord(&record);
    ASSERT_TRUE(keeper.start());
    keeper.follow(128);
    EXPECT_FALSE(std::filesystem::exists(record.file())) << "nothing of ours shows at neutral";
    keeper.follow(64);
    ASSERT_EQ(record.kept().size(), 1u);
    EXPECT_EQ(record.kept()[0], (RecordedBacklight{"fake:panel", 200, 255, {150}}));
    time.advanceBy(1000);
    keeper.follow(32);
    EXPECT_EQ(record.kept()[0], (RecordedBacklight{"fake:panel", 200, 255, {150, 125}}))
        << "what showed before the write, should the write not take";
    EXPECT_TRUE(std::filesystem::exists(record.file()));
    panel.value = 180;
    keeper.check();
    EXPECT_TRUE(record.kept().empty()) << "a person's value is not ours to give back after a crash";
    keeper.follow(16);
    EXPECT_EQ(record.kept().size(), 1u);
    keeper.restore();
    EXPECT_FALSE(std::filesystem::exists(record.file()));
}

}  // namespace
}  // namespace duskvane
