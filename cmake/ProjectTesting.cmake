# GoogleTest through CTest.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# The code of the tests themselves is compiled with -Og in the optimised build
# types: test sources are long runs of assertions, which build in about half
# the time of -O2 and stay easy to step through.  The libraries under test
# keep the build type's optimisation.
add_library(radevadiv_test_code INTERFACE)
target_compile_options(radevadiv_test_code INTERFACE $<$<CONFIG:Release,RelWithDebInfo>:-Og>)

# radevadiv_test(<name> SOURCES <test sources...> LIBS <libraries...>
#                [MAIN <source>] [ENVIRONMENT <NAME=value>])
# One test executable for the tests of one library target: each source is one
# compile, the folder one link.  Every test case becomes a CTest test, named
# "Suite.Case" as GoogleTest lists it (the executable's name is no part of
# it), and runs in a process of its own: the executable with a filter that
# picks that case.  So cases of different sources never share globals, the
# environment or a QApplication, and CTest runs them in parallel.
# GoogleTest's main runs the cases unless MAIN names a main of the folder's
# own; ENVIRONMENT sets one variable for every case.
# Sources of one executable share GoogleTest's list of suites: two of them
# may declare cases of one suite only with one fixture class (GoogleTest
# fails such a case otherwise).  A source that cannot, or a case that needs a
# process set up apart (its own main, a sanitizer), stays in an executable of
# its own.
# A case of a parameterised test is named by its name generator (or its
# index), never by the bytes of its parameter, so that the names are the same
# in every run.
# A source named "..._scaling_test.cpp" feeds routines inputs that take well
# under a second when the work grows with the input and hours when it grows
# with its square: the cases of its test suites (which belong to it alone)
# get a short timeout, which is what fails them.
function(radevadiv_test name)
  cmake_parse_arguments(ARG "" "MAIN;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} radevadiv_warnings radevadiv_test_code GTest::gtest
    Threads::Threads)
  if(NOT ARG_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(properties "")
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()

  _radevadiv_scaling_filter(scaling_filter ${ARG_SOURCES})
  if(scaling_filter)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      TEST_FILTER "${scaling_filter}" PROPERTIES TIMEOUT 60 ${properties})
    set(other_filter TEST_FILTER "-${scaling_filter}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    ${other_filter} PROPERTIES TIMEOUT 300 ${properties})
endfunction()

# radevadiv_folder_tests(<name> LIBS <libraries...> [EXCLUDE <file names...>]
#                        [MAIN <source>] [ENVIRONMENT <NAME=value>])
# radevadiv_test over every *_test.cpp of the calling folder but those that
# EXCLUDE names: a new test source of the folder joins its executable when
# CMake next runs.
function(radevadiv_folder_tests name)
  cmake_parse_arguments(ARG "" "MAIN;ENVIRONMENT" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  radevadiv_test(${name} SOURCES ${sources} LIBS ${ARG_LIBS} MAIN ${ARG_MAIN} ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# The GoogleTest filter that picks the cases of the test suites declared in
# the "..._scaling_test.cpp" sources among the arguments (plain, typed and
# instantiated parameterised names), or "" when there are none.  CMake runs
# again when such a source changes.
function(_radevadiv_scaling_filter out_var)
  set(patterns "")
  foreach(source IN LISTS ARGN)
    if(NOT source MATCHES "_scaling_test\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    set(declaration "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+)")
    file(STRINGS "${path}" lines REGEX "${declaration}")
    if(NOT lines)
      message(FATAL_ERROR "${source} declares no test suite")
    endif()
    foreach(line IN LISTS lines)
      string(REGEX MATCH "${declaration}" suite "${line}")
      list(APPEND patterns "${CMAKE_MATCH_3}.*" "*/${CMAKE_MATCH_3}.*" "${CMAKE_MATCH_3}/*")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns ":" filter)
  set(${out_var} "${filter}" PARENT_SCOPE)
endfunction()
