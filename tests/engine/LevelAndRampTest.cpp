#include <gtest/gtest.h>

#include "EngineRig.h"

namespace duskvane::testing {
namespace {

ChannelRamps Ramp256(std::uint32_t factor) {
    ChannelRamps r;
    for (std::uint32_t i = 0; i < 256; ++i) r.red.push_back(static_cast<std::uint16_t>(std::min(i * factor, 65535u)));
    r.green = r.red;
    r.blue = r.red;
    return r;
}

TEST(ApplyLevel, SetsTheLevelsRampOnTheScreen) {
    struct Case {
        std::uint16_t level;
        std::uint32_t factor;
    };
    for (const Case c : {Case{0, 128}, Case{1, 129}, Case{64, 192}, Case{128, 256}, Case{129, 257},
                         Case{130, 258}, Case{150, 278}}) {
        EngineRig rig;
        EXPECT_TRUE(rig.engine.ApplyLevel(c.level));
        EXPECT_EQ(rig.screen(), Ramp256(c.factor)) << "level " << c.level;
    }
    EngineRig rig;
    rig.engine.ApplyLevel(150);
    EXPECT_EQ(rig.screen().red[235], 235 * 278);
    EXPECT_EQ(rig.screen().red[236], 65535);
    rig.engine.ApplyLevel(128);
    EXPECT_EQ(rig.screen().blue[255], 65280);
}

TEST(ApplyLevel, ReportsARefusedRampAndLeavesTheScreenAlone) {
    EngineRig rig;
    rig.backend->outputs()[0].acceptsWrites = false;
    EXPECT_FALSE(rig.engine.ApplyLevel(10));
    EXPECT_EQ(rig.screen(), Ramp256(256));
}

TEST(DayAndNight, DayPutsBackTheStartupRampAndShows128) {
    // Started on a dimmed screen: Day brings the dim ramp back while the gauge says 128.
    EngineRig rig(12, 0, 0, {{"dimmed", Ramp256(200)}});
    rig.create();
    rig.engine.ApplyLevel(20);
    rig.BrightVol.setProgress(20);
    rig.engine.RestoreClick();
    EXPECT_EQ(rig.screen(), Ramp256(200));
    EXPECT_EQ(rig.engine.CurrentLevel, 128);
    EXPECT_EQ(rig.BrightVol.progress(), 128);
    EXPECT_EQ(rig.engine.SavedRamp.red()[255], 255 * 200);
}

TEST(DayAndNight, NightShowsTheMinimumsRampAndKeepsTheLevelOneAbove) {
    for (const int minimum : {0, 50, 127}) {
        EngineRig rig;
        rig.Min_B.setProgress(minimum);
        rig.engine.MinBrightClick();
        EXPECT_EQ(rig.BrightVol.progress(), minimum + 1);
        EXPECT_EQ(rig.engine.CurrentLevel, minimum + 1);
        EXPECT_EQ(rig.screen(), Ramp256(static_cast<std::uint32_t>(minimum) + 128));
    }
}

TEST(DayAndNight, AnUnreadableOrBlackStartupRampComesBackNeutral) {
    MemoryGammaBackend::Output black{"black", Ramp256(0)};
    MemoryGammaBackend::Output unreadable{"unreadable", Ramp256(300)};
    unreadable.readable = false;
    EngineRig rig(12, 0, 0, {black, unreadable});
    rig.create();
    rig.engine.ApplyLevel(0);
    rig.engine.RestoreClick();
    EXPECT_EQ(rig.screen(0), Ramp256(256));
    EXPECT_EQ(rig.screen(1), Ramp256(256));
}

}  // namespace
}  // namespace duskvane::testing
