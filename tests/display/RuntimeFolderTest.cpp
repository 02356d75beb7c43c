// A runtime folder that was open to other users, with what they may have planted in it:
// a record of someone else's ramps, a squatter holding the lock and answering on the
// socket, a FIFO in the record's place. The program closes and empties the folder and
// runs as if none of it were there. And a /tmp folder taken by someone else gives way to
// one under the user's cache folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "UserProgram.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::ProgramRun;

const std::string kLevel60 = "[BrightnessLevel]\r\nBrightness=60\r\nBrightMin=0\r\n[BrightnessAuto]\r\nHandAuto=0\r\n";
constexpr uid_t kNobody = 65534;

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Another user's process holding `lock` and answering "ok" on `socketPath`, as a running
// copy would. Killed when the test ends.
class Squatter {
public:
    Squatter(const std::filesystem::path& lock, const std::filesystem::path& socketPath) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(3);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(4);
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 8) != 0)
                ::_exit(5);
            ::chmod(socketPath.c_str(), 0777);
            if (::write(ready[1], "r", 1) != 1) ::_exit(6);
            for (;;) {
                const int client = ::accept(server, nullptr, nullptr);
                if (client < 0) continue;
                char buffer[64];
                if (::read(client, buffer, sizeof buffer) >= 0 && ::write(client, "ok 1\n", 5) < 0) {
                }
                ::close(client);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ready_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A pid that no process has now.
std::int64_t EndedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

enum class Planted { Record, LockAndSocket, Fifo };

class OpenRuntimeFolder : public ::testing::TestWithParam<Planted> {};

TEST_P(OpenRuntimeFolder, NothingPlantedThereIsUsed) {
    if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    ASSERT_EQ(::geteuid(), 0u) << "planting files as another user needs root";
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtc = client.gammaCrtcs().at(0);
    auto level = [&](int l) { return ResampleToSize(BuildLevelRamp(l), crtc.gammaSize); };
    client.write(crtc.id, level(128));

    ProgramRun run(kLevel60);
    const auto folder = run.runtime() / "duskvane";
    // Others can reach our folder in it, and it stands open.
    std::filesystem::permissions(run.runtime(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const std::string tag = DisplayFileTag(server->display() + ".0");
    const auto record = folder / ("ramps-" + tag + ".rec");
    std::unique_ptr<Squatter> squatter;
    switch (GetParam()) {
        case Planted::Record: {
            // "Before me the screen was at level 20, and it shows my neutral ramp now."
            RampRecord planted{server->display() + ".0", EndedPid(), 0, {{crtc.id, level(20), {level(128)}}}};
            std::ofstream(record, std::ios::binary) << EncodeRampRecord(planted);
            ASSERT_EQ(::chown(record.c_str(), kNobody, kNobody), 0);
            break;
        }
        case Planted::LockAndSocket:
            squatter = std::make_unique<Squatter>(folder / ("instance-" + tag + ".lock"),
                                                  folder / ("instance-" + tag + ".sock"));
            ASSERT_TRUE(squatter->ready());
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(record.c_str(), 0666), 0);
            ASSERT_EQ(::chown(record.c_str(), kNobody, kNobody), 0);
            break;
    }

    run.start(server->display());
    ASSERT_TRUE(xtest::WaitForRamps(client, run, {{crtc.id, level(60)}}));
    struct stat st = {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Our own record now, a plain file of ours, whatever was there before.
    EXPECT_EQ(std::filesystem::symlink_status(record).type(), std::filesystem::file_type::regular);
    EXPECT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_EQ(client.read(crtc.id), level(128)) << "the screen's own ramp, not the planted one";
}

INSTANTIATE_TEST_SUITE_P(Planted, OpenRuntimeFolder,
                         ::testing::Values(Planted::Record, Planted::LockAndSocket, Planted::Fifo),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Planted::Record: return "ARecord";
                                 case Planted::LockAndSocket: return "ASquatterOnLockAndSocket";
                                 default: return "AFifoAsTheRecord";
                             }
                         });

TEST(TakenTmpFolder, ARunWithoutRuntimeDirUsesTheCacheFolder) {
    if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    ASSERT_EQ(::geteuid(), 0u) << "a folder of another user needs root to make";
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient client(server->display());
    const auto crtc = client.gammaCrtcs().at(0);
    auto level = [&](int l) { return ResampleToSize(BuildLevelRamp(l), crtc.gammaSize); };
    client.write(crtc.id, level(128));

    xtest::UserProgram user(54324, kLevel60);
    // Someone else took the name in /tmp first.
    const std::filesystem::path taken = "/tmp/duskvane-54324";
    std::filesystem::remove_all(taken);
    std::filesystem::create_directory(taken);
    ASSERT_EQ(::chown(taken.c_str(), kNobody, kNobody), 0);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{taken};

    const xtest::ProgramRun::Env env{{"XDG_RUNTIME_DIR", std::nullopt}};
    auto first = user.launch(server->display(), {}, user.log(), env);
    ASSERT_TRUE(xtest::PollUntil([&] { return client.read(crtc.id) == level(60); }, 30s, 50ms)) << user.output();
    const auto cache = user.home() / ".cache" / "duskvane" / "runtime";
    struct stat st = {};
    ASSERT_EQ(::lstat(cache.c_str(), &st), 0) << user.output();
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, user.uid());
    EXPECT_TRUE(std::filesystem::exists(cache / ("ramps-" + DisplayFileTag(server->display() + ".0") + ".rec")));

    // The guard works there: a second start finds the first and leaves at once.
    const auto secondLog = user.folder() / "second.log";
    auto second = user.launch(server->display(), {}, secondLog, env);
    EXPECT_TRUE(ExitedWith(second->waitExit(15s), 0)) << xtest::ReadFile(secondLog);

    first->signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(first->waitExit(15s), 0)) << user.output();
    EXPECT_EQ(client.read(crtc.id), level(128));
}

}  // namespace
}  // namespace duskvane
