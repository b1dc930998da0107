# GoogleTest through CTest.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# radevadiv_test(<name> SOURCES ... LIBS ...)
# One test executable; every test case becomes a CTest test.  A case of a
# parameterised test is named by its name generator (or its index), never by
# the bytes of its parameter, so that the names are the same in every run.
# An executable named "..._scaling_test" feeds routines inputs that take well
# under a second when the work grows with the input and hours when it grows
# with its square: its cases get a short timeout, which is what fails them.
function(radevadiv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} radevadiv_warnings GTest::gtest GTest::gtest_main Threads::Threads)
  set(timeout 300)
  if(name MATCHES "_scaling_test$")
    set(timeout 60)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${timeout})
endfunction()
