# The displays: SDL2 for the window, zlib for the window's gzip-compressed font.
find_package(SDL2 REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(orvane_host_archive PRIVATE SDL2::SDL2 ZLIB::ZLIB)
