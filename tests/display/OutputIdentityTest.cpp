// Which monitor each CRTC shows, as the RandR backend tells it: every output the CRTC
// drives by its name, with the EDID its driver publishes. Xorg's dummy driver publishes
// none, so the test publishes one per output as a driver does (the output property
// "EDID"), two monitors of one model with different serials.
#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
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

template <typename T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freed<T>>;

// The output named `name` on the server's first screen.
xcb_randr_output_t OutputNamed(xcb_connection_t* c, const std::string& name) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr));
    if (!resources) return XCB_NONE;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], XCB_CURRENT_TIME), nullptr));
        if (!info) continue;
        const std::string found(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (found == name) return outputs[i];
    }
    return XCB_NONE;
}

// Publishes `edid` as the output's "EDID" property, as a driver does for its monitor.
void PublishEdid(xcb_connection_t* c, xcb_randr_output_t output, const std::vector<std::uint8_t>& edid) {
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr));
    ASSERT_TRUE(atom);
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_randr_change_output_property_checked(c, output, atom->atom, XCB_ATOM_INTEGER, 8,
                                                    XCB_PROP_MODE_REPLACE, std::uint32_t(edid.size()), edid.data())));
    ASSERT_FALSE(error) << "the server refused the EDID property (error " << int(error->error_code) << ")";
}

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

    xcb_connection_t* c = client->connection();
    PublishEdid(c, OutputNamed(c, "DUMMY0"), EdidBlob(kLeft));
    PublishEdid(c, OutputNamed(c, "DUMMY1"), EdidBlob(kRight));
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
