
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/h-pc/orvane20.cpp" "CMakeFiles/orvane.dir/orvane20.cpp.o" "gcc" "CMakeFiles/orvane.dir/orvane20.cpp.o.d"
  "/work/h-pc/pc/bios.cpp" "CMakeFiles/orvane.dir/pc/bios.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/bios.cpp.o.d"
  "/work/h-pc/pc/console.cpp" "CMakeFiles/orvane.dir/pc/console.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/console.cpp.o.d"
  "/work/h-pc/pc/cp437.cpp" "CMakeFiles/orvane.dir/pc/cp437.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/cp437.cpp.o.d"
  "/work/h-pc/pc/cpu.cpp" "CMakeFiles/orvane.dir/pc/cpu.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/cpu.cpp.o.d"
  "/work/h-pc/pc/display_font.cpp" "CMakeFiles/orvane.dir/pc/display_font.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/display_font.cpp.o.d"
  "/work/h-pc/pc/display_scancode.cpp" "CMakeFiles/orvane.dir/pc/display_scancode.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/display_scancode.cpp.o.d"
  "/work/h-pc/pc/display_terminal.cpp" "CMakeFiles/orvane.dir/pc/display_terminal.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/display_terminal.cpp.o.d"
  "/work/h-pc/pc/dosfile.cpp" "CMakeFiles/orvane.dir/pc/dosfile.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/dosfile.cpp.o.d"
  "/work/h-pc/pc/format.cpp" "CMakeFiles/orvane.dir/pc/format.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/format.cpp.o.d"
  "/work/h-pc/pc/hostinput.cpp" "CMakeFiles/orvane.dir/pc/hostinput.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/hostinput.cpp.o.d"
  "/work/h-pc/pc/hostkeys.cpp" "CMakeFiles/orvane.dir/pc/hostkeys.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/hostkeys.cpp.o.d"
  "/work/h-pc/pc/kbc.cpp" "CMakeFiles/orvane.dir/pc/kbc.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/kbc.cpp.o.d"
  "/work/h-pc/pc/memory.cpp" "CMakeFiles/orvane.dir/pc/memory.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/memory.cpp.o.d"
  "/work/h-pc/pc/pic.cpp" "CMakeFiles/orvane.dir/pc/pic.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/pic.cpp.o.d"
  "/work/h-pc/pc/pit.cpp" "CMakeFiles/orvane.dir/pc/pit.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/pit.cpp.o.d"
  "/work/h-pc/pc/power.cpp" "CMakeFiles/orvane.dir/pc/power.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/power.cpp.o.d"
  "/work/h-pc/pc/settings.cpp" "CMakeFiles/orvane.dir/pc/settings.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/settings.cpp.o.d"
  "/work/h-pc/pc/teletype.cpp" "CMakeFiles/orvane.dir/pc/teletype.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/teletype.cpp.o.d"
  "/work/h-pc/pc/terminal.cpp" "CMakeFiles/orvane.dir/pc/terminal.cpp.o" "gcc" "CMakeFiles/orvane.dir/pc/terminal.cpp.o.d"
  "/work/h-pc/tevent.cpp" "CMakeFiles/orvane.dir/tevent.cpp.o" "gcc" "CMakeFiles/orvane.dir/tevent.cpp.o.d"
  "/work/h-pc/tfile.cpp" "CMakeFiles/orvane.dir/tfile.cpp.o" "gcc" "CMakeFiles/orvane.dir/tfile.cpp.o.d"
  "/work/h-pc/tkeybrd.cpp" "CMakeFiles/orvane.dir/tkeybrd.cpp.o" "gcc" "CMakeFiles/orvane.dir/tkeybrd.cpp.o.d"
  "/work/h-pc/tmemmgr.cpp" "CMakeFiles/orvane.dir/tmemmgr.cpp.o" "gcc" "CMakeFiles/orvane.dir/tmemmgr.cpp.o.d"
  "/work/h-pc/tobject.cpp" "CMakeFiles/orvane.dir/tobject.cpp.o" "gcc" "CMakeFiles/orvane.dir/tobject.cpp.o.d"
  "/work/h-pc/tptrlist.cpp" "CMakeFiles/orvane.dir/tptrlist.cpp.o" "gcc" "CMakeFiles/orvane.dir/tptrlist.cpp.o.d"
  "/work/h-pc/tscreen.cpp" "CMakeFiles/orvane.dir/tscreen.cpp.o" "gcc" "CMakeFiles/orvane.dir/tscreen.cpp.o.d"
  "/work/h-pc/tstring.cpp" "CMakeFiles/orvane.dir/tstring.cpp.o" "gcc" "CMakeFiles/orvane.dir/tstring.cpp.o.d"
  "/work/h-pc/ttimer.cpp" "CMakeFiles/orvane.dir/ttimer.cpp.o" "gcc" "CMakeFiles/orvane.dir/ttimer.cpp.o.d"
  "/work/h-pc/ttxtfile.cpp" "CMakeFiles/orvane.dir/ttxtfile.cpp.o" "gcc" "CMakeFiles/orvane.dir/ttxtfile.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
