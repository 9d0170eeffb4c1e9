// Quitting velmora2: the Quit command and the one shut-down routine that
// every way out of the program passes through.
#pragma once

// Shut-down runs once a session; VelmoraMain arms it again for the next.
extern bool ShutDownDone;

void Done(int menuBar, int menuItem, void* callbackData, int panel);
// The window was closed while a plug-in call was waited for: the program
// ends as soon as the code that waited returns to the event loop.
bool ClosePending();
// Shut-down; the event loop then ends with `exit_code`.
void ExitFrom(int exit_code = 0);
