
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/h-pc/tests/display_terminal_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/display_terminal_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/display_terminal_tests.cpp.o.d"
  "/work/h-pc/tests/display_window_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/display_window_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/display_window_tests.cpp.o.d"
  "/work/h-pc/tests/pc_bios_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/pc_bios_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/pc_bios_tests.cpp.o.d"
  "/work/h-pc/tests/pc_kbc_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/pc_kbc_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/pc_kbc_tests.cpp.o.d"
  "/work/h-pc/tests/pc_pic_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/pc_pic_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/pc_pic_tests.cpp.o.d"
  "/work/h-pc/tests/pc_pit_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/pc_pit_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/pc_pit_tests.cpp.o.d"
  "/work/h-pc/tests/placeholder_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/placeholder_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/placeholder_tests.cpp.o.d"
  "/work/h-pc/tests/startup_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/startup_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/startup_tests.cpp.o.d"
  "/work/h-pc/tests/teletype_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/teletype_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/teletype_tests.cpp.o.d"
  "/work/h-pc/tests/tevent_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tevent_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tevent_tests.cpp.o.d"
  "/work/h-pc/tests/tmemmgr_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tmemmgr_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tmemmgr_tests.cpp.o.d"
  "/work/h-pc/tests/tobject_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tobject_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tobject_tests.cpp.o.d"
  "/work/h-pc/tests/tptrlist_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tptrlist_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tptrlist_tests.cpp.o.d"
  "/work/h-pc/tests/tscreen_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tscreen_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tscreen_tests.cpp.o.d"
  "/work/h-pc/tests/tstring_tests.cpp" "CMakeFiles/orvane_tests.dir/tests/tstring_tests.cpp.o" "gcc" "CMakeFiles/orvane_tests.dir/tests/tstring_tests.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/h-pc/build-san/CMakeFiles/orvane.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
