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
    ASSERT_EQ(hand.size(), 5u);
    const char* texts[] = {"Day", "Night", "Automatic mode", "Show window", "Quit"};
    for (std::size_t i = 0; i < hand.size(); ++i) {
        EXPECT_EQ(hand[i].text, texts[i]);
        EXPECT_EQ(hand[i].checkable, hand[i].command == TrayCommand::AutomaticMode);
        EXPECT_FALSE(hand[i].checked);
    }
    EXPECT_TRUE(TrayMenu(Automatic(100, NextChange::FadesDownAt, "21:30"))[2].checked);
}

TEST(TrayScroll, EachNotchMovesTheLevelInHandModeOnly) {
    struct Case {
        const char* what;
        DimmerStatus status;
        std::vector<int> deltas;  // one wheel event each
        std::optional<std::int32_t> last;  // what the last event asks for
    };
    const Case cases[] = {
        {"a notch up", Hand(100), {120}, 104},
        {"a notch down", Hand(100), {-120}, 96},
        {"two notches in one event", Hand(100), {240}, 108},
        {"a touchpad's small deltas add up to a notch", Hand(100), {40, 40, 40}, 104},
        {"less than a notch does nothing yet", Hand(100), {40, 40}, std::nullopt},
        {"turning back drops the part of a notch", Hand(100), {100, -40, -40}, std::nullopt},
        {"stops at the gauge's top", Hand(148), {120}, 150},
        {"nothing past the top", Hand(150), {120}, std::nullopt},
        {"stops at the gauge's bottom", Hand(3), {-120}, 1},
        {"automatic mode ignores the wheel", Automatic(100, NextChange::FadesDownAt, "21:30"), {120}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrayScroll scroll;
        std::optional<std::int32_t> level;
        for (const int delta : c.deltas) level = scroll.turned(c.status, delta);
        EXPECT_EQ(level, c.last);
    }
}

TEST(TrayScroll, WhatWasLeftOfANotchInAutomaticModeIsForgotten) {
    TrayScroll scroll;
    EXPECT_FALSE(scroll.turned(Hand(100), 80));
    EXPECT_FALSE(scroll.turned(Automatic(100, NextChange::FadesDownAt, "21:30"), 80));
    EXPECT_FALSE(scroll.turned(Hand(100), 80)) << "80 + 80 would have made a notch";
}

}  // namespace
}  // namespace duskvane
