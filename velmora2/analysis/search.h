// Event search: the first frame of a recorded channel that reaches a
// threshold, falls to it or jumps by it, searched in blocks so that the
// user can stop it; a found event is centred in the graph windows.
#pragma once

#include <atomic>
#include <cstdint>

#include "shared/file_new_vars.h" // SearchSetting

inline constexpr std::uint64_t SearchBlockFrames = 100'000;

// Set by STOP, cleared when a search starts; read between blocks.
extern std::atomic<bool> SearchStopRequest;
extern std::int32_t SearchPanel; // the dialog, 0 while closed

// 0 when an event was found, 1 otherwise; `quiet` non-zero writes no status
// texts into the dialog.
int SearchEventAtChannel(int quiet);

void SEARCH_F(int menubar, int item, void* data, int panel);
int GET_SEARCH_VAR_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int START_SEARCH_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int STOP_SEARCH_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SEARCH_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// Registers the dialog's callbacks by name.
void SearchInstall();
