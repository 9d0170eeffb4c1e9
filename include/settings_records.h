// Program-wide settings records kept in the settings file: the recording
// settings, a point in time of the schedule, a crate-server address and the
// legacy channel table. Their stored images are written field by field (see
// shared/var.h); the records here are plain aggregates.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int LegacyChannels = 1024;

// Recording settings; stored as a 3416-byte image.
struct AdcSettingStr {
    std::int32_t board_type;            // row of the legacy board table
    std::uint8_t reserved_4[4];
    std::uint8_t legacy_chan_on[LegacyChannels];
    std::uint8_t legacy_range[LegacyChannels];
    double legacy_kadr_period;          // µs
    std::int32_t rate_unit;             // 0 Hz, 1 kHz, 2 MHz
    std::uint8_t reserved_2068[4];
    double input_time_ms;               // record duration
    std::int32_t time_unit;
    std::uint8_t reserved_2084[4];
    double legacy_chan_period;          // µs
    std::int32_t legacy_common_ground;
    std::int32_t legacy_chan_n;
    std::int32_t preview_autoscale;
    std::int32_t preview_mode;          // 0 codes, 1 volts, 2 calibrated
    char file_name_base[128];
    char data_dir[1024];
    std::int32_t name_autoincrement;
    std::int32_t name_counter;
    std::int32_t name_add_time;
    std::int32_t name_add_date;
    std::int32_t name_use_base;
    std::int32_t ask_overwrite;
    std::int32_t board_series_params;
    std::uint8_t reserved_3292[28];
    double dac_volts[2];
    std::uint8_t reserved_3336[48];
    std::int32_t ttl_out;
    std::int32_t ttl_in;
    std::uint8_t reserved_3392[4];
    std::int32_t ram_mode;
    std::int32_t ram_autosave;
    std::int32_t reserved_3404;         // 1 by default
    std::int32_t reserved_3408;         // 1 by default
    std::uint8_t reserved_3412[4];
};

inline constexpr std::size_t AdcSettingImageSize = 3416;

// One point in time: stored as six int32 (24 bytes) in this order.
struct ScheduleTimeStr {
    std::int32_t year, month, day, hour, minute, second;
};

inline constexpr std::size_t ScheduleTimeImageSize = 24;

// One crate-server address; stored as a 44-byte image.
struct CrateServerStr {
    std::uint8_t ip[4];        // most significant octet first
    std::uint8_t reserved[32];
    std::int32_t port;
    std::int32_t enabled;
};

inline constexpr std::size_t CrateServerImageSize = 44;
inline constexpr int CrateServerRows = 4;

// Legacy channel table of the single-board menu and of old records.
struct ChannelSettingStr {
    std::int32_t chan_n;
    std::int32_t range_n;
    char range_name[3][10];
    std::int32_t chan_window[LegacyChannels];
    std::int32_t chan_color[LegacyChannels];
    std::int32_t chan_plot_style[LegacyChannels];
    std::int32_t chan_line_style[LegacyChannels];
    char chan_name[LegacyChannels][24];
    std::int32_t chan_precision[LegacyChannels];
    double chan_calibr_offset[LegacyChannels];
    double chan_calibr_scale[LegacyChannels];
    std::int32_t chan_format[LegacyChannels];
    std::int32_t chan_point_style[LegacyChannels];
    std::int32_t chan_line_width[LegacyChannels];
    std::int32_t use_calibration;
};
