# Included from app/CMakeLists.txt for Windows: the executable's version resource and
# its icon, the window icon's picture in the sizes Windows shows (Explorer, the taskbar,
# the Start menu). The icon renderer is a build tool, so it comes from a build for this
# machine: DUSKVANE_HOST_RENDER_ICONS names it (scripts/windows.sh builds it).
set(DUSKVANE_HOST_RENDER_ICONS "" CACHE FILEPATH "render_icons built for the build machine")
if(NOT DUSKVANE_HOST_RENDER_ICONS)
  message(FATAL_ERROR "The Windows build needs render_icons built for this machine: "
                      "-DDUSKVANE_HOST_RENDER_ICONS=<host build>/data/render_icons (scripts/windows.sh does it)")
endif()
set(DUSKVANE_ICO ${CMAKE_CURRENT_BINARY_DIR}/duskvane.ico)
add_custom_command(OUTPUT ${DUSKVANE_ICO}
  COMMAND ${DUSKVANE_HOST_RENDER_ICONS} --ico ${DUSKVANE_ICO} 16 20 24 32 40 48 64 256
  DEPENDS ${DUSKVANE_HOST_RENDER_ICONS}
  COMMENT "Rendering the Windows icon"
  VERBATIM)
add_custom_target(duskvane_ico DEPENDS ${DUSKVANE_ICO})
add_dependencies(duskvane duskvane_ico)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/duskvane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/duskvane.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/duskvane.rc PROPERTIES OBJECT_DEPENDS ${DUSKVANE_ICO})
