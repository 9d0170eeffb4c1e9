// Program-wide device records: the catalogue entry, the device-tree row, the
// per-row option and memory records, and the GPS position record a row keeps.
//
// The tables themselves (`Hardware`, `DevicesTree`, `DevicesTreeOption`,
// `Memory`) live in shared/hardware.h and shared/var.h. Rows are plain
// aggregates: `DeviceTreeStr{}` is an all-zero row.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "display_records.h"

inline constexpr int MaxDevices = 100;      // rows of the device tree and its parallel tables
inline constexpr int MaxDeviceChannels = 32; // channels of one device row
inline constexpr int CatalogueSize = 44;    // entries of the catalogue `Hardware`
inline constexpr int MaxRanges = 16;

// Device kinds (`HardwareStr::kind`).
inline constexpr std::int32_t KindBoard = 0;           // board in a driver slot, raw codes
inline constexpr std::int32_t KindModule = 1;          // module of the board library; also row 0 and RX910
inline constexpr std::int32_t KindCrate = 2;           // crate controller: no channels of its own
inline constexpr std::int32_t KindCrateModule = 3;     // module in a crate slot, volts
inline constexpr std::int32_t KindPciExpressBoard = 4; // high-speed PCI-Express board, volts
inline constexpr std::int32_t KindPlugin = 5;          // plug-in acting as a device
inline constexpr std::int32_t KindIsaBoard = 6;        // ISA board, raw codes
inline constexpr std::int32_t KindManualModule = 7;    // module added by hand, no driver

// Type codes (`HardwareStr::type_code`): the number a device type is known by
// in the settings, parameter and data files and to plug-ins, so they never
// change. Two catalogue rows (two revisions of the P12) share one code.
inline constexpr std::int32_t TypeCodeFile = 0; // imported file
// Boards and modules of the board driver library.
inline constexpr std::int32_t TypeCodeU70 = 1;
inline constexpr std::int32_t TypeCodeU71 = 2;
inline constexpr std::int32_t TypeCodeP13 = 3;
inline constexpr std::int32_t TypeCodeP11 = 4;
inline constexpr std::int32_t TypeCodeP12 = 5;
inline constexpr std::int32_t TypeCodeP21 = 7;
inline constexpr std::int32_t TypeCodeU72 = 8;
inline constexpr std::int32_t TypeCodeU73 = 9;
inline constexpr std::int32_t TypeCodeU72B = 10;
inline constexpr std::int32_t TypeCodeU71M = 22;
inline constexpr std::int32_t TypeCodeP31 = 24;
inline constexpr std::int32_t TypeCodeP32 = 25;
inline constexpr std::int32_t TypeCodeP33 = 26;
inline constexpr std::int32_t TypeCodeP34 = 27;
inline constexpr std::int32_t TypeCodeU74 = 28; // added by hand, no driver
// The high-speed family.
inline constexpr std::int32_t TypeCodeRx920 = 29;
inline constexpr std::int32_t TypeCodeRx910 = 38;
inline constexpr std::int32_t TypeCodePlugin = 100;
// Crate controllers.
inline constexpr std::int32_t TypeCodeBox3 = 10000;
inline constexpr std::int32_t TypeCodeBox5 = 10001;
inline constexpr std::int32_t TypeCodeBox9 = 10002;
inline constexpr std::int32_t TypeCodeHub4 = 10003;
inline constexpr std::int32_t TypeCodeHub5 = 10004;
inline constexpr std::int32_t TypeCodeHub9 = 10005;
inline constexpr std::int32_t TypeCodeMini3 = 10017;
inline constexpr std::int32_t TypeCodeMiniHub3 = 10018;
inline constexpr std::int32_t TypeCodeNet6 = 10020;
inline constexpr std::int32_t TypeCodeNet12 = 10021;
// Modules in crate slots.
inline constexpr std::int32_t TypeCodeKmx7 = 10006;
inline constexpr std::int32_t TypeCodeKmx3 = 10007;
inline constexpr std::int32_t TypeCodeKmx60 = 10008;
inline constexpr std::int32_t TypeCodeKmx63 = 10009;
inline constexpr std::int32_t TypeCodeKmx41 = 10010;
inline constexpr std::int32_t TypeCodeKmx90 = 10011;
inline constexpr std::int32_t TypeCodeKmx80 = 10012;
inline constexpr std::int32_t TypeCodeKmx81 = 10013;
inline constexpr std::int32_t TypeCodeKmx82 = 10014;
inline constexpr std::int32_t TypeCodeKmx61 = 10015;
inline constexpr std::int32_t TypeCodeKmx40 = 10016;
inline constexpr std::int32_t TypeCodeKmx62 = 10019;
inline constexpr std::int32_t TypeCodeKmx42 = 10022;
inline constexpr std::int32_t TypeCodeKmx5 = 10023;

// Sample format codes (`data_format`): index into `DataFormatName` and
// `PointSizeArray`. Code 0 only occurs for imported files and old records.
inline constexpr std::int32_t FormatLegacyInt16 = 0;
inline constexpr std::int32_t FormatInt32 = 1;
inline constexpr std::int32_t FormatFloat = 2;
inline constexpr std::int32_t FormatInt16 = 3; // raw 16-bit codes
inline constexpr std::int32_t FormatDouble = 4; // values already in the range unit
inline constexpr int SampleFormatCount = 5;

// One catalogue entry: a device type the system knows.
struct HardwareStr {
    std::int32_t type_code;
    char short_name[64];
    char full_name[64];
    std::int32_t kind;
    std::int32_t driver_id;   // board type, crate type or module identifier the hardware reports
    std::int32_t channels;
    std::int32_t diff_halves; // 1: differential mode leaves channels / 2 inputs
    std::int32_t ranges_n;
    double range_volts;       // full scale of range 0 (volts; mA for the current module)
    double gain[MaxRanges];   // divisor per range; 0 for ranges whose limits come from range_max/min
    double max_code;          // ADC code at full scale
    char range_names[MaxRanges][16]; // UTF-8
    double min_period;        // shortest channel period, µs
    double max_period;        // longest channel period, µs
    double dac_range_volts;
    std::int32_t dac_nch;
    std::int32_t dac_max_code;
    double range_max[MaxRanges];
    double range_min[MaxRanges];
    std::int32_t data_format;
};

// Position record of the last GPS "RMC" sentence; stored unchanged in the GPS
// stamp file and in parameter files (112 bytes there).
struct GpsRmcStr {
    std::int32_t rmc_count;
    std::int32_t utc_hour, utc_minute, utc_second;
    std::int32_t utc_day, utc_month, utc_year; // two-digit year
    char latitude[16];
    char lat_hemisphere;
    char longitude[16];
    char lon_hemisphere;
    char speed_knots[16];
    char course_degrees[16];
    char magnetic_variation[16];
    char variation_direction;
    char fix_status;
};

// The view of the graph windows saved with a record: the window settings and
// copies of the window options that go with them.
struct DeviceViewStr {
    WindowSettingStr window;
    std::int32_t zoom_type;
    std::int32_t last_x_axis;
    std::int32_t window_name_right;
    std::int32_t pre_look_size_mb;
    std::int32_t axis_y_left;
    std::int32_t show_time_ms;
    std::int32_t not_equal_windows;
    double not_equal_k[8];
};

// One device of the device tree. Every per-device table is parallel to it.
struct DeviceTreeStr {
    // Identity and state
    std::int32_t type_index;   // catalogue row; 0 = imported file
    std::int32_t used;
    std::int32_t opened;
    std::int32_t data_present;
    std::int32_t in_run;
    std::int32_t parent_row;   // crate of a module; feeding device of a plug-in
    std::int32_t slot;         // crate slot from 0
    char serial[16];
    char parent_serial[16];
    std::uint8_t par_byte_a; // carried by parameter files only
    std::int32_t submodules[8];         // KMX63 mezzanine per channel pair, -1 none
    std::uint8_t submodule_chan_on[16];
    char submodule_text[8][16];

    // Channels
    std::int32_t nch_max;
    std::int32_t single_ended;           // 0 differential
    std::int32_t nch;                    // samples per frame
    std::int32_t chan_kadr_offset[MaxDeviceChannels]; // frame position of channel c
    std::int32_t kadr_chan[MaxDeviceChannels];        // channel at frame position i
    std::uint8_t chan_on[MaxDeviceChannels];
    std::uint8_t range[MaxDeviceChannels];
    char file_suffix[32];

    // Timing and synchronisation
    double chan_period_set; // µs, used when chan_period_fixed
    double adc_rate;        // kHz
    double kadr_delay;      // ms
    std::int32_t spare_int_a;
    std::int32_t sync_mode;
    std::int32_t sync_channel;
    std::int32_t sync_range;
    std::int32_t sync_analog_mode;
    std::int32_t sync_level_mode;
    std::int32_t sync_cross_mode;
    double sync_threshold;  // V
    double par_reals[8];     // carried by parameter files only
    std::int32_t spare_int_b;
    std::int32_t par_word_a; // carried by parameter files only
    std::int32_t start_sync; // 2 and above external
    std::int32_t kadr_sync;  // 2 and above external
    std::int32_t revision;
    double kadr_period;     // µs per frame
    std::int32_t rate_format; // 0 Hz, 1 kHz, 2 MHz
    double chan_period;     // µs
    double spare_real_a;
    double data_stream;     // bytes per second
    std::uint32_t ip_address; // most significant octet first
    std::int32_t ip_port;
    std::int32_t par_word_b; // carried by parameter files only
    std::int32_t point_bytes;
    std::int32_t chart_chan_n;
    std::int32_t stat_row;
    std::int32_t synchronised;
    std::int32_t temp_samples;
    std::int32_t run_reserved;
    std::int32_t crate_synchronised;
    std::int32_t start_found;
    std::int32_t first_block_taken;
    std::uint8_t written;
    std::uint8_t from_file;
    char host_address[64];

    // Family parameters
    std::int32_t family_int[6];
    char slot_names[16][32];
    std::uint8_t crate_flag;
    double chan_real_a[MaxDeviceChannels];
    double chan_real_b[MaxDeviceChannels];
    std::int32_t chan_int_a[MaxDeviceChannels];
    std::int32_t family_mode[4];
    std::int32_t family_extra[2];
    std::int32_t chan_int_b[MaxDeviceChannels];
    std::int32_t chan_int_c[MaxDeviceChannels];
    double ref_frequency;
    double spare_real_b, spare_real_c;
    double family_real[7];
    std::uint8_t no_disk;
    std::uint8_t chan_period_fixed;
    std::uint8_t spare_flags[6];
    double family_table[128];

    // Display per channel
    std::int32_t spare_chan_int[MaxDeviceChannels];
    std::int32_t chan_window[MaxDeviceChannels]; // from 1
    std::int32_t chan_right_axis[MaxDeviceChannels]; // 1: drawn against the window's right Y axis
    std::int32_t chan_strip_on[MaxDeviceChannels];
    std::int32_t chan_color[MaxDeviceChannels];  // 0xRRGGBB
    std::int32_t chan_plot_style[MaxDeviceChannels];
    std::int32_t chan_line_style[MaxDeviceChannels];
    std::int32_t chan_line_width[MaxDeviceChannels];
    std::int32_t chan_point_style[MaxDeviceChannels];
    char chan_name[MaxDeviceChannels][24];
    std::int32_t chan_precision[MaxDeviceChannels];
    double chan_offset[MaxDeviceChannels];
    double chan_scale[MaxDeviceChannels];
    std::int32_t chan_format[MaxDeviceChannels]; // 0 codes, 1 volts, 2 calibrated

    // Record accounting and calibration
    std::int32_t correction_on;
    char start_time[26];
    std::uint64_t kadrs_to_input;
    std::uint64_t samples_to_input;
    double input_time;      // s
    std::uint64_t kadrs_inputed;
    std::uint64_t samples_inputed;
    double real_input_time; // s
    float kadr_rate;        // kHz
    std::int32_t data_format;
    double calibr_scale[128];
    double calibr_offset[128];
    double factory_scale[128];
    double factory_offset[128];
    std::uint8_t par_byte_b; // carried by parameter files only
    char dat_file_name[1024];
    std::uint8_t par_version; // parameter-file version the row was read from
    double start_seconds;     // record start parsed from start_time, s
    std::uint8_t par_byte_c;  // carried by parameter files only
    std::int32_t par_word_c;  // carried by parameter files only
    GpsRmcStr gps_start;
    DeviceViewStr view_settings;

    // Plug-in device and high-speed signal processor
    std::int32_t is_plugin;
    char plugin_path[2048];
    std::int32_t plugin_index;
    char dsp_firmware[1024];
    std::int32_t dsp_mode;
    double dsp_value;       // Hz
    std::int32_t dsp_load;
};

// Per-row run-time values and DAC generator settings, parallel to the tree.
struct DeviceOptionStr {
    std::uint32_t max_block_bytes;
    double buffer_load;       // percent
    std::int32_t buffer_overflow;
    // Why a plug-in row cannot be opened or take part in a run (UTF-8), in
    // both languages (0 Russian, 1 English): it is told when the user
    // selects the row or starts a run, maybe after a switch of language.
    char plugin_error[2][2048];
    std::uint8_t series_on;
    std::int32_t dac_stream_on;
    std::int32_t dac_panel[2];
    std::int32_t dac_panel_on;
    std::int32_t dac_option_a, dac_option_b;
    double dac_amplitude[16];
    double dac_frequency[16];
    double dac_value_a[16], dac_value_b[16];
    std::int32_t dac_waveform[16];
    std::int32_t dac_linked[2];
    double dac_second_value;
    std::int32_t dac_second_mode;
    std::int32_t dac_second_int[2];
    double dac_second_real;
    double dac_second_real2[2];
    std::int32_t dac_second_int2;
    std::int32_t dac_second_count;
    // The generator page of the row on the main panel (run-time handles,
    // never stored): panel 12 loaded for the row (below 1 none yet), the
    // page's index in tab control 42 and the inserted page.
    std::int32_t dac_loaded_panel;
    std::int32_t dac_page_index;
    std::int32_t dac_page;
    // The user has been told plugin_error (never stored): a device check
    // does not tell it again until the plug-in has taken a set-up.
    std::int32_t plugin_error_told;
};

// A plug-in row's ring load is set by the acquisition thread at every block
// and shown by the user-interface thread: both go through these.
inline void StoreBufferLoad(DeviceOptionStr& option, double percent, bool overflow)
{
    std::atomic_ref<double>(option.buffer_load).store(percent, std::memory_order_relaxed);
    if (overflow) std::atomic_ref<std::int32_t>(option.buffer_overflow).store(1, std::memory_order_relaxed);
}
inline double BufferLoad(const DeviceOptionStr& option)
{
    return std::atomic_ref<double>(const_cast<double&>(option.buffer_load)).load(std::memory_order_relaxed);
}
inline bool BufferOverflowed(const DeviceOptionStr& option)
{
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(option.buffer_overflow))
               .load(std::memory_order_relaxed) != 0;
}

// Buffers and data file of one device row. Not moved when rows move.
struct DeviceMemoryStr {
    std::unique_ptr<std::byte[]> sample_buffer;
    std::int64_t sample_buffer_size = 0;       // bytes
    int dat_file = -1;                         // file descriptor, -1 none
    std::unique_ptr<std::byte[]> display_ring; // display ring, or read cache of a loaded record
    std::int64_t display_ring_size = 0;        // bytes
    char dat_path[1024] = {};
    std::int64_t display_ring_len = 0;         // samples
};
