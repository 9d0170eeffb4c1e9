# Simulated crate API (kmxapi, which holds the simulated crate servers) and
# one library per crate-module family, each named after the maker's library.
add_library(kmxapi SHARED ${CMAKE_CURRENT_LIST_DIR}/kmx/kmxapi.cpp)
target_include_directories(kmxapi PUBLIC ${CMAKE_CURRENT_LIST_DIR}/kmx)
target_link_libraries(kmxapi PUBLIC velmora_sim)
list(APPEND VELMORA_DEVICE_LIBS kmxapi)

foreach(lib KMX7API kmx5api KMX3API KMX40API KMX41API kmx42api KMX60API kmx61api kmx62api KMX63API
            KMX80API KMX81API KMX82API KMX90API)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/kmx/${lib}.cpp)
    add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/kmx/${lib}.cpp)
    target_link_libraries(${lib} PUBLIC kmxapi)
    # Floating point never traps in the simulation: lets the per-sample
    # loops with their limits be vectorised; the values are the same.
    target_compile_options(${lib} PRIVATE -fno-trapping-math)
    list(APPEND VELMORA_DEVICE_LIBS ${lib})
  endif()
endforeach()
