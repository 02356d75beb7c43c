// Which monitors are driven over DDC/CI, by what they are known as, and the way back to
// one of them for --reset: the stand-in library's monitors in a fake sysfs tree.
#include <gtest/gtest.h>

#include "EdidBlob.h"
#include "FakeSysfs.h"
#include "StandInDdc.h"
#include "engine/ddc/DdcBacklightWriter.h"
#include "engine/ddc/MonitorChoice.h"
#include "engine/gamma/MemoryGammaBackend.h"

namespace duskvane {
namespace {

using testing::EdidBlob;
using testing::StandInDdc;
using testing::StandInMonitor;

StandInMonitor OnBus(int bus, std::vector<std::uint8_t> edid, std::string model) {
    StandInMonitor monitor;
    monitor.display.i2cBus = bus;
    monitor.display.edid = std::move(edid);
    monitor.display.model = std::move(model);
    return monitor;
}

TEST(MonitorChoice, FindsEachConnectorByItsDdcChannel) {
    testing::FakeSysfs sysfs;
    sysfs.addConnector("HDMI-A-1", 3);
    sysfs.addConnector("DP-1", 7, true);
    sysfs.addConnector("DP-2", 8, true, 1);
    sysfs.addConnector("eDP-1", 9, true);
    const std::pair<int, std::string> cases[] = {{3, "HDMI-A-1"}, {7, "DP-1"}, {8, "DP-2"}, {9, "eDP-1"}, {4, ""}};
    for (const auto& [bus, connector] : cases) EXPECT_EQ(ConnectorOfI2cBus(sysfs.root(), bus), connector) << bus;
    EXPECT_EQ(ConnectorOfI2cBus(sysfs.root() / "missing", 3), "");
}

TEST(MonitorChoice, DrivesEveryMonitorExceptThoseThePlasmaDesktopDrives) {
    testing::FakeSysfs sysfs;
    sysfs.addConnector("DP-1", 7, true);
    sysfs.addConnector("DP-2", 8, true);
    sysfs.addConnector("HDMI-A-1", 3);
    auto ddc = std::make_shared<StandInDdc>();
    ddc->add(OnBus(7, EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"}), "DELL U2415"));
    ddc->add(OnBus(8, EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2ZZZ"}), "DELL U2415"));
    ddc->add(OnBus(3, EdidBlob({"GSM", 0x5B7F, 0, "LG ULTRAFINE", ""}), "LG ULTRAFINE"));

    auto choice = ChooseDdcMonitors(ddc, {}, sysfs.root());
    ASSERT_EQ(choice.monitors.size(), 3u) << choice.whyNone;
    EXPECT_TRUE(choice.whyNone.empty());
    EXPECT_EQ(choice.monitors[0].identity.connector, "DP-1");
    EXPECT_EQ(choice.monitors[0].identity.edid->serialText, "7MT0167B2YNL");
    EXPECT_EQ(choice.monitors[0].writer->name(), "DELL U2415 (DP-1) over DDC/CI");
    EXPECT_FALSE(choice.monitors[0].writer->builtIn());
    EXPECT_EQ(choice.monitors[1].identity.connector, "DP-2");
    EXPECT_EQ(choice.monitors[2].identity.connector, "HDMI-A-1");

    // KDE Plasma 6 lists the LG (by its model name): that one goes through Plasma.
    choice = ChooseDdcMonitors(ddc, {"Built-in Screen", "LG ULTRAFINE"}, sysfs.root());
    ASSERT_EQ(choice.monitors.size(), 2u);
    ASSERT_EQ(choice.passedOver.size(), 1u);
    EXPECT_EQ(choice.passedOver[0], "LG ULTRAFINE (HDMI-A-1): KDE Plasma sets its brightness already");
    // Two of one model: which one Plasma drives cannot be told, so both stay with it.
    choice = ChooseDdcMonitors(ddc, {"DELL U2415", "LG ULTRAFINE"}, sysfs.root());
    EXPECT_TRUE(choice.monitors.empty());
    EXPECT_EQ(choice.passedOver.size(), 3u);
    EXPECT_NE(choice.whyNone.find("KDE Plasma"), std::string::npos) << choice.whyNone;
}

TEST(MonitorChoice, SaysWhyWhenNoMonitorAnswers) {
    testing::FakeSysfs sysfs;
    auto ddc = std::make_shared<StandInDdc>();
    ddc->listFailure = "no read-write access to /dev/i2c-* (see the i2c group, or ddcutil's udev rule)";
    const auto choice = ChooseDdcMonitors(ddc, {}, sysfs.root());
    EXPECT_TRUE(choice.monitors.empty());
    EXPECT_EQ(choice.whyNone, ddc->listFailure);
}

// The key a crash record keeps: the EDID where it tells the monitor apart, the connector
// where it cannot; and the same monitor found by it again.
TEST(MonitorChoice, ARecordsKeyFindsTheSameMonitorAgain) {
    testing::FakeSysfs sysfs;
    sysfs.addConnector("DP-1", 7, true);
    sysfs.addConnector("DP-2", 8, true);
    sysfs.addConnector("HDMI-A-1", 3);
    auto ddc = std::make_shared<StandInDdc>();
    ddc->add(OnBus(7, EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"}), "DELL U2415"));
    ddc->add(OnBus(8, EdidBlob({"AUS", 0x2707, 0x01010101, "VG27A", ""}), "VG27A"));
    ddc->add(OnBus(3, EdidBlob({"GSM", 0x5B7F, 0, "LG ULTRAFINE", ""}), "LG ULTRAFINE"));
    ddc->add(OnBus(4, {}, ""));  // no EDID, and no connector: named by its bus

    const auto choice = ChooseDdcMonitors(ddc, {}, sysfs.root());
    ASSERT_EQ(choice.monitors.size(), 4u);
    const char* keys[] = {"ddc:DEL:0xa0c7:7MT0167B2YNL", "ddc:AUS:0x2707:0x01010101", "ddc:GSM:0x5b7f::HDMI-A-1",
                          "ddc:i2c-4"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(choice.monitors[i].writer->key(), keys[i]);
        EXPECT_TRUE(IsMonitorBacklightKey(keys[i]));
        std::string why;
        auto again = OpenDdcMonitorWriter(ddc, keys[i], sysfs.root(), &why);
        ASSERT_TRUE(again) << why;
        EXPECT_EQ(again->key(), keys[i]);
        ASSERT_TRUE(again->write(33)) << again->why();
        EXPECT_EQ(ddc->value(int(i)), 33);
    }
    std::string why;
    EXPECT_FALSE(OpenDdcMonitorWriter(ddc, "ddc:DEL:0xa0c7:OTHER", sysfs.root(), &why));
    EXPECT_NE(why.find("does not answer"), std::string::npos) << why;
    EXPECT_FALSE(IsMonitorBacklightKey("logind:intel_backlight"));
}

// Each monitor found over DDC/CI is matched to the output that shows it, through what the
// display system tells of that output.
TEST(MonitorChoice, EachMonitorIsMatchedToItsOutput) {
    testing::FakeSysfs sysfs;
    sysfs.addConnector("DP-1", 7, true);
    sysfs.addConnector("HDMI-A-1", 3);
    auto ddc = std::make_shared<StandInDdc>();
    const auto dell = EdidBlob({"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"});
    ddc->add(OnBus(7, dell, "DELL U2415"));
    ddc->add(OnBus(3, {}, ""));
    const auto choice = ChooseDdcMonitors(ddc, {}, sysfs.root());
    ASSERT_EQ(choice.monitors.size(), 2u);

    // An X server: the Dell's EDID on an output that is not where sysfs says (a second
    // card), and the monitor without an EDID on the X server's name for its port.
    std::vector<MemoryGammaBackend::Output> outputs(3);
    outputs[0].key = 0x41;
    outputs[0].monitors = {MonitorIdentity{"eDP-1", std::nullopt, "", "", ""}};
    outputs[1].key = 0x42;
    outputs[1].monitors = {MonitorIdentity{"DP-1-1", ParseEdid(dell), "", "", ""}};
    outputs[2].key = 0x43;
    outputs[2].monitors = {MonitorIdentity{"HDMI-1", std::nullopt, "", "", ""}};
    for (auto& output : outputs) output.ramp = ResampleToSize(NeutralRamp(), 256);
    MemoryGammaBackend backend(outputs);
    std::vector<MonitorIdentity> identities;
    for (const auto& monitor : choice.monitors) identities.push_back(monitor.identity);
    const auto shown = OutputsShowing(identities, backend);
    EXPECT_EQ(shown, (std::vector<std::optional<std::uint64_t>>{0x42, 0x43}));
}

}  // namespace
}  // namespace duskvane
