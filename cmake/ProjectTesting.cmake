# GoogleTest through CTest.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# radevadiv_test(<name> SOURCES ... LIBS ...)
# One test executable; every test case becomes a CTest test.  A case of a
# parameterised test is named by its name generator (or its index), never by
# the bytes of its parameter, so that the names are the same in every run.
function(radevadiv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} radevadiv_warnings GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300)
endfunction()
