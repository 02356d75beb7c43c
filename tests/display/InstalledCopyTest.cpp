#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Unprivileged.h"
#include "XServerHarness.h"
#include "ProgramUnderTest.h"

// The real program installed where its user cannot write, run as that user (nobody
// when the suite runs as root) on a real X server: it starts from the shipped
// Brightness.ini, keeps the user's own file under ~/.config/duskvane, and the next
// start reads that file.

namespace duskvane {
namespace {

using xtest::ProgramUnderTest;
using xtest::ReadFile;

using namespace std::chrono_literals;
namespace fs = std::filesystem;



TEST(InstalledCopy, StartsFromTheShippedFileAndKeepsTheUsersOwnSettings) {
    const auto program = ProgramUnderTest();
    if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "the duskvane executable is not built: " << program;
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtc = client.gammaCrtcs().at(0);
    const ChannelRamps startup = xtest::ScaledRamp(crtc.gammaSize, 200, 200, 200);
    client.write(crtc.id, startup);

    // A read-only install folder with the program and a shipped settings file; a home
    // and a runtime folder of the user's own.
    xtest::ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path bin = dir.path() / "bin", home = dir.path() / "home", runtime = dir.path() / "runtime";
    fs::create_directory(bin);
    fs::copy_file(program, bin / "duskvane");
    const std::string shipped = "[BrightnessLevel]\r\nBrightness=64\r\n";
    std::ofstream(bin / "Brightness.ini", std::ios::binary) << shipped;
    fs::permissions(bin / "Brightness.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(home);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    testing::HandToUnprivilegedUser(home);
    testing::HandToUnprivilegedUser(runtime);
    const fs::path usersFile = home / ".config" / "duskvane" / "Brightness.ini";

    const auto start = [&](const std::string& log) {
        xtest::ChildProcess::Launch launch{(bin / "duskvane").string(),
                                           {},
                                           {{"DISPLAY", server->display()},
                                            {"QT_QPA_PLATFORM", "xcb"},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"XDG_CONFIG_HOME", std::nullopt},
                                            {"XDG_STATE_HOME", std::nullopt},
                                            {"HOME", home.string()},
                                            {"XDG_RUNTIME_DIR", runtime.string()}},
                                           dir.path() / log};
        if (testing::RunningAsRoot()) {
            launch.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", launch.program};
            launch.program = "setpriv";
        }
        return std::make_unique<xtest::ChildProcess>(launch);
    };
    const auto runUntilLevel = [&](int level, const std::string& log) {
        const auto run = start(log);
        const ChannelRamps expected = ResampleToSize(BuildLevelRamp(static_cast<std::uint16_t>(level)), crtc.gammaSize);
        ASSERT_TRUE(xtest::PollUntil([&] { return client.read(crtc.id) == expected; }, 30s, 50ms))
            << "level " << level << " never reached the screen:\n"
            << ReadFile(dir.path() / log);
        run->signal(SIGTERM);
        const auto status = run->waitExit(15s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << xtest::DescribeWaitStatus(*status) << "\n" << ReadFile(dir.path() / log);
        EXPECT_EQ(client.read(crtc.id), startup);
    };

    runUntilLevel(64, "first.log");
    if (HasFatalFailure()) return;
    EXPECT_EQ(ReadFile(bin / "Brightness.ini"), shipped) << "the shipped file was written";
    const std::string saved = ReadFile(usersFile);
    EXPECT_EQ(saved.rfind("[BrightnessLevel]\r\nBrightness=64\r\nBrightMin=0\r\n", 0), 0u) << saved;
    struct stat folder {};
    ASSERT_EQ(::stat(usersFile.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, testing::UnprivilegedUser().uid);

    // The next start reads the user's own file, not the shipped one.
    std::string edited = saved;
    edited.replace(edited.find("Brightness=64"), 13, "Brightness=90");
    std::ofstream(usersFile, std::ios::binary | std::ios::trunc) << edited;
    runUntilLevel(90, "second.log");
    EXPECT_NE(ReadFile(usersFile).find("Brightness=90\r\n"), std::string::npos);
}

}  // namespace
}  // namespace duskvane
