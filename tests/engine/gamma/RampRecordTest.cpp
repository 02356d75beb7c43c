#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "TempDir.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/MemoryGammaBackend.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {
namespace {

ChannelRamps Ramp(std::size_t size, std::uint32_t factor) {
    ChannelRamps r{std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size)};
    for (std::size_t i = 0; i < size; ++i) {
        r.red[i] = static_cast<std::uint16_t>(i * factor % 65536);
        r.green[i] = static_cast<std::uint16_t>(i * (factor + 1) % 65536);
        r.blue[i] = static_cast<std::uint16_t>(i * (factor + 2) % 65536);
    }
    return r;
}

std::vector<RecordedOutput> TwoOutputs() {
    return {{0x3f, Ramp(256, 200), {Ramp(256, 192), Ramp(256, 193)}}, {0x40, Ramp(1024, 50), {Ramp(1024, 48)}}};
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(RampRecordCodec, RoundTripsEveryField) {
    const RampRecord record{":0.0", 4242, 987654321, TwoOutputs()};
    std::string why;
    const auto back = DecodeRampRecord(EncodeRampRecord(record), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, record);
}

// Any damage is caught: a flipped bit anywhere, a file cut short, bytes added at the end.
TEST(RampRecordCodec, RejectsDamagedAndTruncatedBytes) {
    const std::string good = EncodeRampRecord(RampRecord{":0.0", 1, 2, TwoOutputs()});
    for (const std::size_t at : {std::size_t(0), std::size_t(9), std::size_t(20), good.size() / 2, good.size() - 1}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        EXPECT_FALSE(DecodeRampRecord(bad)) << "byte " << at;
    }
    for (const std::size_t length : {std::size_t(0), std::size_t(7), std::size_t(30), good.size() - 1})
        EXPECT_FALSE(DecodeRampRecord(good.substr(0, length))) << "cut to " << length;
    EXPECT_FALSE(DecodeRampRecord(good + "x"));
}

TEST(ProcessStartTimeTest, KnowsThisProcessAndNotAGoneOne) {
    const auto mine = ProcessStartTime(::getpid());
    ASSERT_TRUE(mine);
    EXPECT_TRUE(WriterRunning(::getpid(), *mine));
    // The same pid with another start time is a later process that reused it.
    EXPECT_FALSE(WriterRunning(::getpid(), *mine + 1));
    EXPECT_FALSE(ProcessStartTime(0));
    EXPECT_FALSE(ProcessStartTime(0x3FFFFFFF));  // above any pid_max
}

// The start time is field 22 of /proc/<pid>/stat, in clock ticks since boot: more than
// nothing, no later than now, and a child started after this process started no earlier.
// A name with spaces and parentheses ("x) Z 1 (y" would read as a zombie to a reader
// that splits at the first parenthesis) moves no field.
TEST(ProcessStartTimeTest, IsTheStartInClockTicksSinceBootWhateverTheName) {
    const auto ticksSinceBoot = [] {
        std::ifstream uptime("/proc/uptime");
        double seconds = 0;
        uptime >> seconds;
        return static_cast<std::uint64_t>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK))) + 1;
    };
    const auto mine = ProcessStartTime(::getpid());
    ASSERT_TRUE(mine);
    EXPECT_GT(*mine, 0u);
    EXPECT_LE(*mine, ticksSinceBoot());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "x) Z 1 (y", 0, 0, 0);
        const char done = 1;
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    const auto theirs = ProcessStartTime(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(theirs) << "the child's name was taken for its state";
    EXPECT_GE(*theirs, *mine);
    EXPECT_LE(*theirs, ticksSinceBoot());
}

class RampRecordFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path file = dir.path() / "ramps-_0.0.rec";
    RampRecordFile record{file, ":0.0"};

    // A record as a copy that has ended (pid 1's start time never matches 12345) left it.
    void leaveRecord(const std::string& display, std::int64_t pid, std::uint64_t start) {
        WriteAll(file, EncodeRampRecord(RampRecord{display, pid, start, TwoOutputs()}));
    }
};

TEST_F(RampRecordFileTest, WritesAtomicallyAsThisProcessAndRemovesWhenNothingIsHeld) {
    ASSERT_TRUE(record.write(TwoOutputs()));
    const auto written = DecodeRampRecord(ReadAll(file));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->display, ":0.0");
    EXPECT_EQ(written->pid, ::getpid());
    EXPECT_EQ(written->pidStart, ProcessStartTime(::getpid()));
    EXPECT_EQ(written->outputs, TwoOutputs());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // This process still runs: the record is not one to recover from.
    std::int64_t live = 0;
    EXPECT_FALSE(record.leftBehind(&live));
    EXPECT_EQ(live, ::getpid());

    EXPECT_TRUE(record.write({}));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RampRecordFileTest, TakesOnlyAnUndamagedRecordOfThisDisplayWhoseWriterIsGone) {
    leaveRecord(":0.0", 1, 12345);
    const auto left = record.leftBehind();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->outputs, TwoOutputs());

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case ignored[] = {
        {"OtherDisplay", [&] { leaveRecord(":1.0", 1, 12345); }},
        {"LiveWriter", [&] { leaveRecord(":0.0", ::getpid(), *ProcessStartTime(::getpid())); }},
        {"Truncated", [&] { WriteAll(file, ReadAll(file).substr(0, 100)); }},
        {"Garbage", [&] { WriteAll(file, "[BrightnessLevel]\r\nBrightness=64\r\n"); }},
        {"Empty", [&] { WriteAll(file, ""); }},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        leaveRecord(":0.0", 1, 12345);
        c.make();
        EXPECT_FALSE(record.leftBehind());
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(record.leftBehind());
}

// A run that ends during its splash writes nothing of its own, but the outputs that still
// show a crashed run's ramp get the ramp from before that run; others are left alone.
TEST_F(RampRecordFileTest, ARunEndingBeforeItDimsStillPutsBackWhatACrashedRunLeft) {
    WriteAll(file, EncodeRampRecord(RampRecord{":0.0", 1, 12345,
                                               {{1, Ramp(256, 200), {Ramp(256, 192)}},
                                                {2, Ramp(256, 100), {Ramp(256, 90)}}}}));
    auto backend = std::make_unique<MemoryGammaBackend>(std::vector<MemoryGammaBackend::Output>{
        {"crashed-on", Ramp(256, 192)}, {"someone-else's", Ramp(256, 77)}});
    MemoryGammaBackend& screen = *backend;
    GammaDevice device(std::move(backend));
    device.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
    EXPECT_TRUE(device.putBackWhatAnEndedRunLeft());
    EXPECT_EQ(screen.outputs()[0].ramp, Ramp(256, 200));
    EXPECT_EQ(screen.outputs()[1].ramp, Ramp(256, 77));
    EXPECT_EQ(screen.writeCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(file)) << "used up";
    EXPECT_TRUE(device.outputsHoldingOurRamp().empty());

    // Without a record nothing is written at all.
    GammaDevice fresh(std::make_unique<MemoryGammaBackend>());
    fresh.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
    EXPECT_TRUE(fresh.putBackWhatAnEndedRunLeft());
    EXPECT_EQ(static_cast<MemoryGammaBackend&>(fresh.backend()).writeCount(), 0);
}

// A file of the private folder is read only when it is a plain file of this user's,
// without following a link and without waiting on a FIFO that nobody writes.
TEST(ReadOwnFileTest, OnlyAPlainFileOfOursIsRead) {
    testing::TempDir dir;
    const auto file = dir.path() / "ramps.rec";
    std::string bytes;
    EXPECT_EQ(ReadOwnFile(file, bytes), std::string()) << "no file: nothing to say";
    WriteAll(file, "ours");
    EXPECT_EQ(ReadOwnFile(file, bytes), std::nullopt);
    EXPECT_EQ(bytes, "ours");

    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const Case refused[] = {
        {"Fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a plain file"},
        {"Folder", [&] { std::filesystem::create_directory(file); }, "not a plain file"},
        {"Link", [&] { std::filesystem::create_symlink(dir.path() / "target", file); }, "symbolic link"},
        {"OtherUser",
         [&] {
             WriteAll(file, "theirs");
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
             }
         },
         "another user"},
    };
    WriteAll(dir.path() / "target", "elsewhere");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make();
        if (std::string(c.name) == "OtherUser" && ::geteuid() != 0) continue;  // only root can give a file away
        const auto why = ReadOwnFile(file, bytes);
        ASSERT_TRUE(why);
        EXPECT_NE(why->find(c.why), std::string::npos) << *why;
        EXPECT_TRUE(bytes.empty());
    }
}

// The fallback folder when XDG_RUNTIME_DIR is unset must be private: one planted by
// someone else, or a symbolic link in its place, is refused.
// File and socket names come from the display's name. A Wayland socket may be a long
// path, while a local socket's whole path must fit in 108 bytes: long names are cut to a
// hash of the whole and their end, and two of them still differ.
TEST(DisplayFileTagTest, ShortNamesReadAsTheyAreAndLongOnesStayShortAndDistinct) {
    EXPECT_EQ(DisplayFileTag(":0.0"), "_0.0");
    EXPECT_EQ(DisplayFileTag("wayland-wayland-1"), "wayland-wayland-1");
    EXPECT_EQ(DisplayFileTag(""), "none");
    const std::string a = DisplayFileTag("wayland-/tmp/duskvane-test-1235441236/wayland-duskvane-test");
    const std::string b = DisplayFileTag("wayland-/tmp/duskvane-test-9935441236/wayland-duskvane-test");
    EXPECT_LE(a.size(), 40u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.ends_with("wayland-duskvane-test")) << a;
}

TEST(PrivateRuntimeFolderTest, CreatesAPrivateFolderAndRefusesAForeignOne) {
    testing::TempDir dir;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const auto folder = PrivateRuntimeFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir.path() / "duskvane");
    struct stat st = {};
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is closed and emptied of whatever they put there (a
    // link is removed, not what it points to); a symbolic link is not followed.
    WriteAll(*folder / "kept-while-private", "x");
    ASSERT_TRUE(PrivateRuntimeFolder());
    EXPECT_TRUE(std::filesystem::exists(*folder / "kept-while-private"));
    ::chmod(folder->c_str(), 0777);
    WriteAll(dir.path() / "outside", "x");
    std::filesystem::create_symlink(dir.path() / "outside", *folder / "link");
    std::filesystem::create_directories(*folder / "sub" / "deeper");
    ASSERT_EQ(::mkfifo((*folder / "fifo").c_str(), 0666), 0);
    ASSERT_TRUE(PrivateRuntimeFolder());
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(*folder));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "outside"));
    std::filesystem::remove(*folder);
    std::filesystem::create_directory(dir.path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", *folder);
    std::string why;
    EXPECT_FALSE(PrivateRuntimeFolder(&why));
    EXPECT_NE(why.find("not a folder"), std::string::npos) << why;
    // Owned by someone else (root can give it away).
    std::filesystem::remove(*folder);
    std::filesystem::create_directory(*folder);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder->c_str(), 65534, 65534), 0);
        EXPECT_FALSE(PrivateRuntimeFolder(&why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace duskvane
