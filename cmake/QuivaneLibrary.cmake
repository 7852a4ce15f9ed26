# A library target is every source below its folder, so that a new file needs
# no edit of the build. OPTIONAL_DEPS are our own targets linked only once they
# exist, so that a layer can be built before every layer under it has landed.
function(quivane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;OPTIONAL_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(optional)
  foreach(dep ${ARG_OPTIONAL_DEPS})
    if(TARGET ${dep})
      list(APPEND optional ${dep})
    endif()
  endforeach()
  # A folder with no sources yet is an interface target, so others can name it.
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${optional})
    return()
  endif()
  add_library(${name} ${quivane_library_kind} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${optional} PRIVATE quivane_warnings)
endfunction()

# Qt targets run moc over their headers (an interface target has nothing to run it on).
function(quivane_automoc name)
  get_target_property(kind ${name} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
