file(REMOVE_RECURSE
  "CMakeFiles/orvane_tests.dir/tests/display_terminal_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/display_terminal_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/display_window_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/display_window_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/pc_bios_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/pc_bios_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/pc_kbc_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/pc_kbc_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/pc_pic_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/pc_pic_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/pc_pit_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/pc_pit_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/placeholder_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/placeholder_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/startup_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/startup_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/teletype_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/teletype_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tevent_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tevent_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tmemmgr_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tmemmgr_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tobject_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tobject_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tptrlist_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tptrlist_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tscreen_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tscreen_tests.cpp.o.d"
  "CMakeFiles/orvane_tests.dir/tests/tstring_tests.cpp.o"
  "CMakeFiles/orvane_tests.dir/tests/tstring_tests.cpp.o.d"
  "orvane_tests"
  "orvane_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/orvane_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
