// Internal entry points of the simulated rx900api that the RX920 and RX910
// libraries build on: the device list and opening.
#pragma once

#include "rx/rx900api.h"

#include <cstdint>

namespace sim::rx {

enum class Model { Rx920, Rx910 };
enum class Route { Pci, Usb, Ip };

// Serials of the present devices reachable by the route, as the list calls
// give them; returns their number.
std::int32_t SerialList(Route route, char (*serials)[RX900_SERIAL_CHARS], std::uint32_t capacity);
// Opens the device of the model with that serial (Pci, Usb) through h.
std::int32_t OpenBySerial(RX900_HANDLE h, Route route, const char* serial);
std::int32_t OpenByAddress(RX900_HANDLE h, std::uint32_t address);
std::int32_t SetAdcFreq(RX900_HANDLE h, const char* call, double* adc_hz, double* frame_hz);

} // namespace sim::rx
