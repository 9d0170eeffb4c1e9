// Manual addition of a U74 module: it is not found by the device search, so
// the user adds its row by typing the serial number. The row only describes
// the module; no driver opens it.
#pragma once

void HARDWARE_U74_F(int menuBar, int menuItem, void* callbackData, int panel);
int cb_connect_u74(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void U74RegisterCallbacks();
