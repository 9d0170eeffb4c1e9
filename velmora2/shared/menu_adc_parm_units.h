// Frame and time conversions of the recording settings: frame counts are
// unsigned 64-bit; durations are doubles in one of the X-axis units; frame
// periods are microseconds per frame. And the platform queries that the
// settings dialogs and the file writers below them ask.
#pragma once

#include <cstdint>
#include <optional>

// X-axis units: 0 µs, 1 ms, 2 s, 3 min, 4 h, 5 relative s, 6 absolute s.
// Microseconds per unit; 1 for an index outside 0..6 (the value stays in µs).
double MicrosecondsPerUnit(std::int32_t unit);

double WindowConvertKadrsToTime(std::uint64_t frames, std::int32_t unit, double microseconds_per_frame);

// Truncates toward zero over the whole unsigned range. A duration or period
// that gives no finite non-negative count (a zero period, a negative
// duration) gives 0; a count beyond the range gives the largest count.
std::uint64_t WindowConvertTimeToKadrs(double duration, std::int32_t unit, double microseconds_per_frame);

// Frames to a duration in `unit` at a frame rate in kHz; 0 for a rate that
// is not positive.
double ConvertKadrsToTimeAtRate(std::uint64_t frames, float rate_khz, std::int32_t unit);

// Frames to a duration in `unit` at the frame rate of device row `row`.
double ConvertKadrsToTimeForRow(std::uint64_t frames, int row, std::int32_t unit);

// Frames to a duration in the current X unit at the frame rate of device row
// `row` (the same at the shown record's rate is ConvertKadrsToTimeForDataOn
// of display/graph.h).
double ConvertKadrsToTimeForDataOnIndex(std::uint64_t frames, int row);

// ---- Platform queries ----------------------------------------------------------
// Each null entry falls back to the default named beside it; tests fake a
// full disk or little memory here.
struct MenuAdcParmHooks {
    // Free bytes of the volume that holds `directory`; nothing when it cannot
    // be queried. Default: the platform's disk-space query.
    std::optional<std::uint64_t> (*free_disk_bytes)(const char* directory) = nullptr;
    // Physical memory free for new allocations. Default: the platform's.
    std::optional<std::uint64_t> (*available_memory)() = nullptr;
    int (*is_ntfs)() = nullptr;                     // IsNtfs of the data directory
};
extern MenuAdcParmHooks MenuAdcParmCalls;

// Free bytes of the volume that holds `directory`; nothing when it cannot be
// asked.
std::optional<std::uint64_t> FreeDiskBytes(const char* directory);
