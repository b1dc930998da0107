# GoogleTest through CTest.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# radevadiv_test(<name> SOURCES ... LIBS ...)
# One test executable; every test case becomes a CTest test.
function(radevadiv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} radevadiv_warnings GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
