#include "ZonePlaces.h"

#include <algorithm>

namespace duskvane {

namespace {

// Degrees from `degreeDigits` digits of degrees, then two of minutes and, when
// `withSeconds`, two of seconds; `text` starts at the sign.
std::optional<double> ParseAngle(std::string_view text, std::size_t degreeDigits, bool withSeconds) {
    const std::size_t digits = degreeDigits + (withSeconds ? 4 : 2);
    if (text.size() != 1 + digits || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    if (!std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto number = [&](std::size_t at, std::size_t count) {
        int n = 0;
        for (std::size_t i = 0; i < count; ++i) n = n * 10 + (text[1 + at + i] - '0');
        return n;
    };
    const int minutes = number(degreeDigits, 2);
    const int seconds = withSeconds ? number(degreeDigits + 2, 2) : 0;
    if (minutes > 59 || seconds > 59) return std::nullopt;
    const double value = number(0, degreeDigits) + minutes / 60.0 + seconds / 3600.0;
    return text[0] == '-' ? -value : value;
}

std::optional<std::string_view> CoordinatesOf(std::string_view zone) {
    for (std::size_t i = 0; i < zone_table::kPlaceCount; ++i)
        if (zone == zone_table::kPlaces[i].zone) return std::string_view(zone_table::kPlaces[i].coordinates);
    return std::nullopt;
}

std::optional<std::string_view> LinkTarget(std::string_view link) {
    for (std::size_t i = 0; i < zone_table::kLinkCount; ++i)
        if (link == zone_table::kLinks[i].link) return std::string_view(zone_table::kLinks[i].target);
    return std::nullopt;
}

}  // namespace

std::optional<GeoPoint> ParseIso6709(std::string_view text) {
    // The longitude starts at the second sign.
    const std::size_t split = text.find_first_of("+-", 1);
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view latitude = text.substr(0, split);
    const std::string_view longitude = text.substr(split);
    const bool withSeconds = latitude.size() == 7;
    const auto lat = ParseAngle(latitude, 2, withSeconds);
    const auto lon = ParseAngle(longitude, 3, withSeconds);
    if (!lat || !lon || *lat > 90 || *lon > 180 || *lat < -90 || *lon < -180) return std::nullopt;
    return GeoPoint{*lat, *lon};
}

std::optional<ZonePlace> ZonePlaceFor(std::string_view zone) {
    // A zone with its own line keeps it (Arctic/Longyearbyen is a link to Europe/Berlin
    // in the data, but a place of its own in zone.tab); otherwise the links are followed,
    // a few steps at most, in case a link ever names another link.
    std::string_view name = zone;
    for (int step = 0; step < 4; ++step) {
        if (const auto coordinates = CoordinatesOf(name)) {
            const auto point = ParseIso6709(*coordinates);
            if (!point) return std::nullopt;
            return ZonePlace{std::string(name), *point};
        }
        const auto target = LinkTarget(name);
        if (!target) return std::nullopt;
        name = *target;
    }
    return std::nullopt;
}

}  // namespace duskvane
