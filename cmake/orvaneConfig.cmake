# The Orvane engine as a CMake package. orvane::engine is the engine on the
# emulated machine (orvane::pc); orvane::host, what runs that machine in real
# time with its displays, is there when its dependencies are found.
include(CMakeFindDependencyMacro)
include(${CMAKE_CURRENT_LIST_DIR}/orvaneEngineTargets.cmake)
find_package(Threads QUIET)
find_package(SDL2 QUIET)
find_package(ZLIB QUIET)
if(Threads_FOUND AND SDL2_FOUND AND ZLIB_FOUND)
  include(${CMAKE_CURRENT_LIST_DIR}/orvaneHostTargets.cmake)
endif()
