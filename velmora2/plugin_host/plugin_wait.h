// The waits of the interface thread for plug-in calls made for the window.
#pragma once

// Interface thread: whether a call made for the window is waited for now,
// somewhere down the stack. Closing the program gives such waits up
// (GiveUpPluginWaits), as the user's give-up button does: the program ends
// once the waiting code has returned.
bool PluginWaitUnderWay();
void GiveUpPluginWaits();
