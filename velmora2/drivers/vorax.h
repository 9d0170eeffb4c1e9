// Boards of the board driver library: discovery, opening and closing.
// Only the entry points the device discovery calls exist so far; they find
// and open nothing.
#pragma once

#include <cstdint>

// Probes driver slot `slot` (0 to 127): 0 a board was found (its catalogue
// row, name and serial are given), 1 no further slots, other values skip
// the slot.
int GetVoraxBoardName(int slot, std::int32_t* typeIndex, char* name, char* serial);

// Opens the board of `row` by its model: 0 opened, 1 failed.
int VoraxDeviceInit(const char* programDir, int row);
// Closes the board of `row`; clears `opened`. Returns 0.
int VoraxDeviceClose(int row);
