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

// The latest of the down and up minutes that lies strictly after `lastLook` and strictly
// before `now` (local minute counts, see Clock::localMinute). `now` itself belongs to the
// clock match. Without a last look (the program just started) the whole day before `now`
// counts. A clock set back (`now` not after `lastLook`) misses nothing. Equal minutes
// never count: equal times switch automatic mode off instead.
MissedMinute LatestMissedMinute(std::optional<std::int64_t> lastLook, std::int64_t now, std::optional<int> down,
                                std::optional<int> up);

}  // namespace duskvane
