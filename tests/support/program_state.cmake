# The program-wide state as start-up leaves it, put back between starts of
# the program in one process (program_state.h): the test programs and the
# Start/Stop driver in tools/ start the program afresh with it. The seams it
# drives (the harness, the devices' controls, the manual clock) are object
# libraries each program that links it links itself.
if(NOT TARGET velmora_test_program_state)
  add_library(velmora_test_program_state STATIC ${CMAKE_CURRENT_LIST_DIR}/program_state.cpp
              ${CMAKE_CURRENT_LIST_DIR}/program_tables.cpp)
  target_include_directories(velmora_test_program_state PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(velmora_test_program_state PUBLIC velmora2_all)
endif()
