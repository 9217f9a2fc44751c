if(EXISTS "/work/h-pc/build-san/orvane_tests")
  if(NOT EXISTS "/work/h-pc/build-san/orvane_tests[1]_tests.cmake" OR
     NOT "/work/h-pc/build-san/orvane_tests[1]_tests.cmake" IS_NEWER_THAN "/work/h-pc/build-san/orvane_tests" OR
     NOT "/work/h-pc/build-san/orvane_tests[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/h-pc/build-san/orvane_tests]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/h-pc/build-san]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;120]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[orvane_tests_TESTS]==]
      CTEST_FILE [==[/work/h-pc/build-san/orvane_tests[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/h-pc/build-san/orvane_tests[1]_tests.cmake")
else()
  add_test(orvane_tests_NOT_BUILT orvane_tests_NOT_BUILT)
endif()
