// The search list of the device discovery and the program directory.
#include "shared/hardware_search_list.h"

#include <cstring>

#include "shared/main_state.h"

// AddHardwareSearchEntry fills the rows from 0, and only those below HardwareSearchN hold entries.
HardwareSearchStr HardwareSearch[HardwareSearchMax];
std::int32_t HardwareSearchN = 0;
HardwareSearchHooks HardwareSearchCalls;

namespace {

template <std::size_t N>
void SetText(char (&field)[N], const char* text)
{
    // Zeroing the field and copying at most N - 1 bytes keeps it terminated; a null text leaves it
    // empty.
    std::memset(field, 0, N);
    if (text) std::strncpy(field, text, N - 1);
}

} // namespace

const char* ProgramDirectory()
{
    const char* dir = HardwareSearchCalls.program_dir ? HardwareSearchCalls.program_dir() : nullptr;
    return dir ? dir : VelmoraPath;
}

bool AddHardwareSearchEntry(std::int32_t type_index, const char* serial, const char* crate_serial,
                            std::int32_t server_row)
{
    // Testing before the increment leaves a full list of 100 unchanged and keeps the index inside
    // the array.
    if (HardwareSearchN >= HardwareSearchMax) return false;
    HardwareSearchStr& e = HardwareSearch[HardwareSearchN++];
    e.type_index = type_index;
    SetText(e.serial, serial);
    SetText(e.crate_serial, crate_serial);
    e.server_row = server_row;
    return true;
}
