# The leaves below every view (organizer_base: XML, feeds, sun times,
# weather; interchange_formats: the format readers and writers) build without
# Qt Widgets, so that their tests and the worker code that uses them never
# need a widget.  The check walks their link closure at configure time and
# fails the configuration when one reaches Qt Widgets (or a target that
# does); the test "LeavesIncludeNoWidgets" does the same for their sources.
# Uses _radevadiv_link_closure of EngineLayerCheck.cmake.

set(RADEVADIV_WIDGET_FREE_LEAVES organizer_base interchange_formats)
set(RADEVADIV_WIDGET_FREE_FOLDERS organizer interchange)

function(radevadiv_check_leaves_without_widgets)
  foreach(target IN LISTS RADEVADIV_WIDGET_FREE_LEAVES)
    if(NOT TARGET ${target})
      continue()
    endif()
    _radevadiv_link_closure(${target} closure)
    foreach(item IN LISTS closure)
      if(item MATCHES "(^|[/:])Qt[0-9]*::(Widgets|PrintSupport|OpenGLWidgets)$" OR item MATCHES "libQt[0-9]*Widgets")
        message(FATAL_ERROR "${target} links ${item}: the leaves below the views must not reach Qt Widgets.")
      endif()
    endforeach()
  endforeach()

  find_package(Qt6 QUIET COMPONENTS Widgets)
  if(NOT TARGET Qt6::Widgets)
    return()
  endif()
  get_target_property(widget_includes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(widget_headers "")
  foreach(dir IN LISTS widget_includes)
    if(dir MATCHES "/QtWidgets$")
      set(widget_headers "${dir}")
    endif()
  endforeach()
  add_test(NAME LeavesIncludeNoWidgets
    COMMAND "${CMAKE_SOURCE_DIR}/tools/check_leaves_without_widgets.sh" "${CMAKE_SOURCE_DIR}" "${widget_headers}"
            ${RADEVADIV_WIDGET_FREE_FOLDERS})
endfunction()
