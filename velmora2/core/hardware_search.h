// Device discovery, opening and closing: the search list, building the
// device tree from a search or merging a search into a restored tree,
// opening and closing every row through its family, and the reports of
// what was found and what failed to open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware_records.h"

// One device found by the last search.
struct HardwareSearchStr {
    std::int32_t type_index;  // catalogue row
    char serial[16];
    char crate_serial[16];    // crate of a crate module; address text of a network device
    std::int32_t server_row;  // KmxServerIp row of a crate device
};

inline constexpr int HardwareSearchMax = 100;
extern HardwareSearchStr HardwareSearch[HardwareSearchMax];
extern std::int32_t HardwareSearchN;

// Appends a hit; false when the list is full. Texts are cut to their fields.
bool AddHardwareSearchEntry(std::int32_t type_index, const char* serial, const char* crate_serial,
                            std::int32_t server_row);

extern const char* const Hardware3String[2]; // no devices found
extern const char* const Hardware4String[2]; // found and connected
extern const char* const Hardware5String[2]; // not connected

// Calls into the user interface and start-up. The reports go to
// `show_message` on the user-interface thread; by default the text is only
// recorded (RecordedHardwareMessages), so nothing here waits for a user.
struct HardwareSearchHooks {
    void (*show_message)(const char* title, const char* text) = nullptr;
    const char* (*program_dir)() = nullptr; // the program directory with its separator; default ""
    int (*plugin_init)(int row) = nullptr;  // plug-in device rows; default: not opened (1)
    int (*plugin_close)(int row) = nullptr;
};
extern HardwareSearchHooks HardwareSearchCalls;

// Messages the default `show_message` recorded, as "title|text".
std::vector<std::string>& RecordedHardwareMessages();

// The program directory handed to every family Init and prefixed to the
// firmware files.
const char* ProgramDirectory();

// Fills the search list from every family. Returns 0.
int FindArdenicDevices();
// Replaces the device tree by one row per search hit. Returns 0.
int CreateDeviceTreeFromSerials();
// Merges the search list into the existing tree. Returns 0.
int UpdateDeviceTreeFromSerials();
// Closes every row, opens every switched-on row; the number that failed.
int DeviceTreeInitHardware();
// Closes every row. Returns 0.
int DeviceTreeCloseHardware();
// Opens one row through its family: 0 opened, else the family's code.
int DeviceOpen(int row);
// Closes one row when it is open.
int CloseModule(int row);

// The reports: after the first discovery, and after a failed open and a new
// search.
void InformUserAboutNewHardware(int firstStart);
void InformUserAboutChangeHardware();

// The devices at start-up: open the restored tree (and on a failure search
// again, merge and report the change), or, with no switched-on device,
// search, build a new tree, open it and report what was found.
void OpenDevicesAtStartUp(int firstStart);

