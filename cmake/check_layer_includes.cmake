# Refuses an #include in LAYER_DIR that could leave the layer's folder: a
# path with a ".." part anywhere ("../shell/run.h", "./../shell/run.h",
# "engine/../shell/run.h") or an absolute one. The layer's include tree
# holds links to its own folder and the folders below it only, but ".."
# after a link climbs from the folder the link points to, into velmora2/,
# where every layer lies; so no spelling with ".." is let through, even one
# that would come back inside the layer. An include named by a macro, which
# this check cannot read, is refused too. Writes STAMP when every file
# passes.
file(GLOB_RECURSE files ${LAYER_DIR}/*.h ${LAYER_DIR}/*.cpp)
set(bad "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    set(path "")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
    endif()
    string(REPLACE "\\" "/" path "${path}")
    if(path STREQUAL "" OR path MATCHES "^/" OR path MATCHES "(^|/)[.][.](/|$)")
      string(STRIP "${line}" line)
      list(APPEND bad "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "An include can leave its layer's folder; include a lower layer by its folder name "
                      "or call upward through a hook table:\n${text}")
endif()
file(TOUCH ${STAMP})
