# CMake generated Testfile for 
# Source directory: /work/h-pc
# Build directory: /work/h-pc/build-san
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/h-pc/build-san/orvane_tests[1]_include.cmake")
