// The search list of the device discovery: every family's driver adds the
// devices it finds, and the discovery builds the device tree from them. With
// it, the program directory the drivers find their firmware in, and the
// calls of the discovery into the user interface and the plug-in host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

// What a call of the search asks before any device row is its own.
enum class SearchedDevice {
    CrateServer, // its crates: the name is "address:port"
    Crate,       // its type and its modules: the name is the crate's serial
    CrateModule, // its serial: the name is "crate serial/slot"
    BoardSlot,   // the board in a slot of the board driver: the name is the slot
    HighSpeedBus // the high-speed devices of one kind: the name is the kind
};
// Makes one call of the search, which must hold nothing of its caller's (it
// may outlive it), and answers its result, or nothing when it did not
// answer in time; `what` and `name` tell the user which device that was.
// An empty one makes the call at once and waits for it.
using SearchCall = std::function<std::optional<int>(std::function<int()> call, SearchedDevice what,
                                                    const std::string& name)>;
inline std::optional<int> AskInSearch(const SearchCall& within, std::function<int()> call, SearchedDevice what,
                                      const std::string& name)
{
    return within ? within(std::move(call), what, name) : std::optional<int>(call());
}

// Calls of the discovery into the user interface, start-up and the plug-in
// host. The reports go to
// `show_message` on the user-interface thread; by default the text is only
// recorded (RecordedHardwareMessages), so nothing here waits for a user.
struct HardwareSearchHooks {
    void (*show_message)(const char* title, const char* text) = nullptr;
    const char* (*program_dir)() = nullptr; // the program directory with its separator; default ""
    int (*plugin_init)(int row) = nullptr;  // plug-in device rows; default: not opened (1)
    int (*plugin_close)(int row) = nullptr;
    // Redraws the window while a device's call is waited for, without
    // taking the user's clicks and keys or running a deferred call: those
    // wait for the call's answer (at most its limit), so that nothing
    // reaches the devices or the device tree meanwhile.
    void (*draw_window)() = nullptr;
};
extern HardwareSearchHooks HardwareSearchCalls;

// The program directory handed to every family Init and prefixed to the
// firmware files.
const char* ProgramDirectory();
