# Simulated board driver library (wvorax, with the BIOS files its boards
# load) and the high-speed ADC family's libraries (rx900api, rx920api,
# rx910api): part of the one simulated device library (see CMakeLists.txt),
# with the BIOS files beside it in the program directory.
target_sources(velmora_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/board/wvorax.cpp
               ${CMAKE_CURRENT_LIST_DIR}/board/board_models.cpp ${CMAKE_CURRENT_LIST_DIR}/board/sim_codes.cpp)
# Codes are made both one at a time and in vectorised blocks and must agree
# bit for bit (see sim/sim_core.cpp in CMakeLists.txt).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/board/sim_codes.cpp PROPERTIES
                            COMPILE_OPTIONS "-ffp-contract=off;-fno-trapping-math")
add_library(wvorax ALIAS velmora_devices)

file(GLOB velmora_board_bios CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/board/bios/*.bio)
add_custom_command(TARGET velmora_devices POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${velmora_board_bios} ${VELMORA_BIN_DIR})

target_sources(velmora_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rx/rx900api.cpp
               ${CMAKE_CURRENT_LIST_DIR}/rx/rx920api.cpp ${CMAKE_CURRENT_LIST_DIR}/rx/rx910api.cpp)
foreach(lib rx900api rx920api rx910api)
  add_library(${lib} ALIAS velmora_devices)
endforeach()
