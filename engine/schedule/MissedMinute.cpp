#include "MissedMinute.h"

#include <algorithm>

namespace duskvane {

namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

bool TwoDigits(const std::string& text, std::size_t at) {
    return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
}

}  // namespace

std::int64_t LatestMinuteUpTo(std::int64_t now, int minuteOfDay) {
    return now - ((now - minuteOfDay) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
}

std::optional<int> MinuteOfDayFromText(const std::string& text) {
    if (text.size() != 5 || text[2] != ':' || !TwoDigits(text, 0) || !TwoDigits(text, 3)) return std::nullopt;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 60 + minute;
}

MissedMinute LatestMissedMinute(std::optional<std::int64_t> lastLook, std::int64_t now, std::optional<int> down,
                                std::optional<int> up) {
    if (down && up && *down == *up) return MissedMinute::None;
    const std::int64_t earliest = lastLook ? *lastLook + 1 : now - kMinutesPerDay + 1;
    // Before `earliest`: not missed.
    const std::int64_t downAt = down ? LatestMinuteUpTo(now, *down) : earliest - 1;
    const std::int64_t upAt = up ? LatestMinuteUpTo(now, *up) : earliest - 1;
    const std::int64_t latest = std::max(downAt, upAt);
    // The latest scheduled minute is the current one: the clock match acts on it, and
    // an older one must not start the opposite fade beside it.
    if (latest < earliest || latest == now) return MissedMinute::None;
    return downAt > upAt ? MissedMinute::Down : MissedMinute::Up;
}

}  // namespace duskvane
