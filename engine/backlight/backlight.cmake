# Included from engine/CMakeLists.txt: hardware brightness. The split of light, the
# rules that keep a person in charge and the crash record are plain C++; the writers
# are one file each, for the platforms that have them.
target_sources(duskvane_engine PRIVATE
  backlight/BacklightWriter.h
  backlight/BacklightChoice.h
  backlight/BacklightKeeper.cpp backlight/BacklightKeeper.h
  backlight/BacklightRecord.cpp backlight/BacklightRecord.h
  backlight/LightSplit.cpp backlight/LightSplit.h
  backlight/Backlights.cpp backlight/Backlights.h
  backlight/PanelOutputs.cpp backlight/PanelOutputs.h
)
if(WIN32)
  # The laptop panel through WMI.
  target_sources(duskvane_engine PRIVATE backlight/BacklightChoice_win.cpp
                 backlight/WmiBacklightWriter_win.cpp backlight/WmiBacklightWriter.h)
  target_link_libraries(duskvane_engine PRIVATE wbemuuid ole32 oleaut32)
elseif(DUSKVANE_HAVE_GNOME)
  # The desktop's service and logind over D-Bus, and the sysfs file.
  target_sources(duskvane_engine PRIVATE
    backlight/BacklightChoice.cpp
    backlight/BacklightDevice.cpp backlight/BacklightDevice.h
    backlight/BusCall.cpp backlight/BusCall.h
    backlight/GnomeBacklightWriter.cpp backlight/GnomeBacklightWriter.h
    backlight/LogindBacklightWriter.cpp backlight/LogindBacklightWriter.h
    backlight/Plasma5BacklightWriter.cpp backlight/Plasma5BacklightWriter.h
    backlight/Plasma6BacklightWriter.cpp backlight/Plasma6BacklightWriter.h
    backlight/SysfsBacklightWriter.cpp backlight/SysfsBacklightWriter.h
  )
  target_link_libraries(duskvane_engine PUBLIC Qt6::DBus)
endif()
