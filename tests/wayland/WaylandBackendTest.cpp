#include <gtest/gtest.h>
#include <poll.h>

#include <QtCore/QString>
#include <cstdlib>
#include <map>
#include <mutex>

#include "EdidBlob.h"
#include "TestCompositor.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/WaylandGammaBackend.h"

// The Wayland gamma backend, through the gamma device as the engine uses it, against the
// test compositor: what each output was sent, read back from the compositor's side.

namespace duskvane {
namespace {

using namespace std::chrono_literals;
using wltest::OutputSetup;
using wltest::TestCompositor;

// Warnings of the gamma category, collected while a test runs.
class WarningLog {
public:
    WarningLog() {
        std::lock_guard lock(mutex_);
        current_ = this;
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~WarningLog() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex_);
        if (current_ && type == QtWarningMsg && context.category &&
            std::string(context.category).rfind("duskvane.gamma", 0) == 0)
            current_->lines_.push_back(text.toStdString());
    }
    static inline std::mutex mutex_;
    static inline WarningLog* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

ChannelRamps LevelOn(std::uint16_t level, std::size_t size) { return ResampleToSize(BuildLevelRamp(level), size); }

std::unique_ptr<TestCompositor> StartCompositor(std::vector<OutputSetup> outputs, bool offerGammaControl = true) {
    std::string error;
    auto compositor = TestCompositor::Start(std::move(outputs), offerGammaControl, &error);
    if (!compositor) throw std::runtime_error(error);
    return compositor;
}

std::unique_ptr<GammaDevice> OpenDevice(const TestCompositor& compositor) {
    std::string why;
    auto backend = WaylandGammaBackend::open(compositor.socketPath().c_str(), &why);
    if (!backend) throw std::runtime_error("the backend did not open: " + why);
    auto device = std::make_unique<GammaDevice>(std::move(backend));
    device->saveStartupRamps();
    return device;
}

// Lets the device act on the compositor's news, as the program's event loop does when
// the notification descriptor turns readable, until `done` holds.
bool PumpUntil(GammaDevice& device, const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd watch{device.backend().notificationFd(), POLLIN, 0};
        if (poll(&watch, 1, 50) > 0) device.processNotifications();
    }
    return true;
}

class WaylandBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        compositor = StartCompositor({{"OUT-A", 256}, {"OUT-B", 1024}});
        device = OpenDevice(*compositor);
    }
    std::unique_ptr<TestCompositor> compositor;
    std::unique_ptr<GammaDevice> device;
};

TEST_F(WaylandBackendTest, EachOutputGetsTheLevelRampAtItsOwnSizeInASafeDescriptor) {
    GammaBackend& backend = device->backend();
    ASSERT_EQ(backend.outputCount(), 2);
    EXPECT_EQ(backend.outputName(0), "OUT-A");
    EXPECT_EQ(backend.rampSize(0), 256u);
    EXPECT_EQ(backend.outputName(1), "OUT-B");
    EXPECT_EQ(backend.rampSize(1), 1024u);
    EXPECT_FALSE(backend.canReadRamps());
    // Nothing is sent before a level is set: the outputs keep their own ramps.
    EXPECT_TRUE(compositor->output("OUT-A").received.empty());

    for (const std::uint16_t level : {64, 0, 150}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(device->setRamp(BuildLevelRamp(level)));
        for (const auto& [name, size] : {std::pair{"OUT-A", 256u}, std::pair{"OUT-B", 1024u}}) {
            const auto out = compositor->output(name);
            ASSERT_TRUE(out.shown) << name;
            EXPECT_EQ(*out.shown, LevelOn(level, size)) << name;
            EXPECT_TRUE(out.everyFdSafe) << name;
        }
    }
    // One control per output for the whole run, however many levels.
    EXPECT_EQ(compositor->output("OUT-A").controlsGranted, 1);
    EXPECT_EQ(compositor->output("OUT-B").received.size(), 3u);
}

// A warm night reaches each output at its own size. The compositor lets no client read
// an output's ramp, so a kept calibration has nothing to build on: the straight ramp.
TEST_F(WaylandBackendTest, AWarmNightReachesEachOutputAtItsOwnSize) {
    RampRecipe warm;
    warm.level = 20;
    warm.white = WhitePointFor(2300);
    warm.keepCalibration = true;
    ASSERT_TRUE(device->setRecipe(warm));
    for (const auto& [name, size] : {std::pair{"OUT-A", 256u}, std::pair{"OUT-B", 1024u}}) {
        const auto out = compositor->output(name);
        ASSERT_TRUE(out.shown) << name;
        EXPECT_EQ(*out.shown, BuildOutputRamp(warm, {}, size)) << name;
        EXPECT_LT(out.shown->blue.back(), out.shown->red.back() / 2) << name;
    }
}

TEST_F(WaylandBackendTest, DayHandsEveryOutputBackAndTheNextLevelTakesANewControl) {
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(40)));
    ASSERT_TRUE(device->restoreStartupRamps());
    for (const char* name : {"OUT-A", "OUT-B"}) {
        const auto out = compositor->output(name);
        EXPECT_FALSE(out.controlled) << name;
        EXPECT_FALSE(out.shown) << name << " still shows a ramp of ours";
        EXPECT_EQ(out.restores, 1) << name;
    }
    // "Day" twice changes nothing more.
    ASSERT_TRUE(device->restoreStartupRamps());
    EXPECT_EQ(compositor->output("OUT-A").restores, 1);

    ASSERT_TRUE(device->setRamp(BuildLevelRamp(90)));
    const auto b = compositor->output("OUT-B");
    EXPECT_TRUE(b.controlled);
    EXPECT_EQ(b.controlsGranted, 2);
    ASSERT_TRUE(b.shown);
    EXPECT_EQ(*b.shown, LevelOn(90, 1024));
}

TEST_F(WaylandBackendTest, ClosingReleasesEveryOutput) {
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(20)));
    ASSERT_EQ(compositor->clients(), 1);
    device.reset();
    ASSERT_TRUE(wltest::WaitUntil([&] { return compositor->clients() == 0; }, 5s));
    for (const char* name : {"OUT-A", "OUT-B"}) {
        const auto out = compositor->output(name);
        EXPECT_FALSE(out.controlled) << name;
        EXPECT_FALSE(out.shown) << name;
    }
}

// An output the compositor will not give us: one warning naming it, the others dimmed,
// and no new request for it on later levels.
TEST(WaylandRefusalTest, ARefusedOutputIsLeftAloneAndTheOthersAreDimmed) {
    struct Case {
        const char* name;
        OutputSetup refused;
        bool heldByAnotherClient;
    };
    const Case cases[] = {
        {"compositor refuses", {"OUT-R", 256, true}, false},
        {"output without gamma", {"OUT-R", 0}, false},
        {"another program holds it", {"OUT-R", 256}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto compositor = StartCompositor({c.refused, {"OUT-B", 512}});
        std::unique_ptr<WaylandGammaBackend> other;
        if (c.heldByAnotherClient) {
            std::string why;
            other = WaylandGammaBackend::open(compositor->socketPath().c_str(), &why);
            ASSERT_TRUE(other) << why;
            // Only OUT-R stays taken: the other client lets go of OUT-B.
            ASSERT_TRUE(other->writeRamp(0, LevelOn(10, 256)));
            ASSERT_TRUE(other->releaseOutput(1));
        }
        WarningLog log;
        auto device = OpenDevice(*compositor);
        EXPECT_EQ(device->backend().rampSize(0), 0u);
        EXPECT_TRUE(device->canDim());

        EXPECT_TRUE(device->setRamp(BuildLevelRamp(70)));
        EXPECT_TRUE(device->setRamp(BuildLevelRamp(71)));
        EXPECT_TRUE(device->restoreStartupRamps());
        EXPECT_TRUE(device->setRamp(BuildLevelRamp(72)));

        const auto b = compositor->output("OUT-B");
        ASSERT_TRUE(b.shown);
        EXPECT_EQ(*b.shown, LevelOn(72, 512));
        const auto r = compositor->output("OUT-R");
        EXPECT_EQ(r.controlsFailed, 1) << "asked again for a refused output";
        const std::size_t ours = c.heldByAnotherClient ? 1 : 0;  // the other client's one ramp
        EXPECT_EQ(r.received.size(), ours);

        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_NE(lines[0].find("OUT-R"), std::string::npos) << lines[0];
    }
}

TEST(WaylandRefusalTest, ACompositorThatRefusesEveryOutputLeavesNothingToDim) {
    auto compositor = StartCompositor({{"HEADLESS-1", 0}, {"HEADLESS-2", 256, true}});
    WarningLog log;
    auto device = OpenDevice(*compositor);
    EXPECT_FALSE(device->canDim());
    EXPECT_TRUE(device->setRamp(BuildLevelRamp(50)));  // nothing to write, nothing refused
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(WaylandBackendTest, AnOutputThatAppearsLaterGetsTheLevelHeldThen) {
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(33)));
    compositor->addOutput({"OUT-C", 4096});
    ASSERT_TRUE(PumpUntil(*device, [&] { return compositor->output("OUT-C").shown.has_value(); }))
        << "the new output never got the level";
    EXPECT_EQ(*compositor->output("OUT-C").shown, LevelOn(33, 4096));
    ASSERT_EQ(device->backend().outputCount(), 3);
    EXPECT_EQ(device->backend().outputName(2), "OUT-C");
    // Outputs that were there already are not written again.
    EXPECT_EQ(compositor->output("OUT-A").received.size(), 1u);

    // After "Day" the device holds no level: a new output keeps its own ramp.
    ASSERT_TRUE(device->restoreStartupRamps());
    compositor->addOutput({"OUT-D", 256});
    ASSERT_TRUE(PumpUntil(*device, [&] { return device->backend().outputCount() == 4; }));
    PumpUntil(*device, [] { return false; }, 200ms);
    EXPECT_FALSE(compositor->output("OUT-D").shown);
    EXPECT_FALSE(compositor->output("OUT-D").controlled) << "a control taken for nothing";
}

TEST_F(WaylandBackendTest, AnOutputThatGoesAwayIsDroppedWithoutAWarning) {
    WarningLog log;
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(60)));
    compositor->removeOutput("OUT-A");
    ASSERT_TRUE(PumpUntil(*device, [&] { return device->backend().outputCount() == 1; }));
    EXPECT_EQ(device->backend().outputName(0), "OUT-B");
    EXPECT_TRUE(device->setRamp(BuildLevelRamp(61)));
    EXPECT_EQ(*compositor->output("OUT-B").shown, LevelOn(61, 1024));
    EXPECT_TRUE(device->restoreStartupRamps());
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];

    // Plugged in again, it is a new output that gets the level held then.
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(62)));
    compositor->addOutput({"OUT-A", 256});
    ASSERT_TRUE(PumpUntil(*device, [&] { return compositor->output("OUT-A").shown.has_value(); }));
    EXPECT_EQ(*compositor->output("OUT-A").shown, LevelOn(62, 256));
}

TEST_F(WaylandBackendTest, ACompositorThatGoesAwayLeavesNoOutputsAndNoBusyLoop) {
    ASSERT_TRUE(device->setRamp(BuildLevelRamp(60)));
    compositor.reset();
    ASSERT_TRUE(PumpUntil(*device, [&] { return device->backend().outputCount() == 0; }));
    EXPECT_FALSE(device->canDim());
    EXPECT_TRUE(device->setRamp(BuildLevelRamp(61)));
    EXPECT_TRUE(device->restoreStartupRamps());
    // Nothing left to read: the descriptor must not wake the event loop for ever.
    pollfd watch{device->backend().notificationFd(), POLLIN, 0};
    EXPECT_EQ(poll(&watch, 1, 100), 0);
}

TEST(WaylandOpenTest, SaysWhyWhenThereIsNoGammaControl) {
    auto compositor = StartCompositor({{"OUT-A", 256}}, /*offerGammaControl=*/false);
    std::string why;
    bool answered = false;
    EXPECT_FALSE(WaylandGammaBackend::open(compositor->socketPath().c_str(), &why, &answered));
    EXPECT_TRUE(answered);
    EXPECT_NE(why.find("no gamma control"), std::string::npos) << why;

    const std::string missing = (compositor->runtimeDir() / "no-such-socket").string();
    EXPECT_FALSE(WaylandGammaBackend::open(missing.c_str(), &why, &answered));
    EXPECT_FALSE(answered);
    EXPECT_NE(why.find("no-such-socket"), std::string::npos) << why;
}

// The backend is chosen from the session: the compositor's gamma control whenever it
// offers one (DISPLAY for Xwayland notwithstanding); a Wayland session without it runs
// undimmed, saying why, and never falls back to Xwayland's RandR.
TEST(WaylandOpenTest, PlatformChoiceFollowsTheCompositor) {
    auto withManager = StartCompositor({{"OUT-A", 256}});
    auto without = StartCompositor({{"OUT-A", 256}}, false);
    struct Case {
        const char* name;
        std::string wayland;
        const char* session;
        const char* expected;
    };
    const Case cases[] = {
        {"gamma control, Xwayland too", withManager->socketPath(), "wayland", "wayland"},
        {"gamma control, session type unset", withManager->socketPath(), nullptr, "wayland"},
        {"no gamma control", without->socketPath(), "wayland", "memory"},
    };
    const char* savedDisplay = std::getenv("DISPLAY");
    const std::string keepDisplay = savedDisplay ? savedDisplay : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("WAYLAND_DISPLAY", c.wayland.c_str(), 1);
        ::setenv("DISPLAY", ":65001", 1);
        if (c.session)
            ::setenv("XDG_SESSION_TYPE", c.session, 1);
        else
            ::unsetenv("XDG_SESSION_TYPE");
        std::string why;
        ::testing::internal::CaptureStderr();
        const auto backend = OpenPlatformGammaBackend(&why);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(backend->name(), c.expected);
        if (std::string(c.expected) == "memory") {
            EXPECT_EQ(backend->outputCount(), 0) << "a stand-in output would claim to dim";
            EXPECT_NE(why.find("no gamma control"), std::string::npos) << why;
            EXPECT_NE(err.find("cannot change the screen's brightness"), std::string::npos) << err;
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(err, "");
        }
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    if (savedDisplay)
        ::setenv("DISPLAY", keepDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace duskvane

namespace duskvane {
namespace {

// Which monitor each output shows, as a wlroots compositor tells it: wl_output's make and
// model, and the serial its description carries. Monitors found over DDC/CI (by EDID,
// on connectors that tell nothing) are matched to their outputs by it.
TEST(WaylandIdentityTest, EachOutputTellsItsMonitorAndADdcMonitorFindsIt) {
    auto compositor = StartCompositor({{"DP-1", 256, false, "Dell Inc.", "DELL U2415", "7MT0167B2YNL"},
                                       {"DP-2", 256, false, "Dell Inc.", "DELL U2415", "7MT0167B2ZZZ"},
                                       {"HEADLESS-1"}});
    std::string why;
    auto backend = WaylandGammaBackend::open(compositor->socketPath().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    std::map<std::string, std::pair<std::uint64_t, MonitorIdentity>> byName;
    for (int i = 0; i < backend->outputCount(); ++i) {
        const auto monitors = backend->outputMonitors(i);
        ASSERT_EQ(monitors.size(), 1u);
        byName[monitors[0].connector] = {backend->outputKey(i), monitors[0]};
    }
    ASSERT_EQ(byName.size(), 3u);
    const MonitorIdentity& dell = byName["DP-2"].second;
    EXPECT_EQ(dell.make, "Dell Inc.");
    EXPECT_EQ(dell.model, "DELL U2415");
    EXPECT_EQ(dell.serial, "7MT0167B2ZZZ");
    EXPECT_FALSE(dell.edid);
    EXPECT_EQ(byName["HEADLESS-1"].second.serial, "") << "a description without a serial";

    const std::vector<MonitorIdentity> ddc = {
        {"DP-9", ParseEdid(testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2ZZZ"})), "", "", ""},
        {"DP-8", ParseEdid(testing::EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"})), "", "", ""}};
    EXPECT_EQ(OutputsShowing(ddc, *backend),
              (std::vector<std::optional<std::uint64_t>>{byName["DP-2"].first, byName["DP-1"].first}));
}

TEST(WaylandIdentityTest, TheSerialIsReadOnlyFromADescriptionOfWlrootsForm) {
    struct Case {
        const char* description;
        const char* serial;
    };
    const Case cases[] = {
        {"Dell Inc. DELL U2415 7MT0167B2YNL (DP-1)", "7MT0167B2YNL"},
        {"Dell Inc. DELL U2415 7MT0167B2YNL (DP-1 via HDMI)", "7MT0167B2YNL"},
        {"Dell Inc. DELL U2415 (DP-1)", ""},
        {"Headless output 1", ""},
        {"Dell Inc. DELL U2415 7MT0167B2YNL", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialFromDescription(c.description, "Dell Inc.", "DELL U2415", "DP-1"), c.serial) << c.description;
}

}  // namespace
}  // namespace duskvane
