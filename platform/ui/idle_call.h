// Calls run once the user-interface thread is idle.
#pragma once

#include "platform/ui/userint.h"

// Calls fn(data) on the user-interface thread once it is idle: its outermost
// event loop (RunUserInterface) has nothing left to handle, no modal popup is
// installed, and no callback is under way (none handles events itself, nor
// waits in a dialog of its own). Any thread may post; a call waits for as
// long as the thread is not idle.
int PostIdleCall(DeferredCallbackPtr fn, void* callbackData);
