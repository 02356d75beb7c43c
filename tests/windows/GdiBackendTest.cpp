// The GDI backend against stand-in GDI calls: capability learnt by reading, writes
// counted only when they read back (at the 8 bits a driver keeps), one output per
// monitor, and what the gamma device makes of that (no needless repairs, a refusal
// heard, a crashed run's ramp recognised in its 8-bit read-back).
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "TempDir.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/GdiGammaBackend.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {
namespace {

using Ramp = std::array<unsigned short, 3 * 256>;

// A desktop of monitors, as GDI shows them. Each keeps only the high byte of every
// entry (x 257), as wine and many drivers do; a refusing one keeps its ramp and still
// says yes, as Windows does with a ramp it judges unreadable.
struct FakeDesktop {
    std::vector<std::wstring> monitors{L"\\\\.\\DISPLAY1", L"\\\\.\\DISPLAY2"};
    std::map<std::wstring, Ramp> ramps;
    std::map<std::wstring, bool> unreadable, refusesSilently;
    // Windows' limit on ramps far from neutral, while GdiIcmGammaRange is not set: here,
    // any entry below half of the identity's is refused (and still said yes to).
    bool limitedRange = false;
    int sets = 0;

    static bool FarFromNeutral(const unsigned short* in) {
        for (std::size_t i = 0; i < 3 * 256; ++i)
            if (in[i] < (i % 256) * 256 / 2) return true;
        return false;
    }

    static Ramp Eight(const unsigned short* in) {
        Ramp out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned short>((in[i] >> 8) * 257);
        return out;
    }
    Ramp& ramp(const std::wstring& m) {
        if (!ramps.count(m)) ramps[m] = Eight(NeutralRamp().entries.data());
        return ramps[m];
    }
    GdiGammaCalls calls() {
        GdiGammaCalls c;
        c.listDisplays = [this] { return monitors; };
        c.get = [this](const std::wstring& m, unsigned short* out) {
            if (unreadable[m]) return false;
            const Ramp& r = ramp(m);
            std::copy(r.begin(), r.end(), out);
            return true;
        };
        c.set = [this](const std::wstring& m, const unsigned short* in) {
            ++sets;
            if (!refusesSilently[m] && !(limitedRange && FarFromNeutral(in))) ramp(m) = Eight(in);
            return true;
        };
        return c;
    }
};

ChannelRamps Channels(const GammaRamp& r) { return ResampleToSize(r, 256); }

TEST(GdiBackend, LearnsEachMonitorsCapabilityByReadingItsRamp) {
    FakeDesktop desktop;
    desktop.unreadable[L"\\\\.\\DISPLAY2"] = true;
    std::string why;
    auto backend = GdiGammaBackend::open(&why, desktop.calls());
    ASSERT_TRUE(backend) << why;
    ASSERT_EQ(backend->outputCount(), 2);
    EXPECT_EQ(backend->outputName(0), "\\\\.\\DISPLAY1");
    EXPECT_EQ(backend->rampSize(0), 256u);
    EXPECT_EQ(backend->rampSize(1), 0u);
    EXPECT_NE(backend->outputKey(0), backend->outputKey(1));

    desktop.unreadable[L"\\\\.\\DISPLAY1"] = true;
    EXPECT_FALSE(GdiGammaBackend::open(&why, desktop.calls()));
    EXPECT_EQ(why, "the display driver gives no gamma ramp for any monitor");
    desktop.monitors.clear();
    EXPECT_FALSE(GdiGammaBackend::open(&why, desktop.calls()));
    EXPECT_EQ(why, "Windows lists no monitor on this desktop");
}

TEST(GdiBackend, AWriteCountsWhenItReadsBackAtTheDriversPrecision) {
    FakeDesktop desktop;
    desktop.refusesSilently[L"\\\\.\\DISPLAY2"] = true;
    auto backend = GdiGammaBackend::open(nullptr, desktop.calls());
    ASSERT_TRUE(backend);
    const ChannelRamps level = Channels(BuildLevelRamp(64));
    EXPECT_TRUE(backend->writeRamp(0, level));  // kept at 8 bits: the same ramp
    EXPECT_FALSE(backend->writeRamp(1, level)); // said yes, kept its own: refused
    ChannelRamps read;
    ASSERT_TRUE(backend->readRamp(0, read));
    EXPECT_NE(read, level);
    EXPECT_TRUE(backend->sameRamp(read, level));
    ChannelRamps off = level;
    off.green[200] = static_cast<std::uint16_t>(off.green[200] + 256);
    EXPECT_FALSE(backend->sameRamp(read, off));
}

TEST(GdiBackend, TheDeviceRepairsOnlyWhatAnotherProgramChanged) {
    FakeDesktop desktop;
    GammaDevice device(GdiGammaBackend::open(nullptr, desktop.calls()));
    device.saveStartupRamps();
    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    const int setsAfterLevel = desktop.sets;
    EXPECT_EQ(device.repair(), 0) << "an 8-bit read-back of our own level is not a reset";
    EXPECT_EQ(desktop.sets, setsAfterLevel);

    desktop.ramp(L"\\\\.\\DISPLAY1") = FakeDesktop::Eight(NeutralRamp().entries.data());
    EXPECT_EQ(device.repair(), 1);
    EXPECT_EQ(desktop.ramp(L"\\\\.\\DISPLAY1"), FakeDesktop::Eight(BuildLevelRamp(64).entries.data()));
}

TEST(GdiBackend, ARefusedLevelIsHeardOncePerMonitorUntilItIsTakenAgain) {
    FakeDesktop desktop;
    desktop.refusesSilently[L"\\\\.\\DISPLAY2"] = true;
    GammaDevice device(GdiGammaBackend::open(nullptr, desktop.calls()));
    std::vector<std::string> heard;
    device.setOnRefusal([&heard](const std::string& output) { heard.push_back(output); });
    device.saveStartupRamps();
    EXPECT_FALSE(device.setRamp(BuildLevelRamp(64)));
    EXPECT_FALSE(device.setRamp(BuildLevelRamp(63)));
    EXPECT_EQ(heard, std::vector<std::string>{"\\\\.\\DISPLAY2"});
    desktop.refusesSilently[L"\\\\.\\DISPLAY2"] = false;
    EXPECT_TRUE(device.setRamp(BuildLevelRamp(62)));
    desktop.refusesSilently[L"\\\\.\\DISPLAY2"] = true;
    EXPECT_FALSE(device.setRamp(BuildLevelRamp(61)));
    EXPECT_EQ(heard.size(), 2u);
}

// A warm night under Windows' default limit: the driver says yes and keeps its ramp, the
// device hears the refusal once per monitor, the advice names the registry value, and a
// dimmer but neutral level still goes through. With the limit lifted the warmth shows.
TEST(GdiBackend, AWarmRampWindowsRefusesIsHeardWithTheRegistryValueNamed) {
    FakeDesktop desktop;
    desktop.limitedRange = true;
    auto owned = GdiGammaBackend::open(nullptr, desktop.calls());
    ASSERT_TRUE(owned);
    EXPECT_NE(owned->refusalAdvice().find("GdiIcmGammaRange"), std::string::npos);
    EXPECT_NE(owned->refusalAdvice().find("Allow deeper dimming and warmer colours"), std::string::npos);
    GammaDevice device(std::move(owned));
    std::vector<std::string> heard;
    device.setOnRefusal([&heard](const std::string& output) { heard.push_back(output); });
    device.saveStartupRamps();

    RampRecipe warm;
    warm.level = 100;
    warm.white = WhitePointFor(2500);
    EXPECT_FALSE(device.setRecipe(warm));
    EXPECT_EQ(heard, (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}));
    for (const auto& m : desktop.monitors)
        EXPECT_EQ(desktop.ramp(m), FakeDesktop::Eight(NeutralRamp().entries.data())) << "the driver kept its own";

    RampRecipe dim;
    dim.level = 64;
    EXPECT_TRUE(device.setRecipe(dim));
    EXPECT_EQ(desktop.ramp(L"\\\\.\\DISPLAY1"), FakeDesktop::Eight(BuildLevelRamp(64).entries.data()));

    desktop.limitedRange = false;  // GdiIcmGammaRange=256, after a new sign-in
    EXPECT_TRUE(device.setRecipe(warm));
    const ChannelRamps shown = BuildOutputRamp(warm, {}, 256);
    ChannelRamps read;
    auto& backend = device.backend();
    ASSERT_TRUE(backend.readRamp(0, read));
    EXPECT_TRUE(backend.sameRamp(read, shown));
    EXPECT_EQ(heard.size(), 2u) << "taken: nothing more to say";
}

TEST(GdiBackend, AfterACrashTheNextRunFindsTheRampFromBeforeInAn8BitReadBack) {
    testing::TempDir dir;
    FakeDesktop desktop;
    GammaRamp before = NeutralRamp();
    for (auto& v : before.entries) v = static_cast<std::uint16_t>(v / 4 * 3);  // the user's own, dimmer ramp
    // A run that ended without restoring: the level on every monitor (as the driver
    // keeps it), and its record with the 16-bit ramps it wrote.
    RampRecord left{WindowsSessionId(), 0x7FFFFFF0, 0, {}};
    {
        auto probe = GdiGammaBackend::open(nullptr, desktop.calls());
        for (int i = 0; i < probe->outputCount(); ++i)
            left.outputs.push_back({probe->outputKey(i), Channels(before), {Channels(BuildLevelRamp(64))}});
    }
    for (const auto& m : desktop.monitors) desktop.ramp(m) = FakeDesktop::Eight(BuildLevelRamp(64).entries.data());
    const auto file = dir.path() / L"ramps-\u00e9cran.rec";  // a wide path, as a Windows user's folder can be
    {
        std::ofstream out(file, std::ios::binary);
        out << EncodeRampRecord(left);
    }

    GammaDevice next(GdiGammaBackend::open(nullptr, desktop.calls()));
    next.keepRecord(std::make_unique<RampRecordFile>(file, WindowsSessionId()));
    next.saveStartupRamps();
    ASSERT_TRUE(next.restoreStartupRamps());
    for (const auto& m : desktop.monitors)
        EXPECT_EQ(desktop.ramp(m), FakeDesktop::Eight(before.entries.data())) << "monitor " << m.size();
    EXPECT_FALSE(std::filesystem::exists(file)) << "an orderly end removes the record";
}

TEST(GdiBackend, AMonitorAddedLaterGetsItsOwnStartupRampAndTheLevel) {
    FakeDesktop desktop;
    desktop.monitors.pop_back();
    auto owned = GdiGammaBackend::open(nullptr, desktop.calls());
    GdiGammaBackend& backend = *owned;
    GammaDevice device(std::move(owned));
    device.saveStartupRamps();
    ASSERT_TRUE(device.setRamp(BuildLevelRamp(64)));
    GammaRamp own = NeutralRamp();
    for (auto& v : own.entries) v = static_cast<std::uint16_t>(v / 2);
    desktop.monitors.push_back(L"\\\\.\\DISPLAY2");
    desktop.ramp(L"\\\\.\\DISPLAY2") = FakeDesktop::Eight(own.entries.data());

    device.processNotifications();
    EXPECT_EQ(backend.outputCount(), 1) << "nothing is listed again until Windows says the monitors changed";
    backend.displaysChanged();
    device.processNotifications();
    ASSERT_EQ(backend.outputCount(), 2);
    EXPECT_EQ(desktop.ramp(L"\\\\.\\DISPLAY2"), FakeDesktop::Eight(BuildLevelRamp(64).entries.data()));
    ASSERT_TRUE(device.restoreStartupRamps());
    EXPECT_EQ(desktop.ramp(L"\\\\.\\DISPLAY2"), FakeDesktop::Eight(own.entries.data()));
    EXPECT_EQ(desktop.ramp(L"\\\\.\\DISPLAY1"), FakeDesktop::Eight(NeutralRamp().entries.data()));
}

}  // namespace
}  // namespace duskvane
