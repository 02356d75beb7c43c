# Included from engine/CMakeLists.txt: external monitors' own brightness. The rules that
# keep a slow monitor in step with the dial, on a thread of its own, are plain C++; the
# ways to reach a monitor are one file each: libddcutil on Linux, the monitor
# configuration API (dxva2) on Windows.
target_sources(duskvane_engine PRIVATE
  ddc/CallThread.cpp ddc/CallThread.h
  ddc/DdcBacklightWriter.cpp ddc/DdcBacklightWriter.h
  ddc/DdcCalls.h
  ddc/MonitorChoice.h
  ddc/MonitorBacklights.cpp ddc/MonitorBacklights.h
  ddc/MonitorDiscovery.cpp ddc/MonitorDiscovery.h
  ddc/MonitorKeeper.cpp ddc/MonitorKeeper.h
)
if(WIN32)
  target_sources(duskvane_engine PRIVATE ddc/MonitorChoice_win.cpp
                 ddc/Dxva2BacklightWriter_win.cpp ddc/Dxva2BacklightWriter.h)
  target_link_libraries(duskvane_engine PRIVATE dxva2 user32)
elseif(DUSKVANE_HAVE_GNOME)
  # KDE Plasma 6's own list of the monitors it drives comes over D-Bus.
  target_sources(duskvane_engine PRIVATE ddc/MonitorChoice.cpp)
  # libddcutil's headers at build time; the library itself is loaded when a monitor is
  # first looked for (see ddc/LibddcutilCalls.cpp for why it is not linked).
  option(DUSKVANE_DDCUTIL "Set monitors' brightness over DDC/CI with libddcutil, when it is found" ON)
  if(DUSKVANE_DDCUTIL)
    pkg_check_modules(DDCUTIL QUIET ddcutil<2)
  endif()
  if(DDCUTIL_FOUND)
    target_sources(duskvane_engine PRIVATE ddc/LibddcutilCalls.cpp)
    target_compile_definitions(duskvane_engine PRIVATE DUSKVANE_HAVE_DDCUTIL)
    target_include_directories(duskvane_engine PRIVATE ${DDCUTIL_INCLUDE_DIRS})
    target_link_libraries(duskvane_engine PRIVATE ${CMAKE_DL_LIBS})
    set(DUSKVANE_DDCUTIL_PACKAGE libddcutil4 CACHE INTERNAL "The Debian package of the libddcutil loaded at run time")
  else()
    unset(DUSKVANE_DDCUTIL_PACKAGE CACHE)
    message(STATUS "libddcutil not used: monitors' own brightness is left to the colours "
                   "(install libddcutil-dev, scripts/install-deps.sh run)")
  endif()
endif()
