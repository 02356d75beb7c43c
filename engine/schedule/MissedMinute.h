#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace duskvane {

// Which scheduled minute passed without the schedule looking at the clock during it.
enum class MissedMinute { None, Down, Up };

// A down-time or up-time text as a minute of the day; nullopt for a text that the clock
// text can never equal (anything but two digits, ":" and two digits of a real time).
std::optional<int> MinuteOfDayFromText(const std::string& text);

// The last local minute count up to `now` that falls on `minuteOfDay` (`now` itself when
// it does).
std::int64_t LatestMinuteUpTo(std::int64_t now, int minuteOfDay);

// The latest of the down and up minutes after `lastLook` up to `now` (local minute counts,
// see Clock::localMinute), unless that latest one is `now` itself: the clock match acts on
// that one, and nothing older counts beside it. Without a last look (a start that does
// not know the last run's) the whole day up to `now` counts. A clock set back (`now` not after
// `lastLook`) misses nothing. Equal minutes never count: equal times switch automatic
// mode off instead.
MissedMinute LatestMissedMinute(std::optional<std::int64_t> lastLook, std::int64_t now, std::optional<int> down,
                                std::optional<int> up);

}  // namespace duskvane
