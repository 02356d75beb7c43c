// Which monitor each CRTC shows, as the RandR backend tells it: every output the CRTC
// drives by its name, with the EDID its driver publishes. Xorg's dummy driver publishes
// none, so the test publishes one per output as a driver does (the output property
// "EDID"), two monitors of one model with different serials.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "EdidBlob.h"
#include "ProgramRun.h"
#include "XServerHarness.h"
#include "engine/gamma/RandrGammaBackend.h"

namespace duskvane {
namespace {

using testing::EdidBlob;

const testing::EdidFields kLeft{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"};
const testing::EdidFields kRight{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2ZZZ"};

class OutputIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            GTEST_SKIP() << "the dummy video driver is not installed (Debian: xserver-xorg-video-dummy)";
        std::string error;
        server = xtest::XServer::StartXorgDummy(&error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<xtest::XGammaClient>(server->display());
        xtest::RunXrandr(server->display(), {"--newmode", "duskvane-800x600", "40", "800", "840", "968", "1056",
                                             "600", "601", "605", "628"});
        xtest::RunXrandr(server->display(), {"--addmode", "DUMMY1", "duskvane-800x600"});
        xtest::RunXrandr(server->display(), {"--output", "DUMMY1", "--mode", "duskvane-800x600", "--right-of", "DUMMY0"});
    }

    std::unique_ptr<RandrGammaBackend> open() {
        std::string why;
        auto backend = RandrGammaBackend::open(server->display().c_str(), &why);
        EXPECT_TRUE(backend) << why;
        return backend;
    }

    // The index of the CRTC that drives `connector`, and what it says of its monitor.
    std::pair<int, MonitorIdentity> crtcShowing(const RandrGammaBackend& backend, const std::string& connector) {
        for (int i = 0; i < backend.outputCount(); ++i)
            for (const auto& monitor : backend.outputMonitors(i))
                if (monitor.connector == connector) return {i, monitor};
        ADD_FAILURE() << "no CRTC drives " << connector;
        return {-1, {}};
    }

    std::unique_ptr<xtest::XServer> server;
    std::unique_ptr<xtest::XGammaClient> client;
};

TEST_F(OutputIdentityTest, EachCrtcTellsItsOutputsNameAndTheMonitorsEdid) {
    // Before any EDID: each lit CRTC names its output, and says nothing of the monitor.
    auto backend = open();
    ASSERT_TRUE(backend);
    auto [left, bare] = crtcShowing(*backend, "DUMMY0");
    ASSERT_GE(left, 0);
    EXPECT_FALSE(bare.edid) << "the dummy driver publishes no EDID of its own";

    client->publishEdid("DUMMY0", EdidBlob(kLeft));
    client->publishEdid("DUMMY1", EdidBlob(kRight));
    // The same backend reads them when asked: no restart for a monitor plugged in later.
    const auto [leftAgain, leftMonitor] = crtcShowing(*backend, "DUMMY0");
    const auto [right, rightMonitor] = crtcShowing(*backend, "DUMMY1");
    ASSERT_EQ(leftAgain, left);
    ASSERT_GE(right, 0);
    EXPECT_NE(left, right);
    ASSERT_TRUE(leftMonitor.edid);
    ASSERT_TRUE(rightMonitor.edid);
    EXPECT_EQ(leftMonitor.edid->serialText, "7MT0167B2YNL");
    EXPECT_EQ(rightMonitor.edid->serialText, "7MT0167B2ZZZ");
    EXPECT_EQ(rightMonitor.edid->name, "DELL U2415");
    EXPECT_EQ(rightMonitor.label(), "DELL U2415 (DUMMY1)");
    // Dark CRTCs drive no output and tell of no monitor.
    for (int i = 0; i < backend->outputCount(); ++i) {
        if (backend->outputLit(i)) continue;
        EXPECT_TRUE(backend->outputMonitors(i).empty()) << backend->outputName(i);
    }

    // Monitors found over DDC/CI on connectors that tell nothing here: the serials decide.
    const std::vector<MonitorIdentity> ddc = {{"DP-2", ParseEdid(EdidBlob(kRight)), "", "", ""},
                                              {"DP-1", ParseEdid(EdidBlob(kLeft)), "", "", ""}};
    const auto shown = OutputsShowing(ddc, *backend);
    EXPECT_EQ(shown, (std::vector<std::optional<std::uint64_t>>{backend->outputKey(right), backend->outputKey(left)}));

    // A second connection (a later run) reads the same.
    auto later = open();
    ASSERT_TRUE(later);
    EXPECT_EQ(OutputsShowing(ddc, *later), shown);
}

}  // namespace
}  // namespace duskvane
