# Helpers shared by the build files of the tree.

# Adds DIR when it holds a CMakeLists.txt.
function(velmora_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct subdirectory of PARENT that holds a CMakeLists.txt.
function(velmora_add_subdirectories_with_lists parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${child})
      add_subdirectory(${rel})
    endif()
  endforeach()
endfunction()

# A static library made of every .cpp file of DIR (no target when DIR has none).
# Sets <name>_EXISTS in the caller's scope.
function(velmora_glob_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC velmora_include Threads::Threads)
    set(${name}_EXISTS TRUE PARENT_SCOPE)
  else()
    set(${name}_EXISTS FALSE PARENT_SCOPE)
  endif()
endfunction()

set(VELMORA_PLUGIN_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

# A plug-in: a shared library exporting exactly the six plug-in entry points.
function(velmora_add_plugin name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE velmora_include)
  target_link_options(${name} PRIVATE -Wl,--version-script=${VELMORA_PLUGIN_EXPORTS_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${VELMORA_PLUGIN_EXPORTS_MAP})
  set_property(GLOBAL APPEND PROPERTY VELMORA_PLUGINS ${name})
endfunction()

# The libraries LIBS reach through their link interfaces, LIBS included, in
# OUT. Entries that are no target (system libraries, flags) are left out;
# $<LINK_ONLY:x> counts as x.
function(velmora_linked_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every program that links the user-interface library links one of its
# seams (who sits at the screen) as an object library of its own, so the
# seam's objects precede every archive on its link line and the library
# finds them in any build type; and no library holds a seam, whose objects
# would otherwise sit in an archive, taken or not by the order of the link.
function(velmora_check_ui_seams)
  set(seams platform_ui_person platform_ui_harness)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(bad "")
  foreach(seam ${seams})
    get_target_property(type ${seam} TYPE)
    if(NOT type STREQUAL "OBJECT_LIBRARY")
      list(APPEND bad "${seam} is a ${type}, not an object library")
    endif()
  endforeach()
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(NOT direct)
        set(direct "")
      endif()
      set(direct_seams ${direct})
      list(FILTER direct_seams INCLUDE REGEX "^(platform_ui_person|platform_ui_harness)$")
      if(type STREQUAL "EXECUTABLE")
        velmora_linked_closure(closure ${direct})
        if("platform_ui" IN_LIST closure AND NOT direct_seams)
          list(APPEND bad "${target} links the user-interface library but none of its seams (${seams})")
        endif()
      elseif(direct_seams AND NOT target IN_LIST seams)
        list(APPEND bad "${target} (${type}) links ${direct_seams}: link the seam into the program instead")
      endif()
    endforeach()
  endwhile()
  if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "The user-interface seams:\n  ${text}")
  endif()
endfunction()
