# Writes the zone table the sun's times are located with: each zone of the tz database's
# zone.tab with its principal place (ISO 6709, as zone.tab writes it), and each link of
# tzdata.zi ("L target link") with the zone it names. Run at build time:
#   cmake -DZONE_TAB=.../zone.tab -DTZDATA_ZI=.../tzdata.zi -DOUTPUT=.../ZonePlacesTable.cpp -P ZonePlacesTable.cmake
foreach(var ZONE_TAB TZDATA_ZI OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZonePlacesTable.cmake needs -D${var}=...")
  endif()
endforeach()

# Zone names are letters, digits, "/", "_", "+" and "-": nothing a C string must escape.
# Anything else means a file we do not understand, and a build that stops says so.
set(name_pattern "[A-Za-z0-9/_+-]+")

file(STRINGS "${ZONE_TAB}" zone_lines REGEX "^[A-Z][A-Z]\t")
set(places "")
set(place_count 0)
foreach(line IN LISTS zone_lines)
  if(NOT line MATCHES "^[A-Z][A-Z]\t([-+][0-9]+[-+][0-9]+)\t(${name_pattern})(\t|$)")
    message(FATAL_ERROR "${ZONE_TAB}: a line not in zone.tab's form: ${line}")
  endif()
  string(APPEND places "    {\"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_1}\"},\n")
  math(EXPR place_count "${place_count} + 1")
endforeach()
if(place_count EQUAL 0)
  message(FATAL_ERROR "${ZONE_TAB} lists no zones")
endif()

file(STRINGS "${TZDATA_ZI}" link_lines REGEX "^L ")
set(links "")
foreach(line IN LISTS link_lines)
  if(NOT line MATCHES "^L (${name_pattern}) (${name_pattern})$")
    message(FATAL_ERROR "${TZDATA_ZI}: a link line not in tzdata.zi's form: ${line}")
  endif()
  string(APPEND links "    {\"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_1}\"},\n")
endforeach()

set(text "// Generated at build time from ${ZONE_TAB} and ${TZDATA_ZI}; do not edit.
#include \"engine/schedule/ZonePlaces.h\"

namespace duskvane::zone_table {

const ZonePlaceRow kPlaces[] = {
${places}};
const std::size_t kPlaceCount = std::size(kPlaces);

const ZoneLinkRow kLinks[] = {
${links}    {nullptr, nullptr},
};
const std::size_t kLinkCount = std::size(kLinks) - 1;

}  // namespace duskvane::zone_table
")
# Rewritten only when it changed, so a rebuild compiles nothing new.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
