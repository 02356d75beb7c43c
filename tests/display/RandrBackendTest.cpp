#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "XServerHarness.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/RandrGammaBackend.h"

namespace duskvane {
namespace {

using xtest::DescribeDifference;
using xtest::ScaledRamp;

ChannelRamps ZeroRamp(std::size_t size) {
    return {std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size), std::vector<std::uint16_t>(size)};
}

// A fresh Xvfb of our own for each test, and the test's own client to look at it.
class XvfbGammaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = xtest::XServer::StartXvfb(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());
        crtcs = client->gammaCrtcs();
        ASSERT_FALSE(crtcs.empty()) << "Xvfb offers no CRTC with a gamma ramp";
    }

    std::unique_ptr<RandrGammaBackend> openBackend() {
        std::string why;
        auto backend = RandrGammaBackend::open(server->display().c_str(), &why);
        EXPECT_TRUE(backend) << why;
        return backend;
    }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
    std::vector<xtest::CrtcInfo> crtcs;
};

TEST_F(XvfbGammaTest, BackendSeesEveryCrtcWithARamp) {
    auto backend = openBackend();
    ASSERT_TRUE(backend);
    ASSERT_EQ(backend->outputCount(), static_cast<int>(crtcs.size()));
    for (int i = 0; i < backend->outputCount(); ++i) {
        const auto& crtc = crtcs[static_cast<std::size_t>(i)];
        EXPECT_EQ(backend->rampSize(i), crtc.gammaSize);
        char id[32];
        std::snprintf(id, sizeof id, "crtc 0x%x", crtc.id);
        EXPECT_EQ(backend->outputName(i).rfind(id, 0), 0u) << backend->outputName(i);
    }
}

TEST_F(XvfbGammaTest, WrittenRampReadsBackFromTheServer) {
    auto backend = openBackend();
    ASSERT_TRUE(backend);
    const ChannelRamps ramp = ScaledRamp(backend->rampSize(0), 200, 180, 160);

    ASSERT_TRUE(backend->writeRamp(0, ramp));
    const ChannelRamps onServer = client->read(crtcs[0].id);
    EXPECT_EQ(onServer, ramp) << DescribeDifference(onServer, ramp);
    ChannelRamps readBack;
    ASSERT_TRUE(backend->readRamp(0, readBack));
    EXPECT_EQ(readBack, ramp) << DescribeDifference(readBack, ramp);

    // A ramp of the wrong size never reaches the server.
    EXPECT_FALSE(backend->writeRamp(0, ScaledRamp(backend->rampSize(0) + 1, 100, 100, 100)));
    EXPECT_EQ(client->read(crtcs[0].id), ramp);
}

// A fresh Xvfb reports an all-zero ramp. Taken at its word, the exit would black out
// the screen; the neutral ramp goes back instead.
TEST_F(XvfbGammaTest, AllZeroStartupRampIsRestoredAsNeutral) {
    const auto id = crtcs[0].id;
    const std::size_t size = crtcs[0].gammaSize;
    if (!client->read(id).allZero()) client->write(id, ZeroRamp(size));  // should this Xvfb ever start neutral

    GammaDevice device(openBackend());
    const GammaRamp saved = device.saveStartupRamps();
    EXPECT_EQ(saved, NeutralRamp());

    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    const ChannelRamps dimmed = client->read(id);
    const ChannelRamps level64 = ResampleToSize(BuildLevelRamp(64), size);
    EXPECT_EQ(dimmed, level64) << DescribeDifference(dimmed, level64);
    if (size == 256) {
        EXPECT_EQ(dimmed.red[255], 255 * 192);
    }

    ASSERT_TRUE(device.restoreStartupRamps());
    const ChannelRamps restored = client->read(id);
    const ChannelRamps neutral = ResampleToSize(NeutralRamp(), size);
    EXPECT_EQ(restored, neutral) << DescribeDifference(restored, neutral);
}

TEST_F(XvfbGammaTest, KnownStartupRampComesBackExactly) {
    const auto id = crtcs[0].id;
    const ChannelRamps startup = ScaledRamp(crtcs[0].gammaSize, 200, 180, 160);
    client->write(id, startup);

    GammaDevice device(openBackend());
    EXPECT_EQ(device.saveStartupRamps(), ResampleTo256(startup));
    for (const std::uint16_t level : {0, 150, 127}) ASSERT_TRUE(device.setRamp(BuildLevelRamp(level)));
    ASSERT_TRUE(device.restoreStartupRamps());
    const ChannelRamps restored = client->read(id);
    EXPECT_EQ(restored, startup) << DescribeDifference(restored, startup);
}

// When the X server goes away under the program, a write reports the refusal instead
// of hanging or crashing, and a new connection is refused with a reason.
TEST_F(XvfbGammaTest, LostServerIsRefusedQuietly) {
    auto backend = openBackend();
    ASSERT_TRUE(backend);
    const std::string display = server->display();
    client.reset();
    server->process().stop();

    const ChannelRamps ramp = ScaledRamp(backend->rampSize(0), 100, 100, 100);
    EXPECT_FALSE(backend->writeRamp(0, ramp));
    ChannelRamps out;
    EXPECT_FALSE(backend->readRamp(0, out));

    std::string why;
    EXPECT_FALSE(RandrGammaBackend::open(display.c_str(), &why));
    EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
}

// The backend is chosen once from the session: RandR under X11, the in-memory one with
// a single line on standard error where programs get no gamma service.
TEST_F(XvfbGammaTest, PlatformBackendFollowsTheSession) {
    struct Case {
        const char* name;
        const char* wayland;  // WAYLAND_DISPLAY, nullptr: unset
        bool serverReachable;
        const char* expectedBackend;
    };
    const Case cases[] = {
        {"X11", nullptr, true, "randr"},
        {"Wayland", "wayland-0", true, "memory"},
        {"NoServer", nullptr, false, "memory"},
    };
    const std::string saved[] = {std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                                 std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "",
                                 std::getenv("XDG_SESSION_TYPE") ? std::getenv("XDG_SESSION_TYPE") : ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("DISPLAY", c.serverReachable ? server->display().c_str() : ":65000", 1);
        ::unsetenv("XDG_SESSION_TYPE");
        if (c.wayland)
            ::setenv("WAYLAND_DISPLAY", c.wayland, 1);
        else
            ::unsetenv("WAYLAND_DISPLAY");
        ::testing::internal::CaptureStderr();
        const auto backend = OpenPlatformGammaBackend();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(backend->name(), c.expectedBackend);
        if (std::string(c.expectedBackend) == "memory") {
            EXPECT_NE(err.find("cannot change the screen's brightness"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i].empty())
            ::unsetenv(names[i]);
        else
            ::setenv(names[i], saved[i].c_str(), 1);
    }
}

// One spelling per X screen, so a record or a lock made under ":0" is found under ":0.0".
TEST(CanonicalX11DisplayTest, SpellsEachScreenOneWay) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0.0"},      {":0.0", ":0.0"},         {"unix:0", ":0.0"}, {":12.1", ":12.1"},
        {"host:2", "host:2.0"}, {"bogus", ""},
    };
    for (const auto& [display, canonical] : cases) EXPECT_EQ(CanonicalX11Display(display), canonical) << display;
}

}  // namespace
}  // namespace duskvane
