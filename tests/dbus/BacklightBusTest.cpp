// The backlight's writers on D-Bus: GNOME's power service, KDE Plasma 6 and 5 on a
// private session bus, logind on a private system bus, each a stand-in written here that
// records what it was asked; and the order they are tried in, down to the sysfs file.
#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>

#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "BusHarness.h"
#include "FakeSysfs.h"
#include "engine/backlight/BacklightChoice.h"
#include "engine/ddc/MonitorChoice.h"
#include "tests/display/ProgramRun.h"

namespace duskvane {
namespace {

// What a stand-in was asked, read by the test while the stand-in's thread runs.
template <typename Call>
class CallLog {
public:
    void add(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class GnomePowerScreen : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SettingsDaemon.Power.Screen")
    Q_PROPERTY(int Brightness READ brightness WRITE setBrightness)
public:
    int brightness() const { return value; }
    void setBrightness(int percent) {
        value = percent;
        sets.add(percent);
    }
    std::atomic<int> value{60};
    CallLog<int> sets;
};

class PlasmaBrightness : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ScreenBrightness")
    Q_PROPERTY(QStringList DisplaysDBusNames READ names)
public:
    QStringList names() const { return {QStringLiteral("display0"), QStringLiteral("display1")}; }
};

class PlasmaDisplay : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ScreenBrightness.Display")
    Q_PROPERTY(QString Label READ label)
    Q_PROPERTY(bool IsInternal READ isInternal)
    Q_PROPERTY(int Brightness READ brightness)
    Q_PROPERTY(int MaxBrightness READ maxBrightness)
public:
    QString label() const { return labelText; }
    bool isInternal() const { return internal; }
    int brightness() const { return value; }
    int maxBrightness() const { return max; }
    QString labelText;
    bool internal = false;
    std::atomic<int> value{0};
    int max = 100;
    CallLog<std::pair<int, uint>> sets;
public Q_SLOTS:
    void SetBrightness(int brightness, uint flags) {
        value = brightness;
        sets.add({brightness, flags});
    }
};

class Plasma5Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.Solid.PowerManagement.Actions.BrightnessControl")
public:
    std::atomic<int> value{2000};
    CallLog<std::pair<std::string, int>> sets;
public Q_SLOTS:
    int brightness() { return value; }
    int brightnessMax() { return 4882; }
    void setBrightness(int v) { sets.add({"setBrightness", v}); }
    void setBrightnessSilent(int v) {
        value = v;
        sets.add({"setBrightnessSilent", v});
    }
};

// logind's session object: refuses a session in the background as logind does, and
// otherwise writes the sysfs file as logind's worker would.
class LogindSession : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    explicit LogindSession(testing::FakeSysfs& sysfs) : sysfs_(sysfs) {}
    std::atomic<bool> foreground{true};
    std::atomic<int> delayMs{0};
    CallLog<std::tuple<std::string, std::string, uint>> calls;
public Q_SLOTS:
    void SetBrightness(const QString& subsystem, const QString& name, uint value) {
        if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(int(delayMs)));
        calls.add({subsystem.toStdString(), name.toStdString(), value});
        if (!foreground) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NotYourDevice"),
                           QStringLiteral("Session is not in foreground, refusing."));
            return;
        }
        sysfs_.setBrightness(name.toStdString(), value);
    }

private:
    testing::FakeSysfs& sysfs_;
};

// The stand-ins answer from a thread of their own: the writers' calls block the test's.
class StandIns {
public:
    StandIns() { thread_.start(); }
    ~StandIns() {
        thread_.quit();
        thread_.wait();
    }
    template <typename T, typename... Args>
    T* publish(QDBusConnection& bus, const QString& path, Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        object->moveToThread(&thread_);
        EXPECT_TRUE(bus.registerObject(path, object.get(),
                                       QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots));
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }

private:
    QThread thread_;
    std::vector<std::unique_ptr<QObject>> objects_;  // deleted once the thread has stopped
};

class BacklightBusTest : public ::testing::Test {
protected:
    BacklightBusTest() { sysfs.add({"intel_backlight", "raw", 1000, 700, "enabled"}); }

    GnomePowerScreen* gnome() {
        EXPECT_TRUE(desktop.registerService(QStringLiteral("org.gnome.SettingsDaemon.Power")));
        return standIns.publish<GnomePowerScreen>(desktop, QStringLiteral("/org/gnome/SettingsDaemon/Power"));
    }
    LogindSession* logind() {
        EXPECT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        return standIns.publish<LogindSession>(logindBus, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                               sysfs);
    }
    BacklightChoice choose() { return ChooseBacklightWriters(program, programSystem, sysfs.root()); }

    testing::FakeSysfs sysfs;
    dbustest::PrivateBus session, system;
    QDBusConnection desktop = session.connect(QStringLiteral("desktop"));
    QDBusConnection program = session.connect(QStringLiteral("program"));
    QDBusConnection logindBus = system.connect(QStringLiteral("logind"));
    QDBusConnection programSystem = system.connect(QStringLiteral("program-system"));
    StandIns standIns;
};

TEST_F(BacklightBusTest, GnomeIsPreferredAndGetsPerCents) {
    GnomePowerScreen* screen = gnome();
    logind();
    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 1u) << choice.whyNone();
    BacklightWriter& writer = *choice.writers[0];
    EXPECT_EQ(writer.key(), "gnome");
    EXPECT_EQ(writer.read(), (BacklightValue{60, 100}));
    ASSERT_TRUE(writer.write(25)) << writer.why();
    EXPECT_EQ(screen->sets.calls(), std::vector<int>{25});
    EXPECT_EQ(writer.read(), (BacklightValue{25, 100}));
}

// GNOME on a computer without a backlight says -1: no fault, the next way is tried.
TEST_F(BacklightBusTest, GnomeWithoutABacklightIsPassedOver) {
    gnome()->value = -1;
    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 1u) << choice.whyNone();
    EXPECT_EQ(choice.writers[0]->key(), "sysfs:intel_backlight");
    EXPECT_TRUE(choice.refusals.empty());
    ASSERT_EQ(choice.absent.size(), 1u);
    EXPECT_NE(choice.absent[0].find("GNOME"), std::string::npos) << choice.absent[0];
}

// A version of GNOME's power service without the screen's interface: no fault either.
TEST_F(BacklightBusTest, GnomeWithoutTheScreenInterfaceIsPassedOver) {
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.gnome.SettingsDaemon.Power")));
    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 1u) << choice.whyNone();
    EXPECT_EQ(choice.writers[0]->key(), "sysfs:intel_backlight");
    EXPECT_TRUE(choice.refusals.empty()) << choice.refusals[0];
    ASSERT_EQ(choice.absent.size(), 1u);
}

TEST_F(BacklightBusTest, Plasma6DrivesEachDisplayWithoutAnOnScreenDisplay) {
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.ScreenBrightness")));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.Solid.PowerManagement")));
    standIns.publish<PlasmaBrightness>(desktop, QStringLiteral("/org/kde/ScreenBrightness"));
    PlasmaDisplay* panel = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display0"));
    panel->labelText = QStringLiteral("Built-in Screen");
    panel->internal = true;
    panel->value = 600;
    panel->max = 1000;
    PlasmaDisplay* monitor = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display1"));
    monitor->labelText = QStringLiteral("DELL U2720Q");
    monitor->value = 80;
    Plasma5Control* old = standIns.publish<Plasma5Control>(
        desktop, QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl"));

    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 2u) << choice.whyNone();
    EXPECT_EQ(choice.writers[0]->key(), "plasma6:display0");
    EXPECT_EQ(choice.writers[0]->name(), "KDE Plasma (Built-in Screen)");
    EXPECT_TRUE(choice.writers[0]->builtIn());
    EXPECT_EQ(choice.writers[1]->key(), "plasma6:display1");
    EXPECT_FALSE(choice.writers[1]->builtIn());
    EXPECT_EQ(choice.writers[0]->read(), (BacklightValue{600, 1000}));
    EXPECT_EQ(choice.writers[1]->read(), (BacklightValue{80, 100}));

    ASSERT_TRUE(choice.writers[0]->write(300)) << choice.writers[0]->why();
    ASSERT_TRUE(choice.writers[1]->write(40)) << choice.writers[1]->why();
    using Set = std::pair<int, uint>;
    EXPECT_EQ(panel->sets.calls(), std::vector<Set>{Set(300, 0x1)}) << "on the display's scale, indicator suppressed";
    EXPECT_EQ(monitor->sets.calls(), std::vector<Set>{Set(40, 0x1)});
    EXPECT_TRUE(old->sets.calls().empty()) << "Plasma 6 is not reached through its Plasma 5 face";
}

// The external monitors KDE Plasma 6 drives itself (over DDC/CI), by the name it shows:
// those are gone through Plasma, never past it.
TEST_F(BacklightBusTest, Plasma6NamesTheMonitorsItDrivesItself) {
    EXPECT_TRUE(MonitorsPlasmaDrives(program).empty()) << "no Plasma on the bus";
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.ScreenBrightness")));
    standIns.publish<PlasmaBrightness>(desktop, QStringLiteral("/org/kde/ScreenBrightness"));
    PlasmaDisplay* panel = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display0"));
    panel->labelText = QStringLiteral("Built-in Screen");
    panel->internal = true;
    PlasmaDisplay* monitor = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display1"));
    monitor->labelText = QStringLiteral("DELL U2720Q");
    EXPECT_EQ(MonitorsPlasmaDrives(program), std::vector<std::string>{"DELL U2720Q"});
    // Asked from the thread the search for monitors runs on, as the program asks.
    std::vector<std::string> fromThread;
    std::thread([&] { fromThread = MonitorsPlasmaDrives(program); }).join();
    EXPECT_EQ(fromThread, std::vector<std::string>{"DELL U2720Q"});
}

TEST_F(BacklightBusTest, Plasma5GetsSilentWritesOnThePanelsScale) {
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.Solid.PowerManagement")));
    Plasma5Control* control = standIns.publish<Plasma5Control>(
        desktop, QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl"));
    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 1u) << choice.whyNone();
    BacklightWriter& writer = *choice.writers[0];
    EXPECT_EQ(writer.key(), "plasma5");
    EXPECT_EQ(writer.read(), (BacklightValue{2000, 4882}));
    ASSERT_TRUE(writer.write(1000)) << writer.why();
    using Set = std::pair<std::string, int>;
    EXPECT_EQ(control->sets.calls(), std::vector<Set>{Set("setBrightnessSilent", 1000)});
}

// logind refuses a session in the background: named with its reason, and the next way
// (the file, writable here) is used.
TEST_F(BacklightBusTest, LogindsRefusalIsNamedAndTheFileIsTriedNext) {
    LogindSession* session = logind();
    session->foreground = false;
    auto choice = choose();
    ASSERT_EQ(choice.refusals.size(), 1u);
    EXPECT_NE(choice.refusals[0].find("Session is not in foreground, refusing."), std::string::npos)
        << choice.refusals[0];
    ASSERT_EQ(choice.writers.size(), 1u);
    EXPECT_EQ(choice.writers[0]->key(), "sysfs:intel_backlight");
    EXPECT_EQ(sysfs.brightness("intel_backlight"), 700) << "nothing changed by trying";
}

// A session in the foreground: logind is tried with the device's own value (which
// changes nothing), then carries our values to the file.
TEST_F(BacklightBusTest, LogindWritesForASessionInTheForeground) {
    LogindSession* session = logind();
    auto choice = choose();
    ASSERT_EQ(choice.writers.size(), 1u) << choice.whyNone();
    BacklightWriter& writer = *choice.writers[0];
    EXPECT_EQ(writer.key(), "logind:intel_backlight");
    ASSERT_TRUE(writer.write(300)) << writer.why();
    using Call = std::tuple<std::string, std::string, uint>;
    EXPECT_EQ(session->calls.calls(),
              (std::vector<Call>{{"backlight", "intel_backlight", 700}, {"backlight", "intel_backlight", 300}}));
    EXPECT_EQ(writer.read(), (BacklightValue{300, 1000}));
}

// A service that does not answer costs a second, not the window.
TEST_F(BacklightBusTest, AHungServiceIsGivenUpSoon) {
    LogindSession* session = logind();
    auto writer = OpenBacklightWriter("logind:intel_backlight", program, programSystem, sysfs.root(), nullptr);
    ASSERT_TRUE(writer);
    session->delayMs = 2500;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer->write(100));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2000));
    EXPECT_FALSE(writer->why().empty());
}

TEST_F(BacklightBusTest, NothingThereIsNoFault) {
    testing::FakeSysfs empty;
    auto choice = ChooseBacklightWriters(program, programSystem, empty.root());
    EXPECT_TRUE(choice.writers.empty());
    EXPECT_TRUE(choice.refusals.empty());
    EXPECT_NE(choice.whyNone().find("class/backlight"), std::string::npos) << choice.whyNone();
}

// What a record names is reached again through the same way (--reset, the next start).
TEST_F(BacklightBusTest, AWriterIsOpenedAgainByItsKey) {
    for (const char* key : {"gnome", "plasma5", "plasma6:display1", "logind:intel_backlight", "sysfs:intel_backlight"}) {
        std::string why;
        auto writer = OpenBacklightWriter(key, program, programSystem, sysfs.root(), &why);
        ASSERT_TRUE(writer) << key << ": " << why;
        EXPECT_EQ(writer->key(), key);
    }
    for (const char* key : {"sysfs:acpi_video0", "plasma6:../x", "ddc:1", ""}) {
        std::string why;
        EXPECT_FALSE(OpenBacklightWriter(key, program, programSystem, sysfs.root(), &why)) << key;
        EXPECT_FALSE(why.empty()) << key;
    }
}

using namespace std::chrono_literals;

// The real program with backlight first, on the buses above.
class BacklightProgramOnBus : public BacklightBusTest {
protected:
    void SetUp() override {
        if (!xtest::ProgramAvailable()) GTEST_SKIP() << "the duskvane executable is not built";
    }
    xtest::ProgramRun::Env buses() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", session.address()},
                {"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
                {"DUSKVANE_SYSFS", sysfs.root().string()}};
    }
    // Runs a command of the program to its end until it succeeds; its output.
    std::string command(xtest::ProgramRun& run, const std::string& display, std::vector<std::string> args,
                        const xtest::ProgramRun::Env& env) {
        std::string out;
        const bool done = xtest::PollUntil(
            [&] {
                auto child = run.launch(display, args, env, run.folder() / "command.log");
                const auto status = child->waitExit(15s);
                out = xtest::ReadFile(run.folder() / "command.log");
                return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
            },
            xtest::kStartTimeout, 250ms);
        EXPECT_TRUE(done) << args[0] << " was never taken: " << out << "\n" << run.output();
        return out;
    }

    const std::string settings = "[BrightnessLevel]\r\nBrightness=128\r\nBrightMin=0\r\n"
                                 "[HardwareBrightness]\r\nBacklightFirst=1\r\n";
};

// GNOME's power service takes per cents: at 15 %, Night puts it at its floor of 10 %
// and the colours at 7.5/10, level 64's ramp on the X server; the exit gives 15 back.
TEST_F(BacklightProgramOnBus, GnomeGetsPerCents) {
    GnomePowerScreen* screen = gnome();
    screen->value = 15;
    std::string error;
    const auto server = xtest::XServer::StartXvfb(&error);
    ASSERT_TRUE(server) << error;
    xtest::XGammaClient x(server->display());
    const auto crtc = x.gammaCrtcs().at(0);
    const ChannelRamps neutral = ResampleToSize(NeutralRamp(), crtc.gammaSize);
    x.write(crtc.id, neutral);

    xtest::ProgramRun run(settings);
    run.start(server->display(), {}, buses());
    const std::string up = command(run, server->display(), {"--status"}, buses());
    EXPECT_NE(up.find("backlight 15 %, colours 100 %"), std::string::npos) << up;
    command(run, server->display(), {"--night"}, buses());
    const ChannelRamps night = ResampleToSize(BuildLevelRamp(64), crtc.gammaSize);
    EXPECT_TRUE(xtest::PollUntil([&] { return x.read(crtc.id) == night && screen->value == 10; }, 5s))
        << screen->value << "; " << xtest::DescribeDifference(x.read(crtc.id), night);
    EXPECT_NE(command(run, server->display(), {"--status"}, buses()).find("backlight 10 %, colours 75 %"),
              std::string::npos);
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    EXPECT_EQ(screen->sets.calls(), (std::vector<int>{10, 15}));
    EXPECT_EQ(x.read(crtc.id), neutral);
}

// KDE Plasma on Wayland gives programs no gamma: each display Plasma 6 lists dims through
// its own brightness (without the on-screen display), the window and standard error say
// that the colours cannot go lower, and the exit gives each its value back.
TEST_F(BacklightProgramOnBus, OnKdePlasmaWithoutGammaTheBacklightsDimAlone) {
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.KWin")));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.ScreenBrightness")));
    standIns.publish<PlasmaBrightness>(desktop, QStringLiteral("/org/kde/ScreenBrightness"));
    PlasmaDisplay* panel = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display0"));
    panel->labelText = QStringLiteral("Built-in Screen");
    panel->internal = true;
    panel->value = 600;
    panel->max = 1000;
    PlasmaDisplay* monitor = standIns.publish<PlasmaDisplay>(desktop, QStringLiteral("/org/kde/ScreenBrightness/display1"));
    monitor->labelText = QStringLiteral("DELL U2720Q");
    monitor->value = 80;

    auto env = buses();
    env["DISPLAY"] = std::nullopt;
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_SESSION_TYPE"] = "wayland";
    env["XDG_CURRENT_DESKTOP"] = std::nullopt;
    xtest::ProgramRun run(settings);
    run.start("", {}, env);
    command(run, "", {"--night"}, env);
    EXPECT_TRUE(xtest::PollUntil([&] { return panel->value == 300 && monitor->value == 40; }, 5s))
        << panel->value << " " << monitor->value << "\n" << run.output();
    const std::string status = command(run, "", {"--status"}, env);
    EXPECT_NE(status.find("backlight 30 %, the colours cannot go lower here"), std::string::npos) << status;
    EXPECT_NE(run.output().find("the colours cannot go lower here (KDE Plasma gives programs no gamma control); the "
                                "backlight does the dimming, down to its floor (10 % of its range)"),
              std::string::npos)
        << run.output();
    ASSERT_TRUE(xtest::StopPolitely(run, SIGTERM));
    using Set = std::pair<int, uint>;
    EXPECT_EQ(panel->sets.calls(), (std::vector<Set>{{300, 0x1}, {600, 0x1}}));
    EXPECT_EQ(monitor->sets.calls(), (std::vector<Set>{{40, 0x1}, {80, 0x1}}));
}

}  // namespace
}  // namespace duskvane

#include "BacklightBusTest.moc"
