#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <csignal>
#include <fstream>
#include <sstream>

#include "TestCompositor.h"
#include "engine/gamma/WaylandGammaBackend.h"
#include "tests/display/XServerHarness.h"
#include "tests/display/ProgramUnderTest.h"

// The real program as a native Wayland client of a real wlroots compositor: sway in
// headless mode. Sway will not run as root, so the compositor and the program run as an
// unprivileged user (nobody) with a runtime folder of their own. Headless outputs have
// no gamma: the program must say so, keep running, and show its window with its title.

namespace duskvane {
namespace {

using xtest::ProgramUnderTest;
using xtest::ReadFile;

using namespace std::chrono_literals;
using xtest::ChildProcess;
namespace fs = std::filesystem;

constexpr const char* kUser = "nobody";
constexpr const char* kGroup = "nogroup";



// Root drops to the unprivileged user; anyone else runs the command as themselves.
bool RunningAsRoot() { return ::geteuid() == 0; }
constexpr auto AsUser = xtest::AsUnprivilegedUser;

struct WindowNode {
    std::string name, shell, appId;
    qint64 pid = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

void CollectWindows(const QJsonObject& node, std::vector<WindowNode>& out) {
    if (node.contains("pid")) {
        const QJsonObject rect = node.value("rect").toObject();
        out.push_back({node.value("name").toString().toStdString(), node.value("shell").toString().toStdString(),
                       node.value("app_id").toString().toStdString(), node.value("pid").toInteger(),
                       rect.value("x").toInt(), rect.value("y").toInt(), rect.value("width").toInt(),
                       rect.value("height").toInt()});
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(list).toArray()) CollectWindows(child.toObject(), out);
}

class SwaySession {
public:
    SwaySession() {
        const passwd* user = RunningAsRoot() ? getpwnam(kUser) : getpwuid(::geteuid());
        if (!user) throw std::runtime_error(std::string("no user ") + kUser);
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        for (const auto& sub : {runtime(), home()}) {
            fs::create_directory(sub);
            if (::chown(sub.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown " + sub.string());
        }
        fs::permissions(runtime(), fs::perms::owner_all);
        // No bar, no Xwayland: only what the test looks at.
        std::ofstream(dir_.path() / "sway.config") << "xwayland disable\n";
        sway_ = std::make_unique<ChildProcess>(AsUser({"sway", "-c", (dir_.path() / "sway.config").string()},
                                                      {{"XDG_RUNTIME_DIR", runtime().string()},
                                                       {"HOME", home().string()},
                                                       {"WLR_BACKENDS", "headless"},
                                                       {"WLR_RENDERER", "pixman"},
                                                       {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                       {"DISPLAY", std::nullopt},
                                                       {"WAYLAND_DISPLAY", std::nullopt},
                                                       {"SWAYSOCK", std::nullopt}},
                                                      dir_.path() / "sway.log"));
        const bool up = wltest::WaitUntil(
            [&] {
                if (!fs::exists(runtime() / "wayland-1")) return false;
                for (const auto& entry : fs::directory_iterator(runtime()))
                    if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc_ = entry.path();
                return !ipc_.empty();
            },
            15s);
        if (!up) throw std::runtime_error("sway did not start:\n" + log());
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path home() const { return dir_.path() / "home"; }
    std::string log() const { return ReadFile(dir_.path() / "sway.log"); }
    std::map<std::string, std::optional<std::string>> clientEnv() const {
        return {{"XDG_RUNTIME_DIR", runtime().string()},
                {"WAYLAND_DISPLAY", "wayland-1"},
                {"HOME", home().string()},
                {"DISPLAY", std::nullopt}};
    }

    std::vector<WindowNode> windows() {
        const fs::path out = dir_.path() / "tree.json";
        ChildProcess swaymsg(AsUser({"swaymsg", "-r", "-t", "get_tree"}, {{"SWAYSOCK", ipc_.string()}}, out));
        const auto status = swaymsg.waitExit(10s);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            throw std::runtime_error("swaymsg failed: " + ReadFile(out));
        std::vector<WindowNode> found;
        CollectWindows(QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(out))).object(), found);
        return found;
    }

private:
    xtest::ScratchDir dir_;
    fs::path ipc_;
    std::unique_ptr<ChildProcess> sway_;
};

TEST(Sway, RunsAsANativeClientAndSaysThatHeadlessOutputsCannotBeDimmed) {
    if (!fs::exists(ProgramUnderTest())) GTEST_SKIP() << "the program is not built";
    SwaySession sway;
    const passwd* user = RunningAsRoot() ? getpwnam(kUser) : getpwuid(::geteuid());
    ASSERT_TRUE(user);
    const fs::path exe = sway.home() / "duskvane";
    fs::copy_file(ProgramUnderTest(), exe);
    ASSERT_EQ(::chown(exe.c_str(), user->pw_uid, user->pw_gid), 0);
    const fs::path log = sway.runtime().parent_path() / "duskvane.log";
    // As a person starts it from sway: nothing tells Qt which platform to use.
    auto env = sway.clientEnv();
    env["QT_QPA_PLATFORM"] = std::nullopt;
    env["XDG_SESSION_TYPE"] = std::nullopt;
    ChildProcess program(AsUser({exe.string()}, env, log));

    // The splash first, then the main window with the level in its title.
    std::vector<std::string> earlier;
    std::optional<WindowNode> main;
    wltest::WaitUntil(
        [&] {
            for (const auto& w : sway.windows()) {
                if (w.pid != program.pid()) continue;
                if (w.name == "Brightness volume - 128") main = w;
                else if (std::find(earlier.begin(), earlier.end(), w.name) == earlier.end()) earlier.push_back(w.name);
            }
            return main.has_value() || !program.running();
        },
        40s);
    ASSERT_TRUE(main) << "the main window never appeared in sway's tree; the program said:\n"
                      << ReadFile(log) << "\nsway said:\n"
                      << sway.log();
    EXPECT_EQ(main->shell, "xdg_shell") << "not a native Wayland window";
    EXPECT_FALSE(earlier.empty()) << "no splash window before the main one";
    EXPECT_GE(main->width, 415);

    const std::string said = ReadFile(log);
    EXPECT_NE(said.find("HEADLESS-1"), std::string::npos) << "the refused output is not named:\n" << said;
    EXPECT_NE(said.find("cannot change the screen's brightness"), std::string::npos) << said;

    program.signal(SIGTERM);
    const auto status = program.waitExit(15s);
    ASSERT_TRUE(status) << "still running 15 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << xtest::DescribeWaitStatus(*status) << "\n"
                                                                 << ReadFile(log);
    EXPECT_NE(ReadFile(sway.home() / "Brightness.ini").find("Brightness=128\r\n"), std::string::npos);
}

// What a real wlroots compositor tells of the monitor on each output: a headless output
// has the make and model "headless", and a description without a serial.
TEST(Sway, EachOutputTellsItsMonitorAsWlrootsDescribesIt) {
    SwaySession sway;
    std::string why;
    auto backend = WaylandGammaBackend::open((sway.runtime() / "wayland-1").c_str(), &why);
    ASSERT_TRUE(backend) << why;
    ASSERT_GE(backend->outputCount(), 1);
    const auto monitors = backend->outputMonitors(0);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].connector, "HEADLESS-1");
    EXPECT_EQ(monitors[0].make, "headless");
    EXPECT_EQ(monitors[0].model, "headless");
    EXPECT_EQ(monitors[0].serial, "");
    EXPECT_EQ(monitors[0].label(), "headless headless (HEADLESS-1)");
}

}  // namespace
}  // namespace duskvane
