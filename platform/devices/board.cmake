# Simulated board driver library (wvorax, with the BIOS files its boards
# load) and the high-speed ADC family's libraries (rx900api, rx920api,
# rx910api), all in the program directory.
add_library(wvorax SHARED board/wvorax.cpp board/board_models.cpp)
target_link_libraries(wvorax PUBLIC velmora_sim)

file(GLOB velmora_board_bios CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/board/bios/*.bio)
add_custom_command(TARGET wvorax POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${velmora_board_bios} ${VELMORA_BIN_DIR})

list(APPEND VELMORA_DEVICE_LIBS wvorax)

add_library(rx900api SHARED rx/rx900api.cpp)
target_link_libraries(rx900api PUBLIC velmora_sim)
add_library(rx920api SHARED rx/rx920api.cpp)
target_link_libraries(rx920api PUBLIC rx900api)
add_library(rx910api SHARED rx/rx910api.cpp)
target_link_libraries(rx910api PUBLIC rx900api)

list(APPEND VELMORA_DEVICE_LIBS rx900api rx920api rx910api)
