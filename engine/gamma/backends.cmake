# Included from engine/CMakeLists.txt: the display systems' gamma backends.
target_sources(duskvane_engine PRIVATE gamma/PlatformGammaBackend.cpp gamma/PlatformGammaBackend.h)
if(WIN32)
  target_sources(duskvane_engine PRIVATE gamma/GdiGammaBackend.cpp gamma/GdiGammaBackend.h
                                         gamma/RampRecord_win.cpp gamma/RampRecord_win.h)
  target_link_libraries(duskvane_engine PRIVATE gdi32 user32)
elseif(DUSKVANE_HAVE_RANDR AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/gamma/RandrGammaBackend.cpp)
  target_sources(duskvane_engine PRIVATE gamma/RandrGammaBackend.cpp gamma/RandrGammaBackend.h)
  target_compile_definitions(duskvane_engine PRIVATE DUSKVANE_HAVE_RANDR)
  target_link_libraries(duskvane_engine PRIVATE PkgConfig::XCB_RANDR)
endif()

# GNOME: Mutter's display configuration on the session bus.
if(DUSKVANE_HAVE_GNOME)
  qt_wrap_cpp(_gnome_moc gamma/GnomeGammaBackend.h)
  target_sources(duskvane_engine PRIVATE gamma/GnomeGammaBackend.cpp gamma/GnomeGammaBackend.h ${_gnome_moc})
  target_compile_definitions(duskvane_engine PRIVATE DUSKVANE_HAVE_GNOME)
  target_link_libraries(duskvane_engine PUBLIC Qt6::DBus)
endif()

# Wayland: client code generated from our description of the gamma-control protocol.
# The server side is generated too, for the test suite's compositor.
if(DUSKVANE_HAVE_WAYLAND)
  set(_wlr_xml ${CMAKE_CURRENT_SOURCE_DIR}/gamma/protocol/wlr-gamma-control-unstable-v1.xml)
  set(_wlr_gen ${CMAKE_CURRENT_BINARY_DIR}/wayland)
  file(MAKE_DIRECTORY ${_wlr_gen})
  set(_wlr_outputs)
  foreach(_kind client-header server-header private-code)
    if(_kind STREQUAL "private-code")
      set(_out ${_wlr_gen}/wlr-gamma-control-unstable-v1-protocol.c)
    elseif(_kind STREQUAL "client-header")
      set(_out ${_wlr_gen}/wlr-gamma-control-unstable-v1-client-protocol.h)
    else()
      set(_out ${_wlr_gen}/wlr-gamma-control-unstable-v1-server-protocol.h)
    endif()
    add_custom_command(OUTPUT ${_out}
      COMMAND ${WAYLAND_SCANNER} ${_kind} ${_wlr_xml} ${_out}
      DEPENDS ${_wlr_xml} VERBATIM)
    list(APPEND _wlr_outputs ${_out})
  endforeach()
  add_library(duskvane_wlr_gamma_protocol STATIC ${_wlr_outputs})
  target_include_directories(duskvane_wlr_gamma_protocol PUBLIC ${_wlr_gen})
  set_target_properties(duskvane_wlr_gamma_protocol PROPERTIES AUTOMOC OFF LINKER_LANGUAGE C)

  target_sources(duskvane_engine PRIVATE gamma/WaylandGammaBackend.cpp gamma/WaylandGammaBackend.h)
  target_compile_definitions(duskvane_engine PRIVATE DUSKVANE_HAVE_WAYLAND)
  target_link_libraries(duskvane_engine PRIVATE duskvane_wlr_gamma_protocol PkgConfig::WAYLAND_CLIENT)
endif()
