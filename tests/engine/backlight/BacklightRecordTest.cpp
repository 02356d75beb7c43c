// The backlight's crash record: what it holds, what damage it refuses, and a run killed
// while the backlight was dim giving it back at the next start and with --reset.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "FakeBacklight.h"
#include "FakeSysfs.h"
#include "TempDir.h"
#include "VirtualTime.h"
#include "engine/backlight/BacklightKeeper.h"
#include "engine/backlight/BacklightRecord.h"
#include "engine/backlight/SysfsBacklightWriter.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {
namespace {

const BacklightRecord kRecord{":0.0", 4242, 987654321,
                              {{"logind:intel_backlight", 96000, 120000, {48375, 48000}},
                               {"plasma6:display1", 80, 100, {40}},
                               {"gnome", 50, 100, {}}}};

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BacklightRecordCodec, RoundTripsEveryFieldAndOddNames) {
    std::string why;
    auto back = DecodeBacklightRecord(EncodeBacklightRecord(kRecord), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, kRecord);

    BacklightRecord odd = kRecord;
    odd.display = "/run/user/1000/wayland 1";
    odd.backlights[0].writer = "sysfs:a b%\"c\n";
    back = DecodeBacklightRecord(EncodeBacklightRecord(odd), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, odd);
}

TEST(BacklightRecordCodec, RejectsDamageAndValuesOutOfRange) {
    const std::string good = EncodeBacklightRecord(kRecord);
    for (const std::size_t at : {std::size_t(0), std::size_t(30), good.size() / 2, good.size() - 5}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x04);
        EXPECT_FALSE(DecodeBacklightRecord(bad)) << "byte " << at;
    }
    for (const std::size_t length : {std::size_t(0), std::size_t(10), good.size() / 2, good.size() - 1})
        EXPECT_FALSE(DecodeBacklightRecord(good.substr(0, length))) << "cut to " << length;
    EXPECT_FALSE(DecodeBacklightRecord(good + "x"));

    // Checksummed and well formed, but not a value a backlight can hold.
    const BacklightRecord impossible[] = {
        {":0.0", 1, 2, {{"gnome", 101, 100, {}}}},
        {":0.0", 1, 2, {{"gnome", 50, 0, {}}}},
        {":0.0", 1, 2, {{"gnome", 50, 100, {-1}}}},
        {":0.0", 1, 2, {{"gnome", 50, 100, {1, 2, 3, 4}}}},
        {":0.0", 1, 2, {{"", 50, 100, {}}}},
        {":0.0", 1, 2, {{"gnome", 50, 100, {}}, {"gnome", 40, 100, {}}}},
    };
    for (const auto& record : impossible) {
        std::string why;
        EXPECT_FALSE(DecodeBacklightRecord(EncodeBacklightRecord(record), &why)) << EncodeBacklightRecord(record);
    }
}

TEST(BacklightRecordFileTest, TakesOnlyAnUndamagedRecordOfThisDisplayWhoseWriterIsGone) {
    testing::TempDir dir;
    BacklightRecordFile file(dir.path() / "backlight-_0.0.rec", ":0.0");
    const auto leave = [&](const BacklightRecord& record) {
        std::ofstream(file.file(), std::ios::binary | std::ios::trunc) << EncodeBacklightRecord(record);
    };
    leave(kRecord);  // pid 4242 with that start time is no process of this machine's
    const auto left = file.leftBehind();
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, kRecord);

    BacklightRecord other = kRecord;
    other.display = ":1.0";
    leave(other);
    EXPECT_FALSE(file.leftBehind());
    BacklightRecord live = kRecord;
    live.pid = ::getpid();
    live.pidStart = *ProcessStartTime(::getpid());
    leave(live);
    std::int64_t writer = 0;
    EXPECT_FALSE(file.leftBehind(&writer));
    EXPECT_EQ(writer, ::getpid());

    // Our own entries replace the file whole; the last one gone, the file goes.
    ASSERT_TRUE(file.keep({"gnome", 50, 100, {30}}));
    ASSERT_TRUE(file.keep({"gnome", 60, 100, {20}}));
    const auto mine = DecodeBacklightRecord(ReadAll(file.file()));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->pid, ::getpid());
    EXPECT_EQ(mine->backlights, (std::vector<RecordedBacklight>{{"gnome", 60, 100, {20}}}));
    ASSERT_TRUE(file.forget("gnome"));
    EXPECT_FALSE(std::filesystem::exists(file.file()));
}

// A copy killed mid-fade, the backlight dim and the record on disk: the next start takes
// the start-up value from the record and gives it back at its end; --reset gives it back
// at once; and a value a person set after the crash is theirs either way.
class BacklightCrashTest : public ::testing::Test {
protected:
    BacklightCrashTest() { sysfs.add({"intel_backlight", "raw", 1000, 800, "enabled"}); }

    std::unique_ptr<SysfsBacklightWriter> panel() {
        return std::make_unique<SysfsBacklightWriter>(*ChooseBacklightDevice(sysfs.root()));
    }

    // A child process dims the backlight to `level` through a keeper keeping its record,
    // then is killed as a crash kills: no destructor, no exit handler runs.
    void crashWhileDimmedTo(int level) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::VirtualTimerScheduler time;
            auto pace = time.makeTimer(0, false);
            BacklightRecordFile record(recordFile, ":0.0");
            BacklightKeeper keeper(panel(), *pace);
            keeper.keepRecord(&record);
            keeper.start();
            for (int at = 128; at > level; at -= 8) {
                keeper.follow(at);
                time.advanceBy(100);
            }
            keeper.follow(level);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_EQ(sysfs.brightness("intel_backlight"), 404) << "129/256 x 800, rounded up";
        ASSERT_TRUE(std::filesystem::exists(recordFile));
    }

    testing::FakeSysfs sysfs;
    testing::TempDir runtime;
    std::filesystem::path recordFile = runtime.path() / "backlight-_0.0.rec";
    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> pace = time.makeTimer(0, false);
};

TEST_F(BacklightCrashTest, TheNextStartGivesThePreCrashValueBack) {
    crashWhileDimmedTo(1);
    BacklightRecordFile record(recordFile, ":0.0");
    BacklightKeeper keeper(panel(), *pace);
    keeper.keepRecord(&record);
    ASSERT_TRUE(keeper.start(record.leftBehind()));
    EXPECT_EQ(keeper.startupValue(), 800);
    EXPECT_TRUE(keeper.holding());
    EXPECT_TRUE(std::filesystem::exists(recordFile)) << "kept for a second crash";
    keeper.follow(64);
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 600);
    ASSERT_TRUE(keeper.restore());
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 800);
    EXPECT_FALSE(std::filesystem::exists(recordFile));
}

TEST_F(BacklightCrashTest, ResetGivesThePreCrashValueBack) {
    crashWhileDimmedTo(1);
    BacklightRecordFile record(recordFile, ":0.0");
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->backlights.size(), 1u);
    auto writer = panel();
    ASSERT_EQ(left->backlights[0].writer, writer->key());
    EXPECT_EQ(RestoreLeftBehind(*writer, left->backlights[0]), LeftBehindOutcome::Restored);
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 800);
}

TEST_F(BacklightCrashTest, AValueSetAfterTheCrashIsThePersons) {
    crashWhileDimmedTo(1);
    sysfs.setBrightness("intel_backlight", 300);
    BacklightRecordFile record(recordFile, ":0.0");
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    auto writer = panel();
    EXPECT_EQ(RestoreLeftBehind(*writer, left->backlights[0]), LeftBehindOutcome::PersonsValueKept);
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 300);

    BacklightKeeper keeper(panel(), *pace);
    keeper.keepRecord(&record);
    ASSERT_TRUE(keeper.start(left));
    EXPECT_EQ(keeper.startupValue(), 300);
    EXPECT_FALSE(keeper.holding());
    EXPECT_FALSE(std::filesystem::exists(recordFile)) << "the crashed run's record is done with";
}

}  // namespace
}  // namespace duskvane
