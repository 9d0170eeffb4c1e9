// Program-wide display records kept in the settings file: the graph-window
// settings, the X scale with its history and the block. Plain aggregates;
// their stored images are written field by field (record_files/file_new.h).
#pragma once

#include <cstdint>

inline constexpr int MaxGraphWindows = 8;
inline constexpr int XScaleHistorySize = 16;

// Ranges of the display values that sizes and time spans are computed from.
// A value beyond them (a damaged or foreign file) takes its default.
inline constexpr int MaxXDivisions = 100;
inline constexpr int MaxAxeYLeft = 1000; // pixels
// Native units per division: about 7 years, so that every product of
// divisions and span stays well inside 64 bits.
inline constexpr std::int64_t MaxTimePerDiv = 2'200'000'000'000'000;

// Settings of the graph windows. Text fields hold code page 1251.
struct WindowSettingStr {
    std::int32_t windows_n;
    std::int32_t autoscale[MaxGraphWindows];
    double y_max[MaxGraphWindows];
    double y_min[MaxGraphWindows];
    std::int32_t back_color[MaxGraphWindows]; // 0xRRGGBB
    char window_name[MaxGraphWindows][256];
    std::int32_t x_units; // 0 µs, 1 ms, 2 s, 3 min, 4 h, 5 relative time, 6 absolute time
    std::int32_t show_legend;
    std::int32_t y_label_digits;
    char kept_text[100];  // kept by the settings and parameter files only
    std::int32_t x_label_digits;
    std::int32_t spec_window_on;
    std::int32_t spec_window_kind; // 0 zoom, 1 spectrum, 2 histogram, 3 plug-in window
    std::int32_t cursors_on;
    double x_scale_value;
    double kept_real;
    std::int32_t cursors_color;
    std::int32_t show_at_write;
    std::int32_t kept_words_a[2];
    std::int32_t x_div_n;
    std::int32_t kept_words_b[2];
    std::int32_t cursor_target;
    std::int32_t cursor_type;
    std::int32_t cursor_chan_color;
    std::uint8_t right_axis_on[MaxGraphWindows];
    char y_name[MaxGraphWindows][32];
    char right_y_name[MaxGraphWindows][32];
    std::uint8_t right_autoscale[MaxGraphWindows];
    double right_y_max[MaxGraphWindows];
    double right_y_min[MaxGraphWindows];
    std::uint8_t divisions[MaxGraphWindows];
    std::uint8_t right_divisions[MaxGraphWindows];
    std::uint8_t log_scale[MaxGraphWindows];
    std::uint8_t right_log_scale[MaxGraphWindows];
    std::uint8_t grid[MaxGraphWindows];
    std::uint8_t right_grid[MaxGraphWindows];
    std::int32_t grid_colors[MaxGraphWindows];
    std::uint8_t no_serial_in_name;
};

// The X scale; times in native units of 100 ns.
struct GraphSettingStr {
    std::int64_t x_left;
    std::int64_t x_left_history[XScaleHistorySize];
    std::int64_t time_per_div;
    std::int64_t time_per_div_history[XScaleHistorySize]; // newest first, all different
    std::int32_t history_n;                                // 0 to 16
};

// The block: a marked range of the record in native units.
struct BlockSettingNewStr {
    std::int64_t start;
    std::int64_t end;
    std::uint8_t show;
    std::int32_t colour;
};
