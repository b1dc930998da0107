# Compiler warnings and ccache, shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(radevadiv_warnings INTERFACE)
target_compile_options(radevadiv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough)
if(RADEVADIV_WERROR)
  target_compile_options(radevadiv_warnings INTERFACE -Werror)
  # GCC 12 reports impossible overlaps and sizes inside the standard library's
  # string code when it inlines deeply (-O3); they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(radevadiv_warnings INTERFACE
      -Wno-error=restrict -Wno-error=stringop-overread)
  endif()
endif()

# radevadiv_library(<target> [SOURCES ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library for one folder of the layout; its headers are reached from the
# repository root ("dbengine/core/md5.h").
function(radevadiv_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE radevadiv_warnings ${ARG_PRIVATE_LIBS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Position-independent code for linking into shared objects, but none of
  # our functions is ever replaced at load time: calls within a file may be
  # inlined as in an executable.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  set_property(GLOBAL APPEND PROPERTY RADEVADIV_LIBRARIES ${target})
endfunction()
