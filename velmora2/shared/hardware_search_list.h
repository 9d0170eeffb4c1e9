// The search list of the device discovery: every family's driver adds the
// devices it finds, and the discovery builds the device tree from them. With
// it, the program directory the drivers find their firmware in, and the
// calls of the discovery into the user interface and the plug-in host.
#pragma once

#include <cstdint>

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

// Calls of the discovery into the user interface, start-up and the plug-in
// host. The reports go to
// `show_message` on the user-interface thread; by default the text is only
// recorded (RecordedHardwareMessages), so nothing here waits for a user.
struct HardwareSearchHooks {
    void (*show_message)(const char* title, const char* text) = nullptr;
    const char* (*program_dir)() = nullptr; // the program directory with its separator; default ""
    int (*plugin_init)(int row) = nullptr;  // plug-in device rows; default: not opened (1)
    int (*plugin_close)(int row) = nullptr;
};
extern HardwareSearchHooks HardwareSearchCalls;

// The program directory handed to every family Init and prefixed to the
// firmware files.
const char* ProgramDirectory();
