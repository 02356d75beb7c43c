#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/gamma/WhitePoint.h"
#include "engine/schedule/Clock.h"
#include "engine/schedule/SunTimes.h"

namespace duskvane {

// The current level's bounds, as the window's Brightness volume gauge holds them.
inline constexpr std::int32_t kLowestLevel = 1;
inline constexpr std::int32_t kHighestLevel = 150;
inline constexpr std::int32_t kNeutralLevel = 128;

// What the schedule does next.
enum class NextChange {
    None,         // hand mode: the level stays until a person changes it
    FadingDown,   // a fade down runs now, towards `fadeTarget`
    FadingUp,     // a fade up runs now, towards 128
    FadesDownAt,  // the fade down starts at `nextTime`
    FadesUpAt,    // the fade up starts at `nextTime`
};

// One monitor (one lit output) as the status shows it.
struct MonitorStatus {
    std::string name;   // the name its offset is kept under (MonitorName)
    std::string label;  // the display system's name for it ("DELL U2415 (DP-1)")
    int offset = 0;
    std::int32_t level = kNeutralLevel;  // the level it shows: the dial's plus its offset
    // Its backlight or own brightness in per cent of its range; none where the colours
    // do all its dimming.
    std::optional<std::int32_t> backlightPercent;
    // What its colour table multiplies the light by, in per cent (100: its full light).
    std::int32_t coloursPercent = 100;
    // How its backlight is driven ("logind (intel_backlight)"); empty: colours only.
    std::string drivenBy;
    // Why its backlight or own brightness takes no part; empty where it does.
    std::string why;
    bool operator==(const MonitorStatus&) const = default;
};

// The dimmer as its window shows it, for the tray, `--status` and `--watch`.
struct DimmerStatus {
    std::int32_t level = kNeutralLevel;
    std::int32_t minimum = 0;
    bool automatic = false;
    std::string downTime;  // "21:30", the window's own texts
    std::string upTime;
    NextChange next = NextChange::None;
    std::string nextTime;        // FadesDownAt, FadesUpAt
    std::int32_t fadeTarget = 0;  // FadingDown, FadingUp
    // Following the sun on a day without a fade: why ("the sun does not set at 69.6° N
    // on 21 June"); the time shows as "--:--".
    std::string sunNote;
    // Backlight first: the backlight's value in per cent of its range and the colour
    // table's factor in per cent beside it; none while the backlight takes no part.
    std::optional<std::int32_t> backlightPercent;
    std::optional<std::int32_t> coloursPercent;
    // Why the backlight takes no part though asked to, or that the colours cannot go
    // below it here ("backlight not used: ...").
    std::string backlightNote;
    // Each lit monitor, in the display system's order.
    std::vector<MonitorStatus> monitors;

    // The colour temperature the screen shows now (6500 K: no warmth) and the night's.
    int warmth = kNeutralKelvin;
    int nightWarmth = kNeutralKelvin;
    // Following the sun: today's sunset and sunrise ("22:44", without the offsets; empty
    // on a day without one) and the place they are computed for, with where it came from
    // ("time zone Europe/Oslo" or "settings"); none without a place.
    bool followSun = false;
    std::string sunset, sunrise;
    struct Place {
        GeoPoint point;
        std::string from;
        bool operator==(const Place&) const = default;
    };
    std::optional<Place> place;

    bool operator==(const DimmerStatus&) const = default;
};

// The schedule as the window holds it: the mode, the fade timers, the two times.
struct ScheduleState {
    bool automatic = false;
    bool fadingDown = false;  // TimerDB enabled
    bool fadingUp = false;    // TimerUB enabled
    int downHour = 21, downMinute = 30, upHour = 6, upMinute = 30;
};

// Fills `next`, `nextTime` and `fadeTarget` of `status` (level, minimum and the time
// texts already set): a running fade first, otherwise whichever of the two times the
// clock reaches first after `now`; a time the sun does not give today never comes.
void SetWhatComesNext(DimmerStatus& status, const ScheduleState& schedule, const LocalTime& now);

// "fades down at 21:30", "fading up to 128"; empty in hand mode.
std::string NextChangeText(const DimmerStatus& status);

// The one line `--status` prints:
// "level 96, automatic mode, down 21:30, up 06:30, minimum 0, fades up at 06:30, warmth 6500 K",
// the night's temperature when it has one ("warmth 5120 K (night 3400 K)"); following the
// sun, its times and place ("sunset 22:44, sunrise 03:54 at 59°55′ N, 10°45′ E (from time
// zone Europe/Oslo)") and the sun's note when there is one; with backlight first how the
// light is split ("backlight 30 %, colours 70 %") or the backlight's note.
std::string StatusLine(const DimmerStatus& status);

// Where the level ends and where the minimum is pushed when a person holds the
// Brightness volume "+" or "-" until the gauge shows `target`: each step the minimum
// meets the level it is pushed one lower, and a level of 1 sets it to 0. `target` is
// clamped to the gauge's bounds.
struct HeldLevel {
    std::int32_t level;
    std::int32_t minimum;
};
HeldLevel HoldLevelTo(std::int32_t level, std::int32_t minimum, std::int32_t target);

}  // namespace duskvane
