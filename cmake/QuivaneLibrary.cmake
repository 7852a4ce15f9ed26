# A library target is every source below its folder, so that a new file needs
# no edit of the build. OPTIONAL_DEPS are our own targets linked only once they
# exist, so that a layer can be built before every layer under it has landed.
#
# PROFILED names folders of the library compiled from a trained profile when
# QUIVANE_PROFILE_GUIDED is on (see bench/training): the library is then made
# of two object libraries, <name>_rest and <name>_profiled, and the training
# program links the first with instrumented copies of the second.
function(quivane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;OPTIONAL_DEPS;PROFILED" ${ARGN})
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
  if(ARG_PROFILED AND QUIVANE_PROFILE_GUIDED AND NOT QUIVANE_SANITIZE AND NOT QUIVANE_SHARED
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    quivane_profiled_library(${name} "${sources}" "${ARG_PROFILED}" "${ARG_DEPS};${optional}")
    return()
  endif()
  add_library(${name} ${quivane_library_kind} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${optional} PRIVATE quivane_warnings)
endfunction()

# The library of quivane_library's PROFILED form. The profiled sources wait
# for the profile (and are compiled again whenever it changes); the training
# is defined in a directory of its own, so that this wait, a property of the
# sources in this directory, does not hold for its instrumented copies.
function(quivane_profiled_library name sources folders deps)
  set(profiled)
  set(rest)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX MATCH "^[^/]+" top ${rel})
    if(top IN_LIST folders)
      list(APPEND profiled ${src})
    else()
      list(APPEND rest ${src})
    endif()
  endforeach()
  foreach(part rest profiled)
    add_library(${name}_${part} OBJECT ${${part}})
    target_include_directories(${name}_${part} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_${part} PUBLIC ${deps} PRIVATE quivane_warnings)
  endforeach()
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_rest> $<TARGET_OBJECTS:${name}_profiled>)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${deps})

  # What bench/training/CMakeLists.txt reads.
  set(quivane_training_library ${name})
  set(quivane_training_sources ${profiled})
  set(quivane_training_root ${CMAKE_CURRENT_SOURCE_DIR})
  set(quivane_training_deps ${deps})
  set(quivane_training_counts ${CMAKE_BINARY_DIR}/profile/${name})
  set(quivane_training_stamp ${quivane_training_counts}/trained)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench/training ${CMAKE_CURRENT_BINARY_DIR}/${name}-training)

  # Counts for a function the training never ran are no reason to compile
  # it for size: partial training leaves such code optimised as before. The
  # compiler cache is left out: it would look for the counts beside the
  # object, find none, and hand back an object compiled from older ones.
  target_compile_options(${name}_profiled PRIVATE -fprofile-use -fprofile-partial-training -Wno-missing-profile)
  set_target_properties(${name}_profiled PROPERTIES CXX_COMPILER_LAUNCHER "")
  quivane_profile_counts(${CMAKE_CURRENT_SOURCE_DIR} ${quivane_training_counts} "${profiled}")
  set_source_files_properties(${profiled} PROPERTIES OBJECT_DEPENDS ${quivane_training_stamp})
  add_dependencies(${name}_profiled ${name}_profile)
endfunction()

# Where the counts of each source lie, for both its instrumented copy and its
# profiled object: below `counts`, at the source's path below `root`. The
# compiler names the counts of a source, and of each of its file-local
# functions, after its auxiliary base name, which is otherwise the object's
# path; the two objects have different paths, and counts moved from one to
# the other were found for no function in an anonymous namespace. With the
# base named alike, each compiler finds them where the other put them.
function(quivane_profile_counts root counts sources)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${root} ${src})
    get_filename_component(dir ${counts}/${rel} DIRECTORY)
    get_filename_component(file ${src} NAME)
    file(MAKE_DIRECTORY ${dir})
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-dumpdir;${dir}/;-dumpbase;${file}")
  endforeach()
endfunction()

# Qt targets run moc over their headers (an interface target has nothing to run it on).
function(quivane_automoc name)
  get_target_property(kind ${name} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
