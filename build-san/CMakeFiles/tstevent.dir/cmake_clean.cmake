file(REMOVE_RECURSE
  "CMakeFiles/tstevent.dir/diagnostics/event/tstevent.cpp.o"
  "CMakeFiles/tstevent.dir/diagnostics/event/tstevent.cpp.o.d"
  "tstevent"
  "tstevent.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tstevent.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
