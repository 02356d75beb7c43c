#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "EngineRig.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "engine/settings/SettingsLocation.h"

// Where an installed copy keeps its settings. Every case runs as an unprivileged user:
// root may write any folder, which is exactly what these rules are about.

namespace duskvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An install folder (where the executable is) and a home folder, both the
// unprivileged user's, so a case can take rights away from it.
class SettingsLocation : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(install());
        fs::create_directory(home());
        for (const auto& p : {dir.path(), install(), home()}) HandToUnprivilegedUser(p);
    }
    fs::path install() const { return dir.path() / "bin"; }
    fs::path home() const { return dir.path() / "home"; }
    fs::path beside() const { return install() / "Brightness.ini"; }
    fs::path usersFile() const { return home() / ".config" / "duskvane" / "Brightness.ini"; }
    SettingsEnvironment env() const { return {"", home().string()}; }

    TempDir dir;
};

struct LocationCase {
    const char* name;
    bool folderWritable;
    const char* besideFile;  // nullptr: none; "rw" or "ro"
    bool expectBeside;
};
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class SettingsLocationRule : public SettingsLocation, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(SettingsLocationRule, BesideTheExecutableWhereverThisUserCanWriteItElseTheUsersOwn) {
    const auto& c = GetParam();
    EXPECT_TRUE(RunAsUnprivilegedUser([&] {
        if (c.besideFile) {
            WriteFile(beside(), "[BrightnessLevel]\r\nBrightness=64\r\n");
            if (std::string(c.besideFile) == "ro")
                fs::permissions(beside(), fs::perms::owner_read | fs::perms::others_read, fs::perm_options::replace);
        }
        if (!c.folderWritable) fs::permissions(install(), kReadOnlyFolder, fs::perm_options::replace);

        const SettingsFiles files = LocateSettings(install(), env());
        if (c.expectBeside) {
            EXPECT_EQ(files.file, beside());
            EXPECT_TRUE(files.startingValues.empty());
            EXPECT_FALSE(files.createFolder);
        } else {
            EXPECT_EQ(files.file, usersFile());
            EXPECT_EQ(files.startingValues, beside());
            EXPECT_TRUE(files.createFolder);
        }
        fs::permissions(install(), fs::perms::owner_all, fs::perm_options::add);
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocationRule,
    ::testing::Values(LocationCase{"WritableFolderNoFile", true, nullptr, true},
                      LocationCase{"WritableFolderReadOnlyFile", true, "ro", true},
                      LocationCase{"ReadOnlyFolderWritableFile", false, "rw", true},
                      LocationCase{"ReadOnlyFolderReadOnlyFile", false, "ro", false},
                      LocationCase{"ReadOnlyFolderNoFile", false, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserConfigFolder, XdgConfigHomeCountsOnlyWhenAbsolute) {
    EXPECT_EQ(UserConfigFolder({"/cfg", "/home/a"}), fs::path("/cfg"));
    EXPECT_EQ(UserConfigFolder({"", "/home/a"}), fs::path("/home/a/.config"));
    EXPECT_EQ(UserConfigFolder({"relative/cfg", "/home/a"}), fs::path("/home/a/.config"));
}

// An installed copy in a read-only folder with a shipped Brightness.ini: the first run
// starts from the shipped values and writes the user's own file (the values in the
// usual format, in a private folder); the shipped file is never written; the next run reads the user's file.
TEST_F(SettingsLocation, AnInstalledCopyStartsFromTheShippedFileAndKeepsTheUsersOwn) {
    const std::string shipped = "; shipped\r\n[BrightnessLevel]\r\nBrightness=100\r\nBrightMin=20\r\n";
    EXPECT_TRUE(RunAsUnprivilegedUser([&] {
        WriteFile(beside(), shipped);
        // As a package installs it: nothing there this user may write.
        fs::permissions(beside(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        fs::permissions(install(), kReadOnlyFolder, fs::perm_options::replace);
        const SettingsFiles files = LocateSettings(install(), env());
        {
            EngineRig rig(12, 0, 0, {}, EngineRig::Tick::Scheduled, files);
            rig.create();
            EXPECT_EQ(rig.BrightVol.progress(), 100);
            EXPECT_EQ(rig.Min_B.progress(), 20);
            rig.engine.MinBrightClick();  // level 21
            rig.engine.FormDestroy();
            EXPECT_TRUE(rig.shell.errors.empty()) << rig.shell.errors.front();
        }
        EXPECT_EQ(ReadFile(beside()), shipped);
        EXPECT_EQ(ReadFile(usersFile()),
                  "[BrightnessLevel]\r\nBrightness=21\r\nBrightMin=20\r\n"
                  "[TimeDownBrightness]\r\nDownHour=21\r\nDownMinute=30\r\nDownTimeH=21\r\nDownTimeM=30\r\n"
                  "[TimeUpBrightness]\r\nUpHour=6\r\nUpMinute=30\r\nUpTimeH=06\r\nUpTimeM=30\r\n"
                  "[BrightnessAuto]\r\nHandAuto=0\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(usersFile().parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The next start: the user's own file wins over the shipped one.
        EngineRig again(12, 0, 0, {}, EngineRig::Tick::Scheduled, LocateSettings(install(), env()));
        again.create();
        EXPECT_EQ(again.BrightVol.progress(), 21);
        fs::permissions(install(), fs::perms::owner_all, fs::perm_options::add);
    }));
}

// Nowhere to write: the one error box names the file that was tried, and the screen
// still gets its start-up ramp back.
TEST_F(SettingsLocation, ARefusedFirstSaveNamesTheUsersFile) {
    EXPECT_TRUE(RunAsUnprivilegedUser([&] {
        fs::permissions(install(), kReadOnlyFolder, fs::perm_options::replace);
        fs::permissions(home(), kReadOnlyFolder, fs::perm_options::replace);
        EngineRig rig(12, 0, 0, {}, EngineRig::Tick::Scheduled, LocateSettings(install(), env()));
        rig.create();
        rig.engine.ApplyLevel(10);
        rig.engine.FormDestroy();
        ASSERT_EQ(rig.shell.errors.size(), 1u);
        EXPECT_EQ(rig.shell.errors[0], "Unable to write to " + usersFile().string() + ".");
        EXPECT_EQ(rig.screen().red[1], 256);
        fs::permissions(install(), fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(home(), fs::perms::owner_all, fs::perm_options::add);
    }));
}

}  // namespace
}  // namespace duskvane::testing
