// The GNOME backend against real Mutter 43: as the X11 window manager of an Xvfb (where
// its CRTC has a real ramp the test reads back through RandR too), and headless Wayland
// as an unprivileged user (where its virtual monitor has no gamma). Each test starts one
// Mutter; every check that can share it does.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <csignal>
#include <fstream>

#include "BusHarness.h"
#include "EdidBlob.h"
#include "Unprivileged.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/GnomeGammaBackend.h"
#include "engine/gamma/RandrGammaBackend.h"
#include "tests/display/ProgramRun.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using dbustest::MutterSession;
using xtest::ChildProcess;
using xtest::PollUntil;
using xtest::ReadFile;
namespace fs = std::filesystem;

const std::string kDimSettings = "[BrightnessLevel]\r\nBrightness=64\r\n";

ChannelRamps Level(std::uint16_t level) { return ResampleToSize(BuildLevelRamp(level), 256); }

// What Mutter itself says the CRTC holds, asked on a connection of the test's own.
ChannelRamps MutterRamp(QDBusConnection& bus, std::uint32_t crtc) {
    const auto call = [&](const QString& method, const QList<QVariant>& args) {
        auto message = QDBusMessage::createMethodCall("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                                      "org.gnome.Mutter.DisplayConfig", method);
        message.setArguments(args);
        return bus.call(message);
    };
    const QDBusMessage resources = call("GetResources", {});
    const QDBusMessage gamma = call("GetCrtcGamma", {resources.arguments().value(0), crtc});
    if (gamma.arguments().size() != 3) return {};
    const auto channel = [&](int i) {
        const auto list = qdbus_cast<QList<quint16>>(gamma.arguments().at(i));
        return std::vector<std::uint16_t>(list.begin(), list.end());
    };
    return {channel(0), channel(1), channel(2)};
}

std::uint32_t MutterSerial(QDBusConnection& bus) {
    return bus
        .call(QDBusMessage::createMethodCall("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                             "org.gnome.Mutter.DisplayConfig", "GetResources"))
        .arguments()
        .value(0)
        .toUInt();
}

// Mutter passes a ramp on to the X server through its own buffered connection: RandR sees
// it a moment after Mutter's answer.
::testing::AssertionResult ShowsSoon(xtest::XGammaClient& x, std::uint32_t crtc, const ChannelRamps& ramp) {
    if (PollUntil([&] { return x.read(crtc) == ramp; }, 5s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << xtest::DescribeDifference(x.read(crtc), ramp);
}

// Lets QtDBus deliver Mutter's signals and the device read its news until `probe` holds.
template <typename Probe>
bool NewsUntil(GammaDevice& device, Probe&& probe) {
    return PollUntil(
        [&] {
            QCoreApplication::processEvents();
            device.processNotifications();
            return probe();
        },
        10s);
}

class MutterX11 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        mutter = MutterSession::OnX11(server->display());
        x = std::make_unique<xtest::XGammaClient>(server->display());
        const auto crtcs = x->gammaCrtcs();
        ASSERT_EQ(crtcs.size(), 1u);
        crtc = crtcs[0].id;
        ASSERT_EQ(crtcs[0].gammaSize, 256u);
    }
    void xrandr(std::vector<std::string> args) { xtest::RunXrandr(server->display(), std::move(args)); }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<MutterSession> mutter;
    std::unique_ptr<xtest::XGammaClient> x;
    std::uint32_t crtc = 0;
};

TEST_F(MutterX11, BackendSetsMuttersRampFollowsItsSerialAndItsMonitors) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(mutter->bus().address()));
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    qunsetenv("WAYLAND_DISPLAY");
    QDBusConnection probe = mutter->bus().connect("probe");

    std::string why;
    auto backend = GnomeGammaBackend::open(&why);
    ASSERT_TRUE(backend) << why;
    ASSERT_EQ(backend->outputCount(), 1);
    EXPECT_EQ(backend->rampSize(0), 256u);
    EXPECT_EQ(backend->outputKey(0), crtc) << "not the CRTC's own id: a record would not match RandR's";
    EXPECT_EQ(backend->outputName(0), "screen");
    EXPECT_TRUE(backend->outputLit(0));
    EXPECT_EQ(backend->displayId(), CanonicalX11Display(server->display().c_str()));
    EXPECT_EQ(backend->withoutGamma(), "");
    // What Mutter tells of the monitor: the screen has no EDID yet, so nothing but its
    // connector; a DDC/CI monitor could be matched to it by its connector only.
    const auto bare = backend->outputMonitors(0);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].connector, "screen");
    EXPECT_EQ(bare[0].model, "unknown");
    const MonitorIdentity dell{"DP-1", ParseEdid(testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"})),
                               "", "", ""};
    EXPECT_EQ(CompareMonitors(dell, bare[0]), Likeness::Unknown);
    // A monitor with an EDID: Mutter reads it at its next listing (the mode set below).
    x->publishEdid("screen", testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"}));

    // One ramp, seen the same through Mutter and through RandR.
    const ChannelRamps own = xtest::ScaledRamp(256, 200, 180, 160);
    x->write(crtc, own);
    ChannelRamps read;
    ASSERT_TRUE(backend->readRamp(0, read));
    EXPECT_EQ(read, own);
    ASSERT_TRUE(backend->writeRamp(0, Level(64)));
    EXPECT_TRUE(ShowsSoon(*x, crtc, Level(64)));
    EXPECT_EQ(MutterRamp(probe, 0), Level(64));
    EXPECT_FALSE(backend->writeRamp(0, ResampleToSize(BuildLevelRamp(64), 1024))) << "a wrong size Mutter would drop";

    // A mode set gives Mutter a new serial before the backend has read the news: the
    // write is refused as stale, then made with the new serial.
    const std::uint32_t serial = MutterSerial(probe);
    xrandr({"--newmode", "640x480_t", "23.75", "640", "664", "720", "800", "480", "483", "487", "500", "-hsync",
            "+vsync"});
    xrandr({"--addmode", "screen", "640x480_t"});
    xrandr({"--output", "screen", "--mode", "640x480_t"});
    ASSERT_TRUE(PollUntil([&] { return MutterSerial(probe) != serial; }, 10s));
    ASSERT_TRUE(backend->writeRamp(0, Level(40)));
    EXPECT_TRUE(ShowsSoon(*x, crtc, Level(40)));
    // The new listing: Mutter's vendor, product and serial of the EDID, matched to the
    // monitor that DDC/CI finds with the same EDID.
    const auto shown = backend->outputMonitors(0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].make, "DEL");
    EXPECT_EQ(shown[0].model, "DELL U2415");
    EXPECT_EQ(shown[0].serial, "7MT0167B2YNL");
    EXPECT_EQ(OutputsShowing({dell}, *backend), (std::vector<std::optional<std::uint64_t>>{crtc}));

    // The device over it: the monitor switched off and on again (MonitorsChanged each
    // time), its ramp reset while it was dark: back on, it shows the held level again.
    GammaDevice device(std::move(backend));
    device.saveStartupRamps();
    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    // The screen keeps its size (xrandr would shrink it to nothing with no CRTC lit).
    xrandr({"--fb", "800x600", "--output", "screen", "--off"});
    ASSERT_TRUE(NewsUntil(device, [&] { return !device.backend().outputLit(0); }));
    x->write(crtc, xtest::ScaledRamp(256, 256, 256, 256));
    xrandr({"--fb", "800x600", "--output", "screen", "--mode", "800x600"});
    EXPECT_TRUE(NewsUntil(device, [&] { return x->read(crtc) == Level(64); }))
        << xtest::DescribeDifference(x->read(crtc), Level(64));
    EXPECT_TRUE(device.restoreStartupRamps());
    EXPECT_TRUE(ShowsSoon(*x, crtc, Level(40))) << "the ramp the device found at its start";

    // A warm level kept on the screen's calibration (the ramp Mutter gave at the start),
    // and that calibration back exactly after Day. (Here, not in a test of its own: the
    // process has one session bus connection, to this test's bus.)
    RampRecipe warm;
    warm.level = 50;
    warm.white = WhitePointFor(3000);
    warm.keepCalibration = true;
    ASSERT_TRUE(device.setRecipe(warm));
    EXPECT_TRUE(ShowsSoon(*x, crtc, BuildOutputRamp(warm, Level(40), 256)));
    ASSERT_TRUE(device.restoreStartupRamps());
    EXPECT_TRUE(ShowsSoon(*x, crtc, Level(40)));
}

// The real program with --method gnome: the level through Mutter, Day and exit give the
// start-up ramp back exactly; after SIGKILL, Mutter keeps the level, and both the next
// run and --reset put back the ramp from before the crash.
TEST_F(MutterX11, ProgramDimsThroughMutterAndAlwaysGivesTheRampBack) {
    const ChannelRamps own = xtest::ScaledRamp(256, 230, 210, 190);
    x->write(crtc, own);
    QDBusConnection probe = mutter->bus().connect("probe");
    xtest::ProgramRun run(kDimSettings);
    const xtest::ProgramRun::Env env{{"DBUS_SESSION_BUS_ADDRESS", mutter->bus().address()}};
    const std::vector<std::string> gnome = {"--method", "gnome"};
    const auto command = [&](std::vector<std::string> args, const char* name) {
        args.insert(args.end(), gnome.begin(), gnome.end());
        auto process = run.launch(server->display(), args, env, run.folder() / name);
        const auto status = process->waitExit(30s);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    };
    // Started at `level`; true once the screen shows it.
    const auto startDimmed = [&](std::uint16_t level) {
        std::ofstream(run.ini(), std::ios::binary) << "[BrightnessLevel]\r\nBrightness=" << level << "\r\n";
        run.start(server->display(), gnome, env);
        return xtest::WaitForRamps(*x, run, {{crtc, Level(level)}});
    };
    const auto crash = [&] {
        run.process().signal(SIGKILL);
        ASSERT_TRUE(run.process().waitExit(10s));
    };

    ASSERT_TRUE(startDimmed(64));
    EXPECT_EQ(MutterRamp(probe, 0), Level(64));
    // "Day", asked of the running copy by --reset.
    EXPECT_EQ(command({"--reset"}, "day.log"), 0) << ReadFile(run.folder() / "day.log");
    EXPECT_TRUE(ShowsSoon(*x, crtc, own));
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_TRUE(ShowsSoon(*x, crtc, own));

    ASSERT_TRUE(startDimmed(64));
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_TRUE(ShowsSoon(*x, crtc, own)) << "exit";
    EXPECT_NE(ReadFile(run.ini()).find("Brightness=64\r\n"), std::string::npos) << "settings not written";

    ASSERT_TRUE(startDimmed(64));
    crash();
    ASSERT_TRUE(ShowsSoon(*x, crtc, Level(64))) << "Mutter keeps a ramp after its client is gone";
    ASSERT_TRUE(startDimmed(100));
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_TRUE(ShowsSoon(*x, crtc, own)) << "the run after the crash put back the ramp from before it";

    ASSERT_TRUE(startDimmed(64));
    crash();
    EXPECT_EQ(command({"--reset"}, "reset.log"), 0) << ReadFile(run.folder() / "reset.log");
    EXPECT_TRUE(ShowsSoon(*x, crtc, own)) << ReadFile(run.folder() / "reset.log");
    EXPECT_NE(ReadFile(run.folder() / "reset.log").find("put back the start-up ramps"), std::string::npos);
}

// Mutter gone from an X11 session (its window manager crashed): a level it can no longer
// take is refused to the command that asked for it, and the exit gives the X server's CRTC
// its start-up ramp back through RandR, since the X server keeps what Mutter last wrote.
TEST_F(MutterX11, WithMutterGoneALevelIsRefusedAndTheExitUndimsThroughTheXServer) {
    if (!fs::exists(xtest::ProgramUnderTest())) GTEST_SKIP() << "the program is not built";
    const ChannelRamps own = xtest::ScaledRamp(256, 230, 210, 190);
    x->write(crtc, own);
    xtest::ProgramRun run("[BrightnessLevel]\r\nBrightness=65\r\n");
    const xtest::ProgramRun::Env env{{"DBUS_SESSION_BUS_ADDRESS", mutter->bus().address()}};
    run.start(server->display(), {"--method", "gnome"}, env);
    ASSERT_TRUE(xtest::WaitForRamps(*x, run, {{crtc, Level(65)}}));
    mutter->kill();

    const auto log = run.folder() / "level.log";
    const auto level = run.launch(server->display(), {"--level", "75"}, env, log);
    const auto status = level->waitExit(15s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << ReadFile(log);
    EXPECT_EQ(WEXITSTATUS(*status), 1) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("refused"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Mutter"), std::string::npos) << "the reason: " << ReadFile(log);
    EXPECT_EQ(x->read(crtc), Level(65));

    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_EQ(x->read(crtc), own) << xtest::DescribeDifference(x->read(crtc), own) << "\n" << run.output();
    EXPECT_EQ(run.output().find("--reset"), std::string::npos) << "nothing was left dim:\n" << run.output();
}

// Headless Mutter as an unprivileged user, as in a fresh GNOME Wayland session without
// gamma: GNOME is chosen, the monitor is named, the window is a native Wayland one, and
// SIGTERM ends the program cleanly with its settings written.
TEST(MutterHeadless, ChoosesGnomeNamesTheMonitorWithoutGammaAndRunsAsAWaylandWindow) {
    if (!fs::exists(xtest::ProgramUnderTest())) GTEST_SKIP() << "the program is not built";
    auto mutter = MutterSession::Headless();
    const fs::path exe = mutter->home() / "duskvane";
    fs::copy_file(xtest::ProgramUnderTest(), exe);
    testing::HandToUnprivilegedUser(exe);
    const fs::path log = mutter->home().parent_path() / "duskvane.log";
    // As a person starts it in that session; libwayland lists the program's requests.
    ChildProcess program(xtest::AsUnprivilegedUser({exe.string()},
                                          {{"DBUS_SESSION_BUS_ADDRESS", mutter->bus().address()},
                                           {"XDG_RUNTIME_DIR", mutter->runtime().string()},
                                           {"HOME", mutter->home().string()},
                                           {"WAYLAND_DISPLAY", "wayland-0"},
                                           {"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_CURRENT_DESKTOP", "GNOME"},
                                           {"WAYLAND_DEBUG", "client"},
                                           {"DISPLAY", std::nullopt},
                                           {"QT_QPA_PLATFORM", std::nullopt}},
                                          log));
    const bool titled = PollUntil(
        [&] {
            return ReadFile(log).find("set_title(\"Brightness volume - 128\")") != std::string::npos ||
                   !program.running();
        },
        40s, 200ms);
    const std::string said = ReadFile(log);
    ASSERT_TRUE(titled && program.running()) << "no main window; the program said:\n"
                                             << said.substr(said.size() > 6000 ? said.size() - 6000 : 0)
                                             << "\nMutter said:\n"
                                             << mutter->log();
    EXPECT_NE(said.find("xdg_toplevel"), std::string::npos) << "not an xdg-shell window";
    EXPECT_NE(said.find("GNOME's Mutter gives monitor Meta-0"), std::string::npos)
        << "the monitor without gamma is not named";

    program.signal(SIGTERM);
    const auto status = program.waitExit(15s);
    ASSERT_TRUE(status) << "still running 15 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << xtest::DescribeWaitStatus(*status);
    EXPECT_NE(ReadFile(mutter->home() / "Brightness.ini").find("Brightness=128\r\n"), std::string::npos);
}

}  // namespace
}  // namespace duskvane
