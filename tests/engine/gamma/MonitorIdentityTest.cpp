// Which monitor is which: the EDID's base block read, and a monitor found over DDC/CI
// matched to the output that shows it by what each display system tells of it.
#include <gtest/gtest.h>

#include "EdidBlob.h"
#include "engine/gamma/MonitorIdentity.h"

namespace duskvane {

void PrintTo(const EdidInfo& e, std::ostream* os) {
    *os << e.manufacturer << " " << e.productCode << " #" << e.serialNumber << " \"" << e.name << "\" \""
        << e.serialText << "\"";
}

namespace {

using testing::EdidBlob;
using testing::EdidFields;

TEST(Edid, ReadsTheFieldsThatSayWhichMonitorItIs) {
    const EdidFields cases[] = {
        {"DEL", 0xA0C7, 0x3038344C, "DELL U2415", "7MT0167B2YNL"},
        {"GSM", 0x5B7F, 0, "LG ULTRAFINE", ""},
        {"AUS", 0x2707, 0x01010101, "", ""},
        {"ZZZ", 0xFFFF, 0xFFFFFFFF, "A NAME 13 CHR", "SERIAL 13 CHR"},
    };
    for (const auto& fields : cases) {
        std::string why;
        const auto edid = ParseEdid(EdidBlob(fields), &why);
        ASSERT_TRUE(edid) << why;
        EXPECT_EQ(*edid, (EdidInfo{fields.manufacturer, fields.productCode, fields.serialNumber, fields.name,
                                   fields.serialText}));
    }
    // A block followed by extension blocks, as drivers publish it.
    auto withExtension = EdidBlob(cases[0]);
    withExtension.resize(256, 0x20);
    EXPECT_TRUE(ParseEdid(withExtension));
}

TEST(Edid, RefusesWhatIsNotAnUndamagedBaseBlock) {
    const auto good = EdidBlob({"DEL", 0xA0C7, 1, "DELL U2415", "7MT0167B2YNL"});
    for (const std::size_t at : {std::size_t(0), std::size_t(3), std::size_t(9), std::size_t(80), std::size_t(127)}) {
        auto damaged = good;
        damaged[at] ^= 0x10;
        std::string why;
        EXPECT_FALSE(ParseEdid(damaged, &why)) << "byte " << at;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(ParseEdid(std::vector<std::uint8_t>(good.begin(), good.begin() + 127)));
    EXPECT_FALSE(ParseEdid(std::vector<std::uint8_t>{}));
    // Letters beyond Z in the manufacturer id, the checksum made right again.
    auto badId = good;
    badId[8] = 0x7F;
    badId[9] = 0xFF;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += badId[i];
    badId[127] = std::uint8_t((256 - sum % 256) % 256);
    EXPECT_FALSE(ParseEdid(badId));
}

MonitorIdentity Ddc(const std::string& connector, const EdidFields& fields) {
    return {connector, ParseEdid(EdidBlob(fields)), "", "", ""};
}
MonitorIdentity Randr(const std::string& connector, const EdidFields& fields) { return Ddc(connector, fields); }
MonitorIdentity Words(const std::string& connector, std::string make, std::string model, std::string serial) {
    return {connector, std::nullopt, std::move(make), std::move(model), std::move(serial)};
}
MonitorIdentity Bare(const std::string& connector) { return {connector, std::nullopt, "", "", ""}; }

const EdidFields kDellA{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2YNL"};
const EdidFields kDellB{"DEL", 0xA0C7, 0, "DELL U2415", "7MT0167B2ZZZ"};
const EdidFields kNoSerial{"GSM", 0x5B7F, 0, "LG ULTRAFINE", ""};
const EdidFields kNumbered{"AUS", 0x2707, 0x00C0FFEE, "", ""};

// Each case: the monitors DDC/CI found, what the outputs say, and which output shows
// which monitor (-1: none for certain).
TEST(MatchMonitors, TellsEachMonitorsOutput) {
    struct Case {
        const char* name;
        std::vector<MonitorIdentity> monitors;
        std::vector<MonitorIdentity> outputs;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"same model, two serials: by serial, whatever the connectors say",
         {Ddc("DP-1", kDellA), Ddc("DP-2", kDellB)},
         {Randr("DP-1", kDellB), Randr("DP-2", kDellA)},
         {1, 0}},
        {"same model, no serials: by connector, X's names for the kernel's",
         {Ddc("HDMI-A-1", kNoSerial), Ddc("DP-3", kNoSerial)},
         {Randr("DP3", kNoSerial), Randr("HDMI-1", kNoSerial)},
         {1, 0}},
        {"same model, no serials, no connectors to tell them apart",
         {Ddc("", kNoSerial), Ddc("", kNoSerial)},
         {Randr("HDMI-1", kNoSerial), Randr("DP-1", kNoSerial)},
         {-1, -1}},
        {"no serial, one of its kind: by make and model",
         {Ddc("", kNoSerial)},
         {Randr("eDP-1", kDellA), Randr("HDMI-1", kNoSerial)},
         {1}},
        {"a monitor without EDID: by its connector",
         {Bare("HDMI-A-2"), Ddc("DP-1", kDellA)},
         {Randr("DP-1", kDellA), Bare("HDMI-2")},
         {1, 0}},
        {"an output that says nothing of its monitor: by connector",
         {Ddc("DP-1", kDellA)},
         {Bare("eDP-1"), Bare("DP-1")},
         {1}},
        {"the monitor on the connector is another one: no match",
         {Ddc("DP-1", kDellA)},
         {Randr("DP-1", kDellB)},
         {-1}},
        {"Mutter's words: PNP id, the name or the product code, the serial or its number",
         {Ddc("DP-1", kDellA), Ddc("DP-2", kNumbered), Ddc("DP-3", kNoSerial)},
         {Words("DP-3", "GSM", "LG ULTRAFINE", "0x00000000"), Words("DP-2", "AUS", "0x2707", "0x00c0ffee"),
          Words("DP-1", "DEL", "DELL U2415", "7MT0167B2YNL")},
         {2, 1, 0}},
        {"wlroots' words: the maker's name, the product code in capitals, its number as it computes it",
         {Ddc("DP-1", kNumbered)},
         {Words("DP-1", "ASUSTek COMPUTER INC", "0x2707", "0x0000FFEE"), Words("DP-2", "Dell Inc.", "DELL U2415", "")},
         {0}},
        {"another maker's PNP id is another monitor",
         {Ddc("DP-1", kNoSerial)},
         {Words("DP-1", "SAM", "LG ULTRAFINE", "")},
         {-1}},
        {"Mutter knows nothing of a monitor without EDID: by connector",
         {Bare("Virtual-1")},
         {Words("Virtual-1", "unknown", "unknown", "unknown")},
         {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchMonitors(c.monitors, c.outputs), c.expected);
    }
}

TEST(MatchMonitors, ConnectorsAcrossSpellings) {
    EXPECT_TRUE(SameConnector("HDMI-A-1", "HDMI-1"));
    EXPECT_TRUE(SameConnector("DP-1", "DP1"));
    EXPECT_TRUE(SameConnector("eDP-1", "EDP-1"));
    EXPECT_TRUE(SameConnector("DVI-D-1", "DVI-D-1"));
    EXPECT_FALSE(SameConnector("DP-1", "DP-11"));
    EXPECT_FALSE(SameConnector("HDMI-A-1", "HDMI-A-2"));
    EXPECT_FALSE(SameConnector("", ""));
}

TEST(MonitorIdentityLabel, NamesTheMonitorAsAPersonKnowsIt) {
    EXPECT_EQ(Ddc("DP-1", kDellA).label(), "DELL U2415 (DP-1)");
    EXPECT_EQ(Ddc("", kNumbered).label(), "AUS 0x2707");
    EXPECT_EQ(Words("DP-1", "Dell Inc.", "DELL U2415", "X").label(), "Dell Inc. DELL U2415 (DP-1)");
    EXPECT_EQ(Bare("HDMI-A-1").label(), "HDMI-A-1");
}

}  // namespace
}  // namespace duskvane
