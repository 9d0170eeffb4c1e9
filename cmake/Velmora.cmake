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
