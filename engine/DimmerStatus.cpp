#include "DimmerStatus.h"

#include <algorithm>

#include "engine/schedule/SunSchedule.h"

namespace duskvane {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// Minutes from `now` until the clock next shows hh:mm; the minute being shown counts as
// a whole day away, since its tick has already run.
int MinutesUntil(const LocalTime& now, int hour, int minute) {
    const int from = now.hour * 60 + now.minute;
    const int to = hour * 60 + minute;
    const int d = ((to - from) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    return d == 0 ? kMinutesPerDay : d;
}

// A down or up time on a day the sun gives none.
std::string NoTimeText() { return std::string(kNoSunTimeText) + ":" + kNoSunTimeText; }

}  // namespace

void SetWhatComesNext(DimmerStatus& status, const ScheduleState& schedule, const LocalTime& now) {
    status.nextTime.clear();
    status.fadeTarget = 0;
    if (!schedule.automatic) {
        status.next = NextChange::None;
    } else if (schedule.fadingDown) {
        status.next = NextChange::FadingDown;
        status.fadeTarget = status.minimum + 1;
    } else if (schedule.fadingUp) {
        status.next = NextChange::FadingUp;
        status.fadeTarget = kNeutralLevel;
    } else if (status.downTime == NoTimeText() && status.upTime == NoTimeText()) {
        status.next = NextChange::None;
    } else if (status.upTime == NoTimeText() ||
               (status.downTime != NoTimeText() && MinutesUntil(now, schedule.downHour, schedule.downMinute) <=
                                                       MinutesUntil(now, schedule.upHour, schedule.upMinute))) {
        status.next = NextChange::FadesDownAt;
        status.nextTime = status.downTime;
    } else {
        status.next = NextChange::FadesUpAt;
        status.nextTime = status.upTime;
    }
}

std::string NextChangeText(const DimmerStatus& status) {
    switch (status.next) {
        case NextChange::None: return {};
        case NextChange::FadingDown: return "fading down to " + std::to_string(status.fadeTarget);
        case NextChange::FadingUp: return "fading up to " + std::to_string(status.fadeTarget);
        case NextChange::FadesDownAt: return "fades down at " + status.nextTime;
        case NextChange::FadesUpAt: return "fades up at " + status.nextTime;
    }
    return {};
}

std::string StatusLine(const DimmerStatus& status) {
    std::string line = "level " + std::to_string(status.level) + (status.automatic ? ", automatic" : ", hand") +
                       " mode, down " + status.downTime + ", up " + status.upTime + ", minimum " +
                       std::to_string(status.minimum);
    if (const std::string next = NextChangeText(status); !next.empty()) line += ", " + next;
    line += ", warmth " + std::to_string(status.warmth) + " K";
    if (status.nightWarmth != kNeutralKelvin) line += " (night " + std::to_string(status.nightWarmth) + " K)";
    if (status.followSun) {
        std::string sun;
        if (!status.sunset.empty()) sun += "sunset " + status.sunset;
        if (!status.sunrise.empty()) sun += (sun.empty() ? "" : ", ") + std::string("sunrise ") + status.sunrise;
        if (status.place)
            sun += (sun.empty() ? "place " : " at ") + PlaceText(status.place->point) + " (from " + status.place->from +
                   ")";
        if (!sun.empty()) line += ", " + sun;
    }
    if (!status.sunNote.empty()) line += ", " + status.sunNote;
    if (status.backlightPercent) line += ", backlight " + std::to_string(*status.backlightPercent) + " %";
    if (status.coloursPercent) line += ", colours " + std::to_string(*status.coloursPercent) + " %";
    if (!status.backlightNote.empty()) line += ", " + status.backlightNote;
    // Only the monitors set apart from the dial: the rest show the level above.
    for (const auto& monitor : status.monitors)
        if (monitor.offset != 0)
            line += ", " + monitor.label + " level " + std::to_string(monitor.level) + " (offset " +
                    (monitor.offset > 0 ? "+" : "") + std::to_string(monitor.offset) + ")";
    return line;
}

HeldLevel HoldLevelTo(std::int32_t level, std::int32_t minimum, std::int32_t target) {
    target = std::clamp(target, kLowestLevel, kHighestLevel);
    level = std::clamp(level, kLowestLevel, kHighestLevel);
    while (level != target) {
        level += target > level ? 1 : -1;
        if (minimum == level) --minimum;
        if (level == 1) minimum = 0;
    }
    return {level, minimum};
}

}  // namespace duskvane
