# Refuses an #include in LAYER_DIR that climbs out of the folder ("../x.h"):
# a layer reaches other layers only through its include tree, which holds
# the layers below it and no others. Writes STAMP when every file passes.
file(GLOB files ${LAYER_DIR}/*.h ${LAYER_DIR}/*.cpp)
set(bad "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND bad "${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "An include leaves its layer's folder; include a lower layer by its folder name "
                      "or call upward through a hook table:\n${text}")
endif()
file(TOUCH ${STAMP})
