# The displays: SDL2 for the window, zlib for the window's gzip-compressed font.
# SDL2's headers only: the window display loads the library when it starts.
find_package(SDL2 REQUIRED)
find_package(ZLIB REQUIRED)
target_include_directories(orvane_host_archive PRIVATE
  $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(orvane_host_archive PRIVATE ZLIB::ZLIB ${CMAKE_DL_LIBS})
