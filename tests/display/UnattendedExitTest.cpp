// Ends where nobody is at the screen, and starts that cannot go on: a refused save at
// SIGTERM is one line and status 1 with the ramp back, never a box that holds the
// process; a screen the server lacks and a user without a home are one line each.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <fcntl.h>

#include "UserProgram.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::ProgramRun;

const std::string kLevel60 = "[BrightnessLevel]\r\nBrightness=60\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=0\r\n";

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A small memory file system of its own, unmounted (lazily) at the end.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, std::uintmax_t bytes) : at_(at) {
        std::filesystem::create_directory(at);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Writes until the disk refuses another byte.
    void fill() const {
        const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());
        crtc = client->gammaCrtcs().at(0);
        client->write(crtc.id, Level(128));
    }
    ChannelRamps Level(int level) const { return ResampleToSize(BuildLevelRamp(level), crtc.gammaSize); }

    // Started at level 60; `spoil` makes the settings file unwritable; then SIGTERM.
    void RefusedSaveAtSigterm(const std::filesystem::path& programFolder, const std::function<void()>& spoil) {
        const auto exe = programFolder / "duskvane";
        std::filesystem::copy_file(xtest::ProgramUnderTest(), exe);
        std::ofstream(programFolder / "Brightness.ini", std::ios::binary) << kLevel60;
        xtest::ScratchDir runtime;
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
        const auto log = runtime.path() / "duskvane.log";
        xtest::ChildProcess run({exe.string(),
                                 {},
                                 {{"DISPLAY", server->display()},
                                  {"QT_QPA_PLATFORM", "xcb"},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"XDG_SESSION_TYPE", "x11"},
                                  {"XDG_RUNTIME_DIR", runtime.path().string()}},
                                 log});
        ASSERT_TRUE(xtest::PollUntil([&] { return client->read(crtc.id) == Level(60); }, 30s, 50ms))
            << xtest::ReadFile(log);
        spoil();
        run.signal(SIGTERM);
        const auto status = run.waitExit(10s);
        EXPECT_TRUE(ExitedWith(status, 1)) << (status ? xtest::DescribeWaitStatus(*status) : "still runs 10 s later")
                                           << "\n" << xtest::ReadFile(log);
        const auto lines = xtest::OutputLines(xtest::ReadFile(log));
        ASSERT_EQ(lines.size(), 1u) << xtest::ReadFile(log);
        EXPECT_EQ(lines[0], "duskvane: Unable to write to " + (programFolder / "Brightness.ini").string() + ".");
        EXPECT_EQ(client->read(crtc.id), Level(128));
    }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
    xtest::CrtcInfo crtc;
};

TEST_F(Unattended, AFolderInPlaceOfTheSettingsFileAtSigterm) {
    xtest::ScratchDir folder;
    RefusedSaveAtSigterm(folder.path(), [&] {
        std::filesystem::remove(folder.path() / "Brightness.ini");
        std::filesystem::create_directory(folder.path() / "Brightness.ini");
    });
}

TEST_F(Unattended, AFullDiskAtSigterm) {
    ASSERT_EQ(::geteuid(), 0u) << "a disk of its own needs root to mount";
    xtest::ScratchDir folder;
    const SmallDisk disk(folder.path() / "disk", std::filesystem::file_size(xtest::ProgramUnderTest()) + (256 << 10));
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs";
    // The file lacks most keys, so the save has something to write.
    RefusedSaveAtSigterm(folder.path() / "disk", [&] { disk.fill(); });
}

TEST_F(Unattended, AScreenTheServerLacksIsOneLine) {
    ProgramRun run(kLevel60);
    const std::string display = server->display() + ".5";
    run.start(display);
    const auto status = run.process().waitExit(15s);
    EXPECT_TRUE(ExitedWith(status, 1)) << (status ? xtest::DescribeWaitStatus(*status) : "still runs");
    const auto lines = xtest::OutputLines(run.output());
    ASSERT_EQ(lines.size(), 1u) << run.output();
    EXPECT_NE(lines[0].find("has no screen 5"), std::string::npos) << lines[0];
    EXPECT_EQ(client->read(crtc.id), Level(128));
}

TEST_F(Unattended, NoHomeAndNoPasswdEntryIsOneLine) {
    ASSERT_EQ(::geteuid(), 0u) << "a user without a passwd entry needs root to become";
    // The program's folder is not the user's, so the settings would go under its home.
    xtest::UserProgram user(54323, kLevel60);
    ASSERT_EQ(::chown(user.folder().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(user.ini().c_str(), 0, 0), 0);
    auto run = user.launch(server->display(), {}, user.log(), {{"HOME", std::nullopt}});
    const auto status = run->waitExit(15s);
    EXPECT_TRUE(ExitedWith(status, 1)) << (status ? xtest::DescribeWaitStatus(*status) : "still runs");
    const auto lines = xtest::OutputLines(user.output());
    ASSERT_EQ(lines.size(), 1u) << user.output();
    EXPECT_NE(lines[0].find("HOME is not set"), std::string::npos) << lines[0];
    EXPECT_EQ(client->read(crtc.id), Level(128));
}

}  // namespace
}  // namespace duskvane
