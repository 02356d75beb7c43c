// The record of the schedule's last look: what it holds, when a start takes it, and that
// a damaged or foreign one is passed over with one warning and never a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "TempDir.h"
#include "engine/settings/LastLookFile.h"
#include "engine/settings/SettingsLocation.h"

namespace duskvane::testing {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The warnings of the record's logging category while it lives.
class RecordWarnings {
public:
    RecordWarnings() {
        std::lock_guard lock(mutex_);
        current_ = this;
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~RecordWarnings() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex_);
        if (current_ && type == QtWarningMsg && context.category &&
            std::string(context.category) == "duskvane.schedule.record")
            current_->lines_.push_back(text.toStdString());
    }
    static inline std::mutex mutex_;
    static inline RecordWarnings* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

TEST(LastLookCodec, RoundTripsAndRejectsAnythingElse) {
    const LastLook record{"/home/ann/.config/duskvane/Brightness.ini", 0x0123456789abcdefull, 29481234};
    const std::string bytes = EncodeLastLook(record);
    EXPECT_EQ(bytes, "duskvane last look 1\nsettings=/home/ann/.config/duskvane/Brightness.ini\n"
                     "digest=0123456789abcdef\nminute=29481234\n");
    EXPECT_EQ(DecodeLastLook(bytes), record);
    EXPECT_EQ(DecodeLastLook(EncodeLastLook({"/x", 0, -5})), (LastLook{"/x", 0, -5})) << "before 1970";

    const std::string tail = "\ndigest=0123456789abcdef\nminute=29481234\n";
    for (const std::string& damaged : std::vector<std::string>{
             std::string(),
             bytes.substr(0, bytes.size() - 1),                        // the last line cut
             bytes.substr(0, bytes.size() / 2),                        // half of it
             bytes + "minute=1\n",                                     // a line too many
             "duskvane last look 2\nsettings=/x" + tail,               // another format
             "duskvane last look 1\r\nsettings=/x" + tail,             // CRLF
             "duskvane last look 1\nsettings=" + tail,                 // no file
             "duskvane last look 1\nsettings=/x\ndigest=0123456789abcdeg\nminute=1\n",
             "duskvane last look 1\nsettings=/x\ndigest=123456789abcdef\nminute=1\n",
             "duskvane last look 1\nsettings=/x\ndigest=0123456789abcdef\nminute=+1\n",
             "duskvane last look 1\nsettings=/x\ndigest=0123456789abcdef\nminute=1 \n",
             "duskvane last look 1\nsettings=/x\ndigest=0123456789abcdef\nminute=99999999999999999999\n",
             "duskvane last look 1\nminute=1\ndigest=0123456789abcdef\nsettings=/x\n",  // out of order
         }) {
        std::string why;
        EXPECT_EQ(DecodeLastLook(damaged, &why), std::nullopt) << damaged;
        EXPECT_FALSE(why.empty()) << damaged;
    }
}

class LastLookRecord : public ::testing::Test {
protected:
    fs::path settings() const { return dir.path() / "Brightness.ini"; }
    fs::path stateFolder() const { return dir.path() / "state" / "duskvane"; }
    fs::path recordPath() const { return LastLookFile::PathFor(stateFolder(), settings()); }
    LastLookFile record() const { return LastLookFile(recordPath(), settings()); }

    TempDir dir;
};

TEST_F(LastLookRecord, GoesWithTheSettingsTextItWasSavedWith) {
    WriteFile(settings(), "[BrightnessLevel]\r\nBrightness=1\r\n");
    RecordWarnings warnings;
    EXPECT_EQ(record().read(), std::nullopt) << "none yet: a first run";
    ASSERT_TRUE(record().write(29481234));
    EXPECT_EQ(record().read(), 29481234);
    // Private: the folder is made for this user alone, and so is the file.
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(stateFolder().c_str(), &folder), 0);
    ASSERT_EQ(::stat(recordPath().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A later save replaces it whole and leaves nothing else in the folder.
    WriteFile(settings(), "[BrightnessLevel]\r\nBrightness=64\r\n");
    ASSERT_TRUE(record().write(29481300));
    EXPECT_EQ(record().read(), 29481300);
    EXPECT_EQ(std::distance(fs::directory_iterator(stateFolder()), fs::directory_iterator()), 1);
    // Another text in the settings file (a run that crashed after the morning's save, an
    // edit): the look is not that level's.
    WriteFile(settings(), "[BrightnessLevel]\r\nBrightness=1\r\n");
    EXPECT_EQ(record().read(), std::nullopt);
    fs::remove(settings());
    EXPECT_EQ(record().read(), std::nullopt);
    EXPECT_TRUE(warnings.lines().empty()) << "none of these is a fault";
}

TEST_F(LastLookRecord, ADamagedOrForeignRecordIsNoneAfterOneWarning) {
    WriteFile(settings(), "[BrightnessLevel]\r\nBrightness=1\r\n");
    const std::string text = ReadFile(settings());
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"cut short", [&] { WriteFile(recordPath(), EncodeLastLook({settings().string(), SettingsDigest(text), 7}).substr(0, 40)); }},
        {"bytes of something else", [&] { WriteFile(recordPath(), std::string("\x7f" "ELF\x02\x01\x01", 7)); }},
        {"another settings file's", [&] { WriteFile(recordPath(), EncodeLastLook({"/elsewhere/Brightness.ini", SettingsDigest(text), 7})); }},
        {"a folder in its place", [&] { fs::create_directory(recordPath()); }},
        {"a pipe in its place", [&] { ASSERT_EQ(::mkfifo(recordPath().c_str(), 0600), 0); }},
        {"a link in its place", [&] {
             const fs::path real = dir.path() / "real";
             WriteFile(real, EncodeLastLook({fs::weakly_canonical(settings()).string(), SettingsDigest(text), 7}));
             fs::create_symlink(real, recordPath());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(stateFolder());
        fs::create_directories(stateFolder());
        c.plant();
        RecordWarnings warnings;
        EXPECT_EQ(record().read(), std::nullopt);
        EXPECT_EQ(warnings.lines().size(), 1u);
    }
}

TEST_F(LastLookRecord, AWriteThatCannotBeMadeWarnsOnceAndLeavesTheSettingsAlone) {
    WriteFile(settings(), "[BrightnessLevel]\r\nBrightness=1\r\n");
    // A file where the state folder should be: no folder can be made there, not even by root.
    fs::create_directories(stateFolder().parent_path());
    WriteFile(stateFolder(), "in the way");
    LastLookFile blocked = record();
    RecordWarnings warnings;
    EXPECT_FALSE(blocked.write(1));
    EXPECT_FALSE(blocked.write(2));
    EXPECT_EQ(warnings.lines().size(), 1u);
    EXPECT_EQ(ReadFile(settings()), "[BrightnessLevel]\r\nBrightness=1\r\n");
    EXPECT_EQ(ReadFile(stateFolder()), "in the way");
}

TEST_F(LastLookRecord, OneRecordPerSettingsFileWhicheverWayItIsReached) {
    WriteFile(settings(), "x");
    const fs::path link = dir.path() / "bin" / "Brightness.ini";
    fs::create_directories(link.parent_path());
    fs::create_symlink(settings(), link);
    EXPECT_EQ(LastLookFile::PathFor(stateFolder(), link), recordPath());
    EXPECT_EQ(LastLookFile::PathFor(stateFolder(), dir.path() / "bin" / ".." / "Brightness.ini"), recordPath());
    EXPECT_NE(LastLookFile::PathFor(stateFolder(), dir.path() / "other.ini"), recordPath());
    EXPECT_EQ(recordPath().parent_path(), stateFolder());
    EXPECT_EQ(LastLookFile::PathFor({}, settings()), fs::path()) << "no state folder: no record";
}

TEST(ProgramStateFolder, FollowsXdgStateHomeElseTheHomeFolder) {
    EXPECT_EQ(ProgramStateFolder("/state", "/home/ann"), fs::path("/state/duskvane"));
    EXPECT_EQ(ProgramStateFolder("", "/home/ann"), fs::path("/home/ann/.local/state/duskvane"));
    EXPECT_EQ(ProgramStateFolder("relative/state", "/home/ann"), fs::path("/home/ann/.local/state/duskvane"))
        << "a relative XDG_STATE_HOME is ignored, as the base directory rules say";
    EXPECT_EQ(ProgramStateFolder("", ""), fs::path());
    EXPECT_EQ(ProgramStateFolder("", "relative"), fs::path());
}

}  // namespace
}  // namespace duskvane::testing
