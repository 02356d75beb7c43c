#include <gtest/gtest.h>

#include "ui/tray/TrayModel.h"

namespace duskvane {
namespace {

DimmerStatus Hand(std::int32_t level) {
    DimmerStatus s;
    s.level = level;
    s.downTime = "21:30";
    s.upTime = "06:30";
    return s;
}

DimmerStatus Automatic(std::int32_t level, NextChange next, std::string at = {}, std::int32_t target = 0) {
    DimmerStatus s = Hand(level);
    s.automatic = true;
    s.next = next;
    s.nextTime = std::move(at);
    s.fadeTarget = target;
    return s;
}

TEST(TrayToolTip, SaysWhatTheWindowSaysTheModeAndWhatComesNext) {
    EXPECT_EQ(TrayToolTip(Hand(128)), "Brightness volume - 128\nHand mode");
    EXPECT_EQ(TrayToolTip(Automatic(128, NextChange::FadesDownAt, "21:30")),
              "Brightness volume - 128\nAutomatic mode: fades down at 21:30");
    EXPECT_EQ(TrayToolTip(Automatic(77, NextChange::FadingDown, {}, 1)),
              "Brightness volume - 77\nAutomatic mode: fading down to 1");
    EXPECT_EQ(TrayToolTip(Automatic(1, NextChange::FadesUpAt, "06:30")),
              "Brightness volume - 1\nAutomatic mode: fades up at 06:30");
}

TEST(TrayMenu, ListsTheWindowsControlsWithTheModeChecked) {
    const std::vector<TrayMenuEntry> hand = TrayMenu(Hand(100));
    ASSERT_EQ(hand.size(), 6u);
    const char* texts[] = {"Day", "Night", "Automatic mode", "Show window", "Settings\u2026", "Quit"};
    for (std::size_t i = 0; i < hand.size(); ++i) {
        EXPECT_EQ(hand[i].text, texts[i]);
        EXPECT_EQ(hand[i].checkable, hand[i].command == TrayCommand::AutomaticMode);
        EXPECT_FALSE(hand[i].checked);
    }
    EXPECT_TRUE(TrayMenu(Automatic(100, NextChange::FadesDownAt, "21:30"))[2].checked);
}

TEST(TrayScroll, TheWheelMovesTheLevelInHandModeOnly) {
    struct Case {
        const char* what;
        DimmerStatus status;
        std::vector<int> deltas;  // one wheel event each, applied in turn as the window would
        std::int32_t level;       // where the level ends
    };
    const Case cases[] = {
        {"a notch up", Hand(100), {120}, 104},
        {"a notch down", Hand(100), {-120}, 96},
        {"two notches in one event", Hand(100), {240}, 108},
        {"a touchpad's parts of a notch add up to a notch", Hand(100), {40, 40, 40}, 104},
        {"a part worth less than a level still moves one", Hand(100), {10}, 101},
        {"a panel's one step per notch moves a level each", Hand(100), {1, 1, -1}, 101},
        {"turning back drops what was left", Hand(100), {50, -50}, 100},
        {"stops at the gauge's top", Hand(148), {120}, 150},
        {"nothing past the top", Hand(150), {120, 1}, 150},
        {"stops at the gauge's bottom", Hand(3), {-120}, 1},
        {"a host's absurd delta is only a long turn", Hand(100), {2147483647}, 150},
        {"automatic mode ignores the wheel", Automatic(100, NextChange::FadesDownAt, "21:30"), {120, 1}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrayScroll scroll;
        DimmerStatus status = c.status;
        for (const int delta : c.deltas)
            if (const auto level = scroll.turned(status, delta)) status.level = *level;
        EXPECT_EQ(status.level, c.level);
    }
}

TEST(TrayScroll, WhatWasLeftOfALevelInAutomaticModeIsForgotten) {
    TrayScroll scroll;
    EXPECT_EQ(scroll.turned(Hand(100), 50), 101);  // 200 of 120: one level, 80 left
    EXPECT_FALSE(scroll.turned(Automatic(101, NextChange::FadesDownAt, "21:30"), 50));
    EXPECT_EQ(scroll.turned(Hand(101), 70), 103) << "280 of this turn alone; with the 80 it would be 104";
}

}  // namespace
}  // namespace duskvane
