// Closing windows that a popup holds back.
#pragma once

// While `on`, the user's close of a window that the popup `panel` holds back
// (its close box, the window manager's close) still reaches that window's
// panel callback as EVENT_CLOSE; every other input stays held back.
int SetPopupPassesClose(int panel, int on);
