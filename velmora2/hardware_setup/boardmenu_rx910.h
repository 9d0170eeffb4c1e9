// The hardware setup's adding of an RX910 by its IP address: the address is
// asked for, the module there probed and added to the device tree as a new
// row, and opened. Each call to the module is waited for at most the device
// call limit with the window drawn.
#pragma once

extern const char* const Board33String[2]; // the module at an address did not answer the probe (%s, %u s)

// Menu command: asks for an IP address, probes the module there and adds it
// to the device tree as a new RX910 row.
void ADD_RX910_BY_IP_F(int menuBar, int menuItem, void* callbackData, int panel);
// Registers the menu command by its name for the panel files.
void Rx910RegisterCallbacks();
