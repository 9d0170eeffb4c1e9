// The receive notes of every row, shared by the families that tell them.
#include "drivers/receive_notes.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "shared/hardware.h"

namespace {

// Written by the acquisition thread's reads (and a family's end of the
// input), read by its lost-device tests; atomic as the ends may be taken
// from another thread.
std::array<std::atomic<bool>, MaxDevices> g_failing{};
std::array<std::atomic<bool>, MaxDevices> g_overflowed{};

} // namespace

void ResetReceiveNotes(int row)
{
    if (!IsRow(row)) return;
    g_failing[static_cast<std::size_t>(row)].store(false, std::memory_order_release);
    g_overflowed[static_cast<std::size_t>(row)].store(false, std::memory_order_release);
}

void NoteReceiveFailing(int row, bool failing)
{
    if (IsRow(row)) g_failing[static_cast<std::size_t>(row)].store(failing, std::memory_order_release);
}

bool ReceiveNotedFailing(int row)
{
    return IsRow(row) && g_failing[static_cast<std::size_t>(row)].load(std::memory_order_acquire);
}

void NoteBufferOverflowed(int row)
{
    if (IsRow(row)) g_overflowed[static_cast<std::size_t>(row)].store(true, std::memory_order_release);
}

bool BufferNotedOverflowed(int row)
{
    return IsRow(row) && g_overflowed[static_cast<std::size_t>(row)].load(std::memory_order_acquire);
}
