// Dialogs of the main window that every subsystem opens: during a run they
// must leave Stop and Pause within reach.
#pragma once

// A dialog of the main window: a modal popup, or, while a run is under way,
// a panel kept in front of the main window that leaves Stop and Pause within
// reach. True when it went up as a popup; RemoveDialog takes it down again.
bool ShowDialogBesideRun(int panel);
void RemoveDialog(int panel, bool popup);
