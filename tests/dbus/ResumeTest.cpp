// Waking from sleep: logind's PrepareForSleep(false) on a private system bus, sent by a
// stand-in of the test's own; the level written again at once on a real X server whose
// own copy of the ramp still shows the level while the screen lost it.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnectionInterface>
#include <csignal>
#include <QtDBus/QDBusMessage>
#include <map>

#include "BusHarness.h"
#include "FakeSysfs.h"
#include "tests/display/ProgramRun.h"
#include "app/session/ResumeWatch.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/RandrGammaBackend.h"

namespace duskvane {
namespace {

using namespace std::chrono_literals;

// RandR whose read-back reports what was last written: the X server's copy of the ramp,
// which a resume leaves untouched while the hardware's table was reset. The test resets
// the server's ramp itself, behind this backend's back.
class StaleServerCopy final : public GammaBackend {
public:
    explicit StaleServerCopy(std::unique_ptr<GammaBackend> inner) : inner_(std::move(inner)) {}
    std::string name() const override { return inner_->name(); }
    int outputCount() const override { return inner_->outputCount(); }
    std::string outputName(int output) const override { return inner_->outputName(output); }
    std::size_t rampSize(int output) const override { return inner_->rampSize(output); }
    bool readRamp(int output, ChannelRamps& out) override {
        const auto it = written_.find(inner_->outputKey(output));
        if (it == written_.end()) return inner_->readRamp(output, out);
        out = it->second;
        return true;
    }
    bool writeRamp(int output, const ChannelRamps& ramp) override {
        ++writes;
        if (!inner_->writeRamp(output, ramp)) return false;
        written_[inner_->outputKey(output)] = ramp;
        return true;
    }
    std::uint64_t outputKey(int output) const override { return inner_->outputKey(output); }
    bool outputLit(int output) const override { return inner_->outputLit(output); }

    int writes = 0;

private:
    std::unique_ptr<GammaBackend> inner_;
    std::map<std::uint64_t, ChannelRamps> written_;
};

void SendPrepareForSleep(QDBusConnection& logind, bool goingToSleep) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    signal << goingToSleep;
    ASSERT_TRUE(logind.send(signal));
}

TEST(Resume, LogindsWakeSignalPutsTheHeldLevelBackAtOnce) {
    std::string error;
    auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    dbustest::PrivateBus system;
    // As the program finds the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(system.address()));
    QDBusConnection logind = system.connect("logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    xtest::XGammaClient x(server->display());
    const std::uint32_t crtc = x.gammaCrtcs().at(0).id;
    auto randr = RandrGammaBackend::open(server->display().c_str(), &error);
    ASSERT_TRUE(randr) << error;
    auto stale = std::make_unique<StaleServerCopy>(std::move(randr));
    StaleServerCopy& backend = *stale;
    GammaDevice device(std::move(stale));
    device.saveStartupRamps();
    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    const ChannelRamps level = ResampleToSize(BuildLevelRamp(64), 256);

    ResumeWatch watch;
    ASSERT_TRUE(watch.listening());
    int resumes = 0;
    QObject::connect(&watch, &ResumeWatch::resumed, [&] {
        ++resumes;
        device.rewriteHeldLevel();
    });

    const ChannelRamps reset = xtest::ScaledRamp(256, 256, 256, 256);
    x.write(crtc, reset);
    EXPECT_EQ(device.repair(), 0) << "the read-back cannot see this reset";
    const int writes = backend.writes;
    SendPrepareForSleep(logind, true);
    SendPrepareForSleep(logind, false);
    EXPECT_TRUE(xtest::PollUntil(
        [&] {
            QCoreApplication::processEvents();
            return x.read(crtc) == level;
        },
        5s))
        << xtest::DescribeDifference(x.read(crtc), level);
    EXPECT_EQ(resumes, 1) << "going to sleep is not a resume";
    EXPECT_EQ(backend.writes, writes + 1);

    // A sleep signal from anyone but logind is not logind's.
    QDBusConnection impostor = system.connect("impostor");
    x.write(crtc, reset);
    SendPrepareForSleep(impostor, false);
    SendPrepareForSleep(logind, true);  // delivered after the impostor's
    xtest::PollUntil([] { QCoreApplication::processEvents(); return false; }, 300ms);
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(x.read(crtc), reset);
}

// The running program: each wake-up signal brings the level back at once, well before its
// read-back would (three rounds, so a check that happens to fall in one cannot pass for it).
TEST(Resume, TheProgramSetsItsLevelAgainWhenLogindSaysTheSystemWoke) {
    if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    std::string error;
    auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    dbustest::PrivateBus system;
    QDBusConnection logind = system.connect("logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    xtest::XGammaClient x(server->display());
    const std::uint32_t crtc = x.gammaCrtcs().at(0).id;
    const ChannelRamps level = ResampleToSize(BuildLevelRamp(64), 256);
    const ChannelRamps reset = xtest::ScaledRamp(256, 256, 256, 256);

    xtest::ProgramRun run("[BrightnessLevel]\r\nBrightness=64\r\n");
    run.start(server->display(), {}, {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
    ASSERT_TRUE(xtest::WaitForRamps(x, run, {{crtc, level}}));
    // The program listens once its window exists: its connection shows on the bus.
    const auto names = [&] {
        return logind.interface()->registeredServiceNames().value().filter(QStringLiteral(":")).size();
    };
    ASSERT_TRUE(xtest::PollUntil([&] { return names() >= 2; }, 10s)) << "the program never joined the system bus";

    for (int round = 0; round < 3; ++round) {
        x.write(crtc, reset);
        // Said again until heard: the program's match rule may trail its joining the bus.
        EXPECT_TRUE(xtest::PollUntil(
            [&] {
                SendPrepareForSleep(logind, false);
                return x.read(crtc) == level;
            },
            1s, 100ms))
            << "round " << round << "\n" << run.output();
    }
    EXPECT_TRUE(xtest::StopPolitely(run, SIGTERM));
}

// Backlight first: the firmware may reset the backlight while the computer sleeps; the
// wake-up signal has the program write its value again at once, and the exit still gives
// the start-up value back.
TEST(Resume, TheBacklightGetsTheProgramsValueAgainWhenLogindSaysTheSystemWoke) {
    if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    std::string error;
    auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    dbustest::PrivateBus system;
    QDBusConnection logind = system.connect("logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    testing::FakeSysfs sysfs;
    sysfs.add({"intel_backlight", "raw", 1000, 600, "enabled"});
    xtest::ScratchDir noBus;
    const xtest::ProgramRun::Env env{{"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (noBus.path() / "bus").string()},
                                     {"DUSKVANE_SYSFS", sysfs.root().string()}};
    xtest::XGammaClient x(server->display());
    const std::uint32_t crtc = x.gammaCrtcs().at(0).id;

    xtest::ProgramRun run("[BrightnessLevel]\r\nBrightness=64\r\n[HardwareBrightness]\r\nBacklightFirst=1\r\n");
    run.start(server->display(), {}, env);
    // Level 64: three quarters of 600 on the backlight, neutral colours.
    ASSERT_TRUE(xtest::WaitForRamps(x, run, {{crtc, ResampleToSize(NeutralRamp(), 256)}}));
    ASSERT_TRUE(xtest::PollUntil([&] { return sysfs.brightness("intel_backlight") == 450; }, 10s)) << run.output();
    const auto names = [&] {
        return logind.interface()->registeredServiceNames().value().filter(QStringLiteral(":")).size();
    };
    ASSERT_TRUE(xtest::PollUntil([&] { return names() >= 2; }, 10s)) << "the program never joined the system bus";

    sysfs.setBrightness("intel_backlight", 1000);  // the firmware's own value after the wake
    EXPECT_TRUE(xtest::PollUntil(
        [&] {
            SendPrepareForSleep(logind, false);
            return sysfs.brightness("intel_backlight") == 450;
        },
        1s, 100ms))
        << run.output();
    EXPECT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 600);
}

TEST(Resume, NoSystemBusIsNoError) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
    ResumeWatch watch(none);
    EXPECT_FALSE(watch.listening());
}

}  // namespace
}  // namespace duskvane
