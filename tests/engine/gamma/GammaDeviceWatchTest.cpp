// The device over outputs that come and go, another program resetting a held level, and
// a record that outlives a crash; timers in virtual time.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "TempDir.h"
#include "VirtualTime.h"
#include "OwnRamp.h"
#include "engine/gamma/GammaDevice.h"
#include "engine/gamma/MemoryGammaBackend.h"
#include "engine/gamma/RampRecord.h"

namespace duskvane {
namespace {

using Output = MemoryGammaBackend::Output;

using testing::OwnRamp;

ChannelRamps Level(std::uint16_t level, std::size_t size) { return ResampleToSize(BuildLevelRamp(level), size); }

// Output 1 (key 1) lit, output 2 (key 2) dark, each with its own ramp.
class GammaDeviceWatchTest : public ::testing::Test {
protected:
    GammaDeviceWatchTest() {
        auto backend = std::make_unique<MemoryGammaBackend>(
            std::vector<Output>{{"lit", OwnRamp(256, 1), true, true, true, 0},
                                {"dark", OwnRamp(1024, 2), true, true, false, 0}});
        memory = backend.get();
        device = std::make_unique<GammaDevice>(std::move(backend));
        device->setRepairTimer(repairTimer.get());
    }
    ~GammaDeviceWatchTest() override { device->setRepairTimer(nullptr); }

    Output& out(int i) { return memory->outputs().at(static_cast<std::size_t>(i)); }
    void change(const std::function<void()>& how) {
        how();
        memory->notifyChanged();
        device->processNotifications();
    }

    testing::VirtualTimerScheduler time;
    std::unique_ptr<testing::VirtualTimer> repairTimer = time.makeTimer(0, false);
    MemoryGammaBackend* memory = nullptr;
    std::unique_ptr<GammaDevice> device;
};

TEST_F(GammaDeviceWatchTest, DarkOutputsAreNeverWrittenNorRead) {
    device->saveStartupRamps();
    const int readsAtStart = memory->readCount();
    EXPECT_EQ(readsAtStart, 1);
    for (const std::uint16_t level : {64, 63, 62}) EXPECT_TRUE(device->setRamp(BuildLevelRamp(level)));
    EXPECT_EQ(memory->writeCount(), 3);
    EXPECT_EQ(out(1).ramp, OwnRamp(1024, 2));
    EXPECT_TRUE(device->restoreStartupRamps());
    EXPECT_EQ(out(0).ramp, OwnRamp(256, 1));
    EXPECT_EQ(out(1).ramp, OwnRamp(1024, 2));
    EXPECT_EQ(memory->writeCount(), 4);
}

// Lit while a level is held: its own ramp is saved, then it gets the level; the exit
// gives it back even after it went dark again. Lit while at Day: only saved.
TEST_F(GammaDeviceWatchTest, AnOutputThatLightsUpGetsTheLevelAndItsOwnRampBack) {
    device->saveStartupRamps();
    device->setRamp(BuildLevelRamp(64));
    change([&] { out(1).lit = true; });
    EXPECT_EQ(out(1).ramp, Level(64, 1024));

    change([&] { out(1).lit = false; });
    device->setRamp(BuildLevelRamp(60));
    EXPECT_EQ(out(1).ramp, Level(64, 1024)) << "a dark output was written";
    EXPECT_TRUE(device->restoreStartupRamps());
    EXPECT_EQ(out(0).ramp, OwnRamp(256, 1));
    EXPECT_EQ(out(1).ramp, OwnRamp(1024, 2));

    // At Day nothing is held: a monitor switched on keeps its ramp, and is saved so the
    // next level and its restore treat it like the others.
    change([&] {
        out(1).lit = false;
        out(1).ramp = OwnRamp(1024, 7);
    });
    change([&] { out(1).lit = true; });
    EXPECT_EQ(out(1).ramp, OwnRamp(1024, 7));
    device->setRamp(BuildLevelRamp(40));
    EXPECT_EQ(out(1).ramp, Level(40, 1024));
    device->restoreStartupRamps();
    EXPECT_EQ(out(1).ramp, OwnRamp(1024, 7));
}

TEST_F(GammaDeviceWatchTest, OutputsThatComeAndGoAreTakenAndDroppedWithoutError) {
    device->saveStartupRamps();
    device->setRamp(BuildLevelRamp(64));
    // A new CRTC (another graphics card, a dock) appears lit, and the dark one goes away.
    change([&] {
        memory->outputs().push_back({"new", OwnRamp(4096, 3), true, true, true, 9});
        memory->outputs().erase(memory->outputs().begin() + 1);
    });
    EXPECT_EQ(out(1).ramp, Level(64, 4096));
    EXPECT_TRUE(device->setRamp(BuildLevelRamp(50)));
    // The lit output unplugged with our level on it: gone, no error, no write.
    change([&] { memory->outputs().erase(memory->outputs().begin()); });
    const int writes = memory->writeCount();
    EXPECT_TRUE(device->restoreStartupRamps());
    EXPECT_EQ(memory->writeCount(), writes + 1);
    EXPECT_EQ(out(0).ramp, OwnRamp(4096, 3));
}

// Another program resets the ramp: the held level is back within one check (under 10 s),
// with one read per lit output per check and no write while nothing changed.
TEST_F(GammaDeviceWatchTest, RepairPutsAHeldLevelBackWithinOneCheck) {
    device->saveStartupRamps();
    EXPECT_FALSE(repairTimer->enabled());
    device->setRamp(BuildLevelRamp(64));
    ASSERT_TRUE(repairTimer->enabled());
    EXPECT_EQ(repairTimer->interval(), GammaDevice::kRepairIntervalMs);

    const int reads = memory->readCount(), writes = memory->writeCount();
    EXPECT_LT(GammaDevice::kRepairIntervalMs * 105 / 100, 10'000u) << "a reset could stay longer than 10 s";
    time.advanceBy(60'000);
    EXPECT_EQ(memory->readCount(), reads + 60'000 / int(GammaDevice::kRepairIntervalMs));
    EXPECT_EQ(memory->writeCount(), writes) << "rewrote a ramp that had not changed";

    time.advanceBy(1'000);
    out(0).ramp = ResampleToSize(NeutralRamp(), 256);  // a VT switch, another program
    time.advanceBy(GammaDevice::kRepairIntervalMs);
    EXPECT_EQ(out(0).ramp, Level(64, 256));
    EXPECT_EQ(memory->writeCount(), writes + 1);

    // After Day the screen is left to others: no check, no write.
    device->restoreStartupRamps();
    EXPECT_FALSE(repairTimer->enabled());
    out(0).ramp = ResampleToSize(NeutralRamp(), 256);
    const int afterDay = memory->readCount();
    time.advanceBy(60'000);
    EXPECT_EQ(out(0).ramp, ResampleToSize(NeutralRamp(), 256));
    EXPECT_EQ(memory->readCount(), afterDay);
}

// The record outlives a crash: a new device on the same screen takes the ramp from before
// the crashed run when the screen still shows what that run set, and the screen's own
// ramp when someone has changed it since.
TEST(GammaDeviceRecordTest, ARestartAfterACrashPutsBackTheRampFromBeforeIt) {
    testing::TempDir dir;
    const auto file = dir.path() / "ramps.rec";
    std::vector<Output> screen{{"a", OwnRamp(256, 1), true, true, true, 0}, {"b", OwnRamp(1024, 2), true, true, true, 0}};

    {
        auto backend = std::make_unique<MemoryGammaBackend>(screen);
        auto* memory = backend.get();
        GammaDevice crashed(std::move(backend));
        crashed.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
        crashed.saveStartupRamps();
        crashed.setRamp(BuildLevelRamp(64));
        crashed.setRamp(BuildLevelRamp(63));
        screen = memory->outputs();
        // The process is gone: its record now names a writer that no longer runs.
        auto record = DecodeRampRecord([&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }());
        ASSERT_TRUE(record);
        ASSERT_EQ(record->outputs.size(), 2u);
        record->pidStart += 1;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << EncodeRampRecord(*record);
    }
    // Someone reset output b meanwhile.
    screen[1].ramp = OwnRamp(1024, 5);

    auto backend = std::make_unique<MemoryGammaBackend>(screen);
    auto* memory = backend.get();
    GammaDevice next(std::move(backend));
    next.keepRecord(std::make_unique<RampRecordFile>(file, ":0.0"));
    EXPECT_EQ(next.saveStartupRamps(), ResampleTo256(OwnRamp(256, 1)));
    next.setRamp(BuildLevelRamp(100));
    EXPECT_TRUE(next.restoreStartupRamps());
    EXPECT_EQ(memory->outputs()[0].ramp, OwnRamp(256, 1));
    EXPECT_EQ(memory->outputs()[1].ramp, OwnRamp(1024, 5));
    // An orderly end holds nothing: no record is left.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace duskvane
