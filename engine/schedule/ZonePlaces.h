#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SunTimes.h"

namespace duskvane {

// A time zone's principal place, as the tz database's zone.tab lists it.
struct ZonePlace {
    std::string zone;  // the zone.tab zone it is the place of ("America/New_York" for US/Eastern)
    GeoPoint point;
};

// The principal place of a zone by any of its names: the zone's own line of zone.tab,
// or the line of the zone a link names (US/Eastern -> America/New_York). Zones with no
// place (UTC, Etc/GMT+5) and unknown names give nullopt. The table is compiled in, so
// this works alike where the system has no tz database (Windows).
std::optional<ZonePlace> ZonePlaceFor(std::string_view zone);

// ISO 6709 coordinates as zone.tab writes them: +DDMM+DDDMM or +DDMMSS+DDDMMSS (latitude
// then longitude, north and east positive); nullopt for anything else.
std::optional<GeoPoint> ParseIso6709(std::string_view text);

namespace zone_table {
// Rows generated at build time from zone.tab and tzdata.zi (ZonePlacesTable.cmake).
struct ZonePlaceRow {
    const char* zone;
    const char* coordinates;  // ISO 6709
};
struct ZoneLinkRow {
    const char* link;
    const char* target;
};
extern const ZonePlaceRow kPlaces[];
extern const std::size_t kPlaceCount;
extern const ZoneLinkRow kLinks[];
extern const std::size_t kLinkCount;
}  // namespace zone_table

}  // namespace duskvane
