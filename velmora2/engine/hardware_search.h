// Device discovery, opening and closing: filling the search list
// (shared/hardware_search_list.h), building the device tree from a search
// or merging a search into a restored tree,
// opening and closing every row through its family, and the reports of
// what was found and what failed to open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hardware_records.h"
#include "shared/hardware_search_list.h"

extern const char* const Hardware3String[2]; // no devices found
extern const char* const Hardware4String[2]; // found and connected
extern const char* const Hardware5String[2]; // not connected
extern const char* const Hardware7String[2]; // a crate server did not answer the search (%s, %u s)
extern const char* const Hardware8String[2]; // a crate did not answer the search (%s, %u s)
extern const char* const Hardware9String[2]; // a crate's module did not answer the search (%s slot, %s crate, %u s)
extern const char* const Hardware10String[2]; // a board slot did not answer the search (%s, %u s)
extern const char* const Hardware11String[2]; // high-speed devices did not answer the search (%s, %u s)
extern const char* const Hardware12String[2]; // a device did not answer its opening (%s, %s, %u s)
extern const char* const Hardware13String[2]; // a device did not answer its closing (%s, %s, %u s)
extern const char* const Hardware14String[2]; // a held device refuses a delete (%s, %s)
extern const char* const Hardware15String[2]; // a held device refuses a Cancel that moves it (%s, %s)
extern const char* const Hardware16String[2]; // a held device refuses a settings file that replaces it (%s, %s)

// Messages the default `show_message` recorded, as "title|text".
std::vector<std::string>& RecordedHardwareMessages();

// Every call to a device below (the search's, an open's, a close's) is made
// on a call thread and waited for at most DeviceCallLimitMs while the window
// is drawn: a device that does not answer is left out (not found, not
// opened; not closed, but counted as closed), its call goes on alone and the
// device is not asked again until it has answered, and the user is told of
// it once the search, the opening or the closing is done. Its row does not
// move meanwhile (FirstHeldRow), as its call writes into it.

// Rebuilds the list of active crates from every enabled crate server.
void ListActiveCrates();
// Fills the search list from every family. Returns 0.
int FindArdenicDevices();
// Replaces the device tree by one row per search hit. Returns 0.
int CreateDeviceTreeFromSerials();
// Merges the search list into the existing tree. Returns 0.
int UpdateDeviceTreeFromSerials();
// Closes every row, opens every switched-on row; the number that failed.
int DeviceTreeInitHardware();
// Closes every open row, all at once (one limit for all). Returns 0. A
// device that did not answer is told with the next report (the opening or
// the search that follows), or taken by TakeUntoldUnanswered.
int DeviceTreeCloseHardware();
// Opens one row through its family: 0 opened, else the family's code.
int DeviceOpen(int row);
// Closes one row when it is open (the family's code, 0 when it did not
// answer), and tells when it did not answer.
int CloseModule(int row);
// Closes the rows that are open, all at once, and tells of those that did
// not answer in one report.
void CloseModules(std::span<const int> rows);
// The lines of the devices that did not answer and were not told yet, which
// are then forgotten: at the program's end they go to the error log, as a
// box would hold the end.
std::string TakeUntoldUnanswered();
// The first row from `from` on whose device is still in a call, or -1: rows
// from there on must not move (by a delete, an insert or a restore), as that
// call writes into its row when it answers.
int FirstHeldRow(int from);
// Moves what the opening keeps of row `from` (an open that answered after
// it was given up) to row `to`, as the device tree moves the row.
void OpeningMoveRow(int from, int to);
// `text` (Hardware14String to Hardware16String) for the device of a held row.
std::string RowHeldText(int row, const char* const (&text)[2]);

// The reports: after the first discovery, and after a failed open and a new
// search.
void InformUserAboutNewHardware(int firstStart);
void InformUserAboutChangeHardware();

// The devices at start-up: open the restored tree (and on a failure search
// again, merge and report the change), or, with no switched-on device,
// search, build a new tree, open it and report what was found.
void OpenDevicesAtStartUp(int firstStart);

