# Simulated crate API (kmxapi, which holds the simulated crate servers) and
# one module per crate-module family, each named after the maker's library:
# all part of the one simulated device library (see CMakeLists.txt).
target_sources(velmora_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kmx/kmxapi.cpp)
target_include_directories(velmora_devices PUBLIC ${CMAKE_CURRENT_LIST_DIR}/kmx)
add_library(kmxapi ALIAS velmora_devices)

foreach(lib KMX7API kmx5api KMX3API KMX40API KMX41API kmx42api KMX60API kmx61api kmx62api KMX63API
            KMX80API KMX81API KMX82API KMX90API)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/kmx/${lib}.cpp)
    target_sources(velmora_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kmx/${lib}.cpp)
    # Floating point never traps in the simulation: lets the per-sample
    # loops with their limits be vectorised; the values are the same. Words
    # are made both one at a time and a block at a time and must agree bit
    # for bit: no fused multiply-adds in one and not the other.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/kmx/${lib}.cpp PROPERTIES
                                COMPILE_OPTIONS "-fno-trapping-math;-ffp-contract=off")
    add_library(${lib} ALIAS velmora_devices)
  endif()
endforeach()
