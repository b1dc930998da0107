# The application data layer (datalayer/) stands on the engine's dataset
# components, the foundation (vl_foundation) and the mail text functions
# (mail_text), and on nothing above them: no widgets, no other application
# target.  The check walks its link closure at configure time (the closure
# walk of EngineLayerCheck.cmake); the test "DataLayerIncludesOnlyItsLayers"
# does the same for its sources.

set(RADEVADIV_DATALAYER_ALLOWED vl_foundation mail_text)

function(radevadiv_check_datalayer_links)
  if(NOT TARGET datalayer)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY RADEVADIV_LIBRARIES)
  _radevadiv_link_closure(datalayer closure)
  foreach(item IN LISTS closure)
    if(item STREQUAL "datalayer")
      continue()
    endif()
    if(item MATCHES "Qt[0-9]*::(Widgets|PrintSupport)$" OR item MATCHES "libQt[0-9]*(Widgets|PrintSupport)")
      message(FATAL_ERROR "datalayer links ${item}; the data layer has no widgets.")
    endif()
    if(item IN_LIST libraries AND NOT item IN_LIST RADEVADIV_DATALAYER_ALLOWED)
      get_target_property(item_dir ${item} SOURCE_DIR)
      if(NOT item_dir MATCHES "/dbengine/")
        message(FATAL_ERROR "datalayer links ${item}, which is not a layer below it.")
      endif()
    endif()
  endforeach()
endfunction()

add_test(NAME DataLayerIncludesOnlyItsLayers
  COMMAND "${CMAKE_SOURCE_DIR}/tools/check_datalayer_layers.sh" "${CMAKE_SOURCE_DIR}")
