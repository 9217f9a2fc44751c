# The Orvane engine as a CMake package, version 2.0.N, in two components:
# engine (orvane::engine, the engine on the emulated machine, always there)
# and host (orvane::host, what runs that machine in real time with its
# displays; a program linking it needs threads, zlib and terminfo; SDL2
# only at run time, loaded when the window display starts). Without
# COMPONENTS the host
# comes too where it can; asking for host where it cannot fails here,
# naming what is missing.
include(CMakeFindDependencyMacro)
include(${CMAKE_CURRENT_LIST_DIR}/orvaneEngineTargets.cmake)
set(orvane_engine_FOUND TRUE)

set(orvane_host_FOUND FALSE)
set(_orvane_host_missing "")
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/orvaneHostTargets.cmake)
  set(_orvane_host_missing "the host, not built with this package (SDL2, zlib or terminfo missing there)")
else()
  find_package(Threads QUIET)
  find_package(ZLIB QUIET)
  foreach(_orvane_dependency Threads ZLIB)
    if(NOT ${_orvane_dependency}_FOUND)
      list(APPEND _orvane_host_missing ${_orvane_dependency})
    endif()
  endforeach()
  # The host reads the terminal's keys through the system's terminfo library.
  find_library(ORVANE_TINFO_LIBRARY NAMES tinfo ncurses)
  if(NOT ORVANE_TINFO_LIBRARY)
    list(APPEND _orvane_host_missing "the terminfo library (tinfo)")
  endif()
  if(NOT _orvane_host_missing)
    include(${CMAKE_CURRENT_LIST_DIR}/orvaneHostTargets.cmake)
    set(orvane_host_FOUND TRUE)
  endif()
endif()

foreach(_orvane_component ${orvane_FIND_COMPONENTS})
  if(NOT _orvane_component STREQUAL "engine" AND NOT _orvane_component STREQUAL "host")
    set(orvane_${_orvane_component}_FOUND FALSE)
  endif()
  if(orvane_FIND_REQUIRED_${_orvane_component} AND NOT orvane_${_orvane_component}_FOUND)
    set(orvane_FOUND FALSE)
    if(_orvane_component STREQUAL "host")
      string(REPLACE ";" ", " _orvane_host_missing "${_orvane_host_missing}")
      set(orvane_NOT_FOUND_MESSAGE "component host needs ${_orvane_host_missing}: not found")
    else()
      set(orvane_NOT_FOUND_MESSAGE "no component ${_orvane_component} (there are engine and host)")
    endif()
  endif()
endforeach()
