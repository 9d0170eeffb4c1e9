// High-speed ADC family: discovery, opening and closing. Only the entry
// points the device discovery calls exist so far; they find and open
// nothing.
#pragma once

// Append the PCI-Express boards / the USB and Ethernet modules found to the
// search list. Return 0.
int LookForPciExpress();
int LookForRX910();

// Opens the device of `row`: 0 opened, else the library's code.
int RX920Init(const char* programDir, int row);
// Closes the device of `row`; clears `opened`. Returns 0.
int RX920Close(int row);
