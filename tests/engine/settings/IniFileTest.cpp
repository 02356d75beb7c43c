#include "engine/Errors.h"
#include "engine/settings/IniFile.h"
#include "TempDir.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duskvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class IniFileTest : public ::testing::Test {
protected:
    fs::path file() const { return dir_.path() / "Brightness.ini"; }

    static void writeRaw(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }
    void writeRaw(const std::string& bytes) const { writeRaw(file(), bytes); }

    static std::string readRaw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string readRaw() const { return readRaw(file()); }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
        return names;
    }

    // The program's whole save sequence, in its order.
    static void saveAll(IniFile& ini, std::int32_t level, std::int32_t downHour, const std::string& downTimeH,
                        bool automatic) {
        ini.writeInteger("BrightnessLevel", "Brightness", level);
        ini.writeInteger("BrightnessLevel", "BrightMin", 0);
        ini.writeInteger("TimeDownBrightness", "DownHour", downHour);
        ini.writeInteger("TimeDownBrightness", "DownMinute", 30);
        ini.writeString("TimeDownBrightness", "DownTimeH", downTimeH);
        ini.writeString("TimeDownBrightness", "DownTimeM", "30");
        ini.writeInteger("TimeUpBrightness", "UpHour", 6);
        ini.writeInteger("TimeUpBrightness", "UpMinute", 30);
        ini.writeString("TimeUpBrightness", "UpTimeH", "06");
        ini.writeString("TimeUpBrightness", "UpTimeM", "30");
        ini.writeBool("BrightnessAuto", "HandAuto", automatic);
        ini.updateFile();
    }

    testing::TempDir dir_;
};

// --- Value forms -------------------------------------------------------------

TEST(ParseIniIntegerTest, ValueForms) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"128", 128},
        {"0", 0},
        {"-5", -5},
        {"+5", 5},
        {"-0", 0},
        {"007", 7},
        {"  64", 64},
        {"\t-64", -64},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$80", 128},
        {"x80", 128},
        {"X80", 128},
        {"0x80", 128},
        {"0X80", 128},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$000000000080", 128},
        {"$100000000", std::nullopt},
        {"-$10", -16},
        {"+0x10", 16},
        {"-$FFFFFFFF", 1},
        {"-$80000000", INT32_MIN},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$8G", std::nullopt},
        {"$ 80", std::nullopt},
        {"0x-5", std::nullopt},
        {"00x80", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"--5", std::nullopt},
        {"- 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"yes", std::nullopt},
        {"1\0"s "2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(ParseIniInteger(c.text), c.expected);
    }
}

TEST_F(IniFileTest, IntegersReadWithBlanksAroundValueAndFallBackToTheirDefault) {
    writeRaw("[BrightnessLevel]\r\n"
             "  Brightness = 64 \t\r\n"
             "BrightMin=\t0x10\r\n"
             "Bad=12abc\r\n"
             "Empty=\r\n"
             "Huge=4294967296\r\n");
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 64);
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "BrightMin", 0), 16);
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Bad", -7), -7);
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Empty", -7), -7);
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Huge", -7), -7);
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Missing", -7), -7);
    EXPECT_EQ(ini.readInteger("NoSuchSection", "Brightness", -7), -7);
}

TEST_F(IniFileTest, MissingFileGivesEveryDefaultAndCreatesNothing) {
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
    EXPECT_EQ(ini.readString("TimeUpBrightness", "UpTimeH", "06"), "06");
    EXPECT_TRUE(ini.readBool("BrightnessAuto", "HandAuto", true));
    ini.updateFile();
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(IniFileTest, BooleansAreIntegersWithUnreadableMeaningFalse) {
    struct Case {
        std::string value;
        bool expected;
    };
    const Case cases[] = {{"1", true}, {"0", false}, {"2", true},  {"-1", true},
                          {"$0", false}, {"yes", false}, {"", false}, {"true", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("HandAuto=" + c.value);
        writeRaw("[BrightnessAuto]\r\nHandAuto=" + c.value + "\r\n");
        IniFile ini(file());
        // A present but unreadable value is false even when the caller's default is true.
        EXPECT_EQ(ini.readBool("BrightnessAuto", "HandAuto", true), c.expected);
    }
    writeRaw("[BrightnessAuto]\r\n");
    IniFile missing(file());
    EXPECT_TRUE(missing.readBool("BrightnessAuto", "HandAuto", true));
    EXPECT_FALSE(missing.readBool("BrightnessAuto", "HandAuto", false));
}

TEST_F(IniFileTest, TextsAreTrimmedAndAPresentEmptyValueIsNotTheDefault) {
    writeRaw("[TimeDownBrightness]\r\n"
             "DownTimeH=7\r\n"
             "DownTimeM=\r\n"
             "  Label =  two words \t\n"
             "LfOnly=21\n"
             "LastLine=30\r");
    IniFile ini(file());
    EXPECT_EQ(ini.readString("TimeDownBrightness", "DownTimeH", "21"), "7");
    EXPECT_EQ(ini.readString("TimeDownBrightness", "DownTimeM", "30"), "");
    EXPECT_EQ(ini.readString("TimeDownBrightness", "Label", ""), "two words");
    EXPECT_EQ(ini.readString("TimeDownBrightness", "LfOnly", ""), "21");
    // A CR at the very end is a line end, not part of the value.
    EXPECT_EQ(ini.readString("TimeDownBrightness", "LastLine", ""), "30");
    EXPECT_EQ(ini.readInteger("TimeDownBrightness", "LastLine", 0), 30);
    EXPECT_EQ(ini.readString("TimeDownBrightness", "Missing", "def"), "def");
}

TEST_F(IniFileTest, LongTextsAreCutWhenReadButWrittenWhole) {
    const std::string limit(IniFile::kMaxTextLength, 'a');
    const std::string longer = std::string(IniFile::kMaxTextLength, 'b') + "tail";
    {
        IniFile ini(file());
        ini.writeString("S", "AtLimit", limit);
        ini.writeString("S", "Longer", longer);
        ini.updateFile();
    }
    EXPECT_EQ(readRaw(), "[S]\r\nAtLimit=" + limit + "\r\nLonger=" + longer + "\r\n");
    IniFile ini(file());
    EXPECT_EQ(ini.readString("S", "AtLimit", ""), limit);
    EXPECT_EQ(ini.readString("S", "Longer", ""), longer.substr(0, IniFile::kMaxTextLength));
}

// --- Names ---------------------------------------------------------------------

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseOrSurroundingBlanks) {
    const std::string before = "[brightnesslevel]\n"
                               "\tBRIGHTNESS=64\n"
                               "[ TimeDownBrightness\t]\n"
                               "downhour = 22\n";
    writeRaw(before);
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 64);
    EXPECT_EQ(ini.readInteger("TIMEDOWNBRIGHTNESS", "DownHour", 21), 22);

    // Writing under other spellings rewrites the lines that are there instead of adding new ones.
    ini.writeInteger("BrightnessLevel", "Brightness", 100);
    ini.writeInteger("TimeDownBrightness", "DownHour", 23);
    ini.updateFile();
    EXPECT_EQ(readRaw(), "[brightnesslevel]\n"
                         "Brightness=100\n"
                         "[ TimeDownBrightness\t]\n"
                         "DownHour=23\n");
}

TEST_F(IniFileTest, FirstOfDuplicateSectionsAndKeysCountsForReadingAndWriting) {
    writeRaw("[A]\r\n"
             "k=1\r\n"
             "K=2\r\n"
             "[a]\r\n"
             "k=3\r\n"
             "j=4\r\n");
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("A", "k", 0), 1);
    // j lives only in the second [a], which nothing sees.
    EXPECT_EQ(ini.readInteger("A", "j", 0), 0);

    ini.writeInteger("A", "k", 9);
    ini.writeInteger("A", "j", 5);
    ini.updateFile();
    EXPECT_EQ(readRaw(), "[A]\r\n"
                         "k=9\r\n"
                         "K=2\r\n"
                         "j=5\r\n"
                         "[a]\r\n"
                         "k=3\r\n"
                         "j=4\r\n");
}

TEST_F(IniFileTest, ASectionsKeysAreListedOnceInFileOrderFromItsFirstSection) {
    writeRaw("x=0\r\n"
             "[A]\r\n"
             "k=1\r\n"
             "; note=1\r\n"
             " Long Name = 2 \r\n"
             "K=2\r\n"
             "=3\r\n"
             "[a]\r\n"
             "j=4\r\n");
    IniFile ini(file());
    EXPECT_EQ(ini.keys("a"), (std::vector<std::string>{"k", "Long Name"}));
    EXPECT_TRUE(ini.keys("B").empty());
}

TEST_F(IniFileTest, KeysBeforeAnySectionBelongToNone) {
    writeRaw("Brightness=5\r\n[BrightnessLevel]\r\n");
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
    ini.writeInteger("BrightnessLevel", "Brightness", 64);
    ini.updateFile();
    EXPECT_EQ(readRaw(), "Brightness=5\r\n[BrightnessLevel]\r\nBrightness=64\r\n");
}

// --- Update in place -------------------------------------------------------------

TEST_F(IniFileTest, ExistingKeyIsRewrittenWhereItStandsAndEverythingElseStaysByteForByte) {
    writeRaw("; written by hand\n"
             "\n"
             "[Other]\n"
             "Keep=me \n"
             "# hash comment\n"
             "[BrightnessLevel]\n"
             "Brightness=64\n"
             "BrightMin=3\r\n"
             "   stray text without equals\n"
             "[Tail]\r\n"
             "x=1");
    IniFile ini(file());
    ini.writeInteger("BrightnessLevel", "Brightness", -5);
    ini.writeInteger("BrightnessLevel", "BrightMin", 3);
    ini.updateFile();
    EXPECT_EQ(readRaw(), "; written by hand\n"
                         "\n"
                         "[Other]\n"
                         "Keep=me \n"
                         "# hash comment\n"
                         "[BrightnessLevel]\n"
                         "Brightness=-5\n"
                         "BrightMin=3\r\n"
                         "   stray text without equals\n"
                         "[Tail]\r\n"
                         "x=1");
}

TEST_F(IniFileTest, MissingKeyGoesAfterTheLastKeyOfItsSection) {
    writeRaw("[BrightnessLevel]\n"
             "Brightness=64\n"
             "\n"
             "; about the times\n"
             "[TimeDownBrightness]\n"
             "\n"
             "[BrightnessAuto]\n"
             "HandAuto=1");
    IniFile ini(file());
    ini.writeInteger("BrightnessLevel", "BrightMin", 2);
    ini.writeInteger("TimeDownBrightness", "DownHour", 22);
    // The last line has no line end: the new key must not run into it.
    ini.writeString("BrightnessAuto", "Note", "x");
    ini.updateFile();
    EXPECT_EQ(readRaw(), "[BrightnessLevel]\n"
                         "Brightness=64\n"
                         "BrightMin=2\r\n"
                         "\n"
                         "; about the times\n"
                         "[TimeDownBrightness]\n"
                         "DownHour=22\r\n"
                         "\n"
                         "[BrightnessAuto]\n"
                         "HandAuto=1\r\n"
                         "Note=x\r\n");
}

TEST_F(IniFileTest, MissingSectionGoesAtTheEndAfterALineEnd) {
    struct Case {
        std::string before;
        std::string joined;  // what the old text becomes before the new section
    };
    const Case cases[] = {
        {"[Other]\nk=v\n", "[Other]\nk=v\n"},
        {"[Other]\nk=v", "[Other]\nk=v\r\n"},
        {"; only a comment", "; only a comment\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("before: \"" + c.before + "\"");
        writeRaw(c.before);
        IniFile ini(file());
        ini.writeBool("BrightnessAuto", "HandAuto", true);
        ini.updateFile();
        EXPECT_EQ(readRaw(), c.joined + "[BrightnessAuto]\r\nHandAuto=1\r\n");
    }
}

TEST_F(IniFileTest, SaveSequenceFromScratchWritesTheKnownFileAndRewritesItUnchanged) {
    const std::string expected = "[BrightnessLevel]\r\n"
                                 "Brightness=128\r\n"
                                 "BrightMin=0\r\n"
                                 "[TimeDownBrightness]\r\n"
                                 "DownHour=21\r\n"
                                 "DownMinute=30\r\n"
                                 "DownTimeH=21\r\n"
                                 "DownTimeM=30\r\n"
                                 "[TimeUpBrightness]\r\n"
                                 "UpHour=6\r\n"
                                 "UpMinute=30\r\n"
                                 "UpTimeH=06\r\n"
                                 "UpTimeM=30\r\n"
                                 "[BrightnessAuto]\r\n"
                                 "HandAuto=0\r\n";
    {
        IniFile ini(file());
        saveAll(ini, 128, 21, "21", false);
    }
    EXPECT_EQ(readRaw(), expected);
    {
        IniFile ini(file());
        saveAll(ini, 128, 21, "21", false);
    }
    EXPECT_EQ(readRaw(), expected);

    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 0), 128);
    EXPECT_EQ(ini.readString("TimeUpBrightness", "UpTimeH", ""), "06");
    EXPECT_FALSE(ini.readBool("BrightnessAuto", "HandAuto", true));
}

TEST_F(IniFileTest, DamagedInputReadsDefaultsAndSavingKeepsTheLinesItDoesNotOwn) {
    const std::string megabyte(1 << 20, 'z');
    const std::string junk = "\x01\xff\xfe\x80 garbage\0 bytes\r\n"s  // binary bytes and a NUL
                             "[BrightnessLevel\r\n"                     // no ']': not a header
                             "Brightness=64\r\n"                        // so this belongs to no section
                             "[" + megabyte + "\n"                      // a 1 MB line, no ']' either
                             "[TimeDownBrightness]\n"
                             "Down\0Hour=5\n"s                          // NUL inside a name
                             "DownMinute=4\0"s "5\n"                    // NUL inside a value
                             "DownTimeM=" + std::string(1 << 20, '9') + "\n";
    writeRaw(junk);
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
    EXPECT_EQ(ini.readInteger("TimeDownBrightness", "DownHour", 21), 21);
    EXPECT_EQ(ini.readInteger("TimeDownBrightness", "DownMinute", 30), 30);
    EXPECT_EQ(ini.readInteger("TimeDownBrightness", "DownTimeM", 30), 30);
    EXPECT_EQ(ini.readString("TimeDownBrightness", "DownTimeM", ""), std::string(IniFile::kMaxTextLength, '9'));

    saveAll(ini, 128, 21, "21", false);
    const std::string expected = "\x01\xff\xfe\x80 garbage\0 bytes\r\n"s
                                 "[BrightnessLevel\r\n"
                                 "Brightness=64\r\n"
                                 "[" + megabyte + "\n"
                                 "[TimeDownBrightness]\n"
                                 "Down\0Hour=5\n"s
                                 "DownMinute=30\n"
                                 "DownTimeM=30\n"
                                 "DownHour=21\r\n"
                                 "DownTimeH=21\r\n"
                                 "[BrightnessLevel]\r\n"
                                 "Brightness=128\r\n"
                                 "BrightMin=0\r\n"
                                 "[TimeUpBrightness]\r\n"
                                 "UpHour=6\r\n"
                                 "UpMinute=30\r\n"
                                 "UpTimeH=06\r\n"
                                 "UpTimeM=30\r\n"
                                 "[BrightnessAuto]\r\n"
                                 "HandAuto=0\r\n";
    EXPECT_TRUE(readRaw() == expected) << "file differs from the expected text";
}

// --- When the disk is touched ----------------------------------------------------

TEST_F(IniFileTest, NothingIsReadBeforeAValueIsAskedFor) {
    IniFile ini(file());
    writeRaw("[BrightnessLevel]\r\nBrightness=77\r\n");
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 77);
}

TEST_F(IniFileTest, WritesReachTheDiskOnlyInUpdateFileAndTouchNothingElse) {
    writeRaw("[BrightnessLevel]\r\nBrightness=64\r\n");
    writeRaw(dir_.path() / "neighbour.txt", "hello");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    IniFile ini(file());
    ini.writeInteger("BrightnessLevel", "Brightness", 100);
    EXPECT_EQ(readRaw(), "[BrightnessLevel]\r\nBrightness=64\r\n");
    ini.updateFile();
    EXPECT_EQ(readRaw(), "[BrightnessLevel]\r\nBrightness=100\r\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"Brightness.ini", "neighbour.txt"}));
    EXPECT_EQ(readRaw(dir_.path() / "neighbour.txt"), "hello");
    EXPECT_EQ(fs::status(file()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Nothing written since: the file is left alone even if someone else changed it.
    writeRaw("changed elsewhere");
    ini.updateFile();
    EXPECT_EQ(readRaw(), "changed elsewhere");
}

#ifndef _WIN32
TEST_F(IniFileTest, ASettingsFileReachedThroughALinkIsUpdatedAndTheLinkKept) {
    const fs::path real = dir_.path() / "real.ini";
    writeRaw(real, "[BrightnessLevel]\r\nBrightness=64\r\n");
    fs::create_symlink(real, file());
    IniFile ini(file());
    ini.writeInteger("BrightnessLevel", "Brightness", 90);
    ini.updateFile();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(readRaw(real), "[BrightnessLevel]\r\nBrightness=90\r\n");
}

TEST_F(IniFileTest, ALinkToAFileNotMadeYetGetsThatFileAndStaysALink) {
    fs::create_directory(dir_.path() / "elsewhere");
    fs::create_symlink(fs::path("elsewhere") / "real.ini", file());
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
    ini.writeInteger("BrightnessLevel", "Brightness", 90);
    ini.updateFile();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(readRaw(dir_.path() / "elsewhere" / "real.ini"), "[BrightnessLevel]\r\nBrightness=90\r\n");
}
#endif

#ifndef _WIN32
// --- Refused writes --------------------------------------------------------------

// Each way the write can be refused, set up in a folder that already holds the old file.
// The tests run as an unprivileged user: root is stopped by no read-only mode.
struct Refusal {
    const char* name;
    std::function<void(const fs::path& folder, fs::path& target)> setUp;
};

constexpr auto kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec;

const Refusal kRefusals[] = {
    {"FileReadOnly",
     [](const fs::path&, fs::path& target) { fs::permissions(target, fs::perms::owner_read, fs::perm_options::replace); }},
    {"FileAndFolderReadOnly",
     [](const fs::path& folder, fs::path& target) {
         fs::permissions(target, fs::perms::owner_read, fs::perm_options::replace);
         fs::permissions(folder, kReadOnlyFolder, fs::perm_options::replace);
     }},
    {"NewFileInAReadOnlyFolder",
     [](const fs::path& folder, fs::path& target) {
         target = folder / "New.ini";
         fs::permissions(folder, kReadOnlyFolder, fs::perm_options::replace);
     }},
    {"FolderMissing", [](const fs::path& folder, fs::path& target) { target = folder / "gone" / "Brightness.ini"; }},
    {"FolderInPlaceOfTheFile",
     [](const fs::path& folder, fs::path& target) {
         target = folder / "Taken.ini";
         fs::create_directory(target);
     }},
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

// A temporary folder the unprivileged user owns.
class UnprivilegedIniFileTest : public IniFileTest {
protected:
    void SetUp() override { testing::HandToUnprivilegedUser(dir_.path()); }
    // Gives back what a case took away, so the folder can be cleaned up.
    void restorePermissions() const {
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_regular_file(file()))
            fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
};

class IniFileRefusalTest : public UnprivilegedIniFileTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(IniFileRefusalTest, ThrowsWithTheFullPathAndLeavesTheOldFileAndFolderAsTheyWere) {
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        const std::string oldText = "[BrightnessLevel]\r\nBrightness=64\r\n; keep me\r\n";
        writeRaw(oldText);
        fs::path target = file();
        GetParam().setUp(dir_.path(), target);
        const auto before = listing();
        const auto targetType = fs::symlink_status(target).type();

        IniFile ini(target);
        ini.writeInteger("BrightnessLevel", "Brightness", 100);
        try {
            ini.updateFile();
            ADD_FAILURE() << "updateFile() did not throw";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + fs::absolute(target).string());
        }
        restorePermissions();
        EXPECT_EQ(readRaw(), oldText);
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(fs::symlink_status(target).type(), targetType);
    }));
}

INSTANTIATE_TEST_SUITE_P(Ways, IniFileRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Saving in place and keeping the file's owner -----------------------------------

struct FileIdentity {
    ino_t inode;
    nlink_t links;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

FileIdentity IdentityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

const std::string kOldSettings = "; mine\r\n[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=3\r\n";

// Where the file cannot be replaced through its folder, it is rewritten where it is:
// same file, same other names, the new text whole.
struct InPlaceCase {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& file)> setUp;
    std::string newLevel;  // a longer and a shorter text than the old one
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

const InPlaceCase kInPlaceCases[] = {
    {"WritableFileInAReadOnlyFolderGrows",
     [](const fs::path& folder, const fs::path&) { fs::permissions(folder, kReadOnlyFolder, fs::perm_options::replace); },
     std::string(300, '1')},
    {"WritableFileInAReadOnlyFolderShrinks",
     [](const fs::path& folder, const fs::path&) { fs::permissions(folder, kReadOnlyFolder, fs::perm_options::replace); },
     ""},
    {"HardLinkedFile", [](const fs::path& folder, const fs::path& file) { fs::create_hard_link(file, folder / "link.ini"); },
     "100"},
};

class IniFileInPlaceTest : public UnprivilegedIniFileTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(IniFileInPlaceTest, TheSameFileGetsTheNewTextAndNothingElseChanges) {
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        writeRaw(kOldSettings);
        GetParam().setUp(dir_.path(), file());
        const FileIdentity before = IdentityOf(file());
        const auto names = listing();

        IniFile ini(file());
        ini.writeString("BrightnessLevel", "Brightness", GetParam().newLevel);
        EXPECT_NO_THROW(ini.updateFile());
        restorePermissions();

        const std::string expected = "; mine\r\n[BrightnessLevel]\r\nBrightness=" + GetParam().newLevel +
                                     "\r\nBrightMin=3\r\n";
        EXPECT_EQ(readRaw(), expected);
        EXPECT_EQ(IdentityOf(file()).inode, before.inode);
        EXPECT_EQ(IdentityOf(file()).links, before.links);
        EXPECT_EQ(listing(), names);
        if (fs::exists(dir_.path() / "link.ini")) {
            EXPECT_EQ(readRaw(dir_.path() / "link.ini"), expected);
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Ways, IniFileInPlaceTest, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The in-place write runs out of room halfway (file size limit): the old text stays
// whole, byte for byte, and a later save that can write gets everything in.
TEST_F(UnprivilegedIniFileTest, AnInPlaceWriteThatFailsHalfwayLosesNothingOfTheFile) {
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        writeRaw(kOldSettings);
        fs::permissions(dir_.path(), kReadOnlyFolder, fs::perm_options::replace);
        IniFile ini(file());
        ini.writeString("BrightnessLevel", "Note", std::string(4096, 'n'));

        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlim_t saved = limit.rlim_cur;
        limit.rlim_cur = 1000;  // past the old text, short of the new one
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_THROW(ini.updateFile(), EIniFileException);
        EXPECT_EQ(readRaw(), kOldSettings);
        limit.rlim_cur = saved;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

        ini.updateFile();
        restorePermissions();
        EXPECT_EQ(readRaw(), kOldSettings + "Note=" + std::string(4096, 'n') + "\r\n");
    }));
}

// Another user's file that this user may write, in this user's folder: replacing it
// would make it ours, so it is rewritten in place and stays theirs.
TEST_F(UnprivilegedIniFileTest, AFileOfAnotherOwnerIsUpdatedInPlaceAndKeepsItsOwner) {
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "only root can make a file of another owner here";
    writeRaw(kOldSettings);
    fs::permissions(file(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                    fs::perm_options::replace);
    const FileIdentity before = IdentityOf(file());
    ASSERT_EQ(before.uid, 0u);
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        IniFile ini(file());
        ini.writeInteger("BrightnessLevel", "Brightness", 90);
        EXPECT_NO_THROW(ini.updateFile());
    }));
    const FileIdentity after = IdentityOf(file());
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.uid, 0u);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(readRaw(), "; mine\r\n[BrightnessLevel]\r\nBrightness=90\r\nBrightMin=3\r\n");
}

// Root saving a user's file (a user running the program with sudo): the replaced file
// is still the user's, with its group and mode, setgid bit included.
TEST_F(UnprivilegedIniFileTest, RootSavingAUsersFileLeavesItTheUsers) {
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "the case is about a root run";
    const mode_t mode = 02640;
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        writeRaw(kOldSettings);
        ASSERT_EQ(::chmod(file().c_str(), mode), 0);
    }));
    const FileIdentity before = IdentityOf(file());
    ASSERT_EQ(before.mode, mode);

    IniFile ini(file());
    ini.writeInteger("BrightnessLevel", "Brightness", 90);
    ini.updateFile();

    const FileIdentity after = IdentityOf(file());
    EXPECT_EQ(after.uid, testing::UnprivilegedUser().uid);
    EXPECT_EQ(after.gid, testing::UnprivilegedUser().gid);
    EXPECT_EQ(after.mode, mode);
    EXPECT_EQ(readRaw(), "; mine\r\n[BrightnessLevel]\r\nBrightness=90\r\nBrightMin=3\r\n");
    EXPECT_EQ(listing(), std::set<std::string>{"Brightness.ini"});
    // And the user can still write it.
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] { EXPECT_EQ(::access(file().c_str(), W_OK), 0); }));
}

#endif

TEST_F(IniFileTest, NothingWrittenMeansNothingToRefuse) {
    IniFile ini(dir_.path() / "gone" / "Brightness.ini");
    EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
    EXPECT_NO_THROW(ini.updateFile());
}

#ifndef _WIN32
// The write of the new text fails halfway (file size limit), so the temporary file
// already exists when things go wrong. This one works for root too.
TEST_F(IniFileTest, AWriteThatFailsHalfwayRemovesItsTemporaryFile) {
    const std::string oldText = "[BrightnessLevel]\r\nBrightness=64\r\n";
    writeRaw(oldText);
    const auto before = listing();

    IniFile ini(file());
    ini.writeString("BrightnessLevel", "Note", std::string(4096, 'n'));

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<std::string> message;
    try {
        ini.updateFile();
    } catch (const EIniFileException& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(message.has_value()) << "updateFile() did not throw";
    EXPECT_EQ(*message, "Unable to write to " + file().string());
    EXPECT_EQ(readRaw(), oldText);
    EXPECT_EQ(listing(), before);

    // The changes are still pending: a later attempt that can write succeeds.
    ini.updateFile();
    EXPECT_EQ(ini.readString("BrightnessLevel", "Note", ""), std::string(IniFile::kMaxTextLength, 'n'));
    EXPECT_EQ(readRaw(), oldText + "Note=" + std::string(4096, 'n') + "\r\n");
}

TEST_F(UnprivilegedIniFileTest, AFileThatCannotBeReadGivesDefaultsAndIsNotReplaced) {
    EXPECT_TRUE(testing::RunAsUnprivilegedUser([&] {
        const std::string oldText = "[BrightnessLevel]\r\nBrightness=64\r\n";
        writeRaw(oldText);
        fs::permissions(file(), fs::perms::owner_write, fs::perm_options::replace);
        IniFile ini(file());
        EXPECT_EQ(ini.readInteger("BrightnessLevel", "Brightness", 128), 128);
        ini.writeInteger("BrightnessLevel", "BrightMin", 1);
        EXPECT_THROW(ini.updateFile(), EIniFileException);
        restorePermissions();
        EXPECT_EQ(readRaw(), oldText);
    }));
}
#endif

}  // namespace
}  // namespace duskvane
