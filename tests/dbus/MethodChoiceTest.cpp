// Which display system the program dims through: KDE Plasma named as such, and a method
// forced by --method that cannot work here refused with its reason and status 1.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "BusHarness.h"
#include "tests/display/ProgramRun.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using xtest::ReadFile;

const std::string kSettings = "[BrightnessLevel]\r\nBrightness=64\r\n";

// KWin on the session bus (a stand-in owns its name) in a Wayland session: the window
// says which desktop gives programs no gamma, not only that nothing can be dimmed.
TEST(MethodChoice, KdePlasmaIsNamed) {
    dbustest::PrivateBus session;
    QDBusConnection kwin = session.connect("kwin");
    ASSERT_TRUE(kwin.registerService("org.kde.KWin"));
    xtest::ProgramRun run(kSettings);
    run.start("", {},
              {{"DISPLAY", std::nullopt},
               {"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_SESSION_TYPE", "wayland"},
               {"XDG_CURRENT_DESKTOP", std::nullopt},
               {"DBUS_SESSION_BUS_ADDRESS", session.address()}});
    EXPECT_TRUE(xtest::PollUntil(
        [&] { return run.output().find("KDE Plasma gives programs no gamma control") != std::string::npos; }, 15s))
        << run.output();
    // Backlight first is off: the notice suggests it, naming the setting.
    EXPECT_TRUE(xtest::PollUntil(
        [&] {
            return run.output().find("set BacklightFirst=1 under [HardwareBrightness] in Brightness.ini") !=
                   std::string::npos;
        },
        15s))
        << run.output();
    EXPECT_TRUE(xtest::StopPolitely(run, SIGTERM));
}

struct Forced {
    const char* method;
    xtest::ProgramRun::Env env;
    const char* reason;
};

TEST(MethodChoice, AForcedMethodThatCannotWorkSaysWhyAndExitsOne) {
    dbustest::PrivateBus withoutMutter;
    const Forced cases[] = {
        {"gnome", {{"DBUS_SESSION_BUS_ADDRESS", withoutMutter.address()}}, "org.gnome.Mutter.DisplayConfig"},
        {"wayland", {}, "WAYLAND_DISPLAY is not set"},
        {"randr", {}, "DISPLAY"},
    };
    for (const auto& forced : cases) {
        SCOPED_TRACE(forced.method);
        xtest::ProgramRun run(kSettings);
        auto env = forced.env;
        env["DISPLAY"] = std::nullopt;
        env["QT_QPA_PLATFORM"] = "offscreen";
        auto process = run.launch("", {"--method", forced.method}, env, run.log());
        const auto status = process->waitExit(15s);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << xtest::DescribeWaitStatus(*status);
        const std::string said = run.output();
        EXPECT_NE(said.find(std::string("cannot dim through --method ") + forced.method), std::string::npos) << said;
        EXPECT_NE(said.find(forced.reason), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace duskvane
