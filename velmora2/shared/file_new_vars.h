// The settings variables the settings file carries for the subsystems: the
// graph display, zoom, spectrum, histogram, search, GPS, export, MATLAB
// script and plug-in view. They sit below every subsystem, so that the one
// that reads a setting and the one that changes it need not know each
// other. Records whose fields nothing reads are byte blocks of their stored
// size, carried unchanged from a loaded file to the next save.
#pragma once

#include <cstdint>

#include "display_records.h"
#include "settings_records.h"

// ---- MATLAB script --------------------------------------------------------
// Stored whole in the settings file (2088 bytes).
struct MatLabSettingStr {
    std::int32_t auto_script;     // write a script with every parameter file
    std::int32_t use_data_dir;    // 1: beside the parameter file; 0: into `dir`
    char dir[2048];
    std::int32_t use_user_coeffs; // 1: calibrated units; 0: volts
    std::int32_t show_info;       // the script prints a description of the data
    std::uint8_t reserved[24];
};
extern MatLabSettingStr MatLabSetting;
inline constexpr std::size_t MatLabSettingBytes = 2088;


// ---- Analysis windows (stored field by field) ----------------------------
// Zoom window settings; stored as 20 bytes.
struct ZoomSettingStr {
    std::int32_t snap_to_point = 1;       // the zoom cursors snap to the nearest point
    std::int32_t zoom_cursors_on = 0;     // the two cursors are shown on the zoom graph
    std::int32_t cursor1_color = 0xFF0000;
    std::int32_t cursor2_color = 0x00FF00;
    std::int32_t frame_color = 0xFFFFFF;  // zoom frame and its corner marker, clear on black
};
inline constexpr int SpektrMaxHarmonics = 64;

// Spectrum window settings and the results of the last harmonic analysis;
// stored as 1152 bytes.
struct SpektrSettingStr {
    std::int32_t spektr_channel = 0;     // index into GraphChannels
    std::int32_t spektr_points = 16000;  // samples of the last transform
    std::int32_t spektr_average = 1;     // written to the export only
    std::int32_t spektr_window = 0;      // window code of the analysis library
    std::int32_t spektr_scaling = 0;     // 0 linear, 1 dB
    std::int32_t spektr_unit = 0;        // display unit code
    std::int32_t spektr_y_autofit = 0;
    double spektr_y_max = 5.0;
    double spektr_y_min = 0.0;
    std::int32_t spektr_harmonic_on = 0;
    std::int32_t spektr_autodetect = 1;  // fundamental from the zero crossings
    std::int32_t spektr_harmonics_n = 8; // including the fundamental
    std::int32_t spektr_show_harmonics = 1;
    double spektr_fundamental = 1000.0;  // Hz
    std::int32_t spektr_color = 0xFF0000;
    std::int32_t spektr_line_width = 1;  // kept for the legend, not drawn
    std::int32_t spektr_plot_style = 0;
    std::int32_t spektr_point_style = 0;
    std::int32_t spektr_line_style = 0;
    std::int32_t spektr_x_autofit = 1;
    double spektr_x_min = 0.0;           // kHz
    double spektr_x_max = 1000.0;        // kHz
    double spektr_harm_amplitudes[SpektrMaxHarmonics] = {};
    double spektr_harm_frequencies[SpektrMaxHarmonics] = {}; // Hz
    double spektr_thd = 0.0;             // percent
    double spektr_thd_noise = 0.0;       // percent
};

// Event search settings; stored as 24 bytes.
struct SearchSettingStr {
    std::int32_t search_channel = 0;   // index into GraphChannels
    std::int32_t search_kind = 0;      // 0 above, 1 below, 2 jump between frames
    double search_threshold = 0.0;     // in the channel's display unit
    std::int32_t search_from_start = 0;
};

// Histogram window settings; stored as 136 bytes.
struct GistSettingStr {
    std::int32_t gist_bins_mode = 1;   // non-zero: bins given, width follows
    std::int32_t gist_channel1 = 0;
    std::int32_t gist_channel2 = 1;
    std::int32_t gist_block_mode = 1;
    std::int32_t gist_reserved_a[3] = {0, 1, 0}; // only carried
    std::int32_t gist_bins = 20;       // 2..1000
    std::int32_t gist_reserved_b = 20; // only carried
    double gist_width = 1.0;           // at least 1e-6
    std::int32_t gist_x_autofit = 1;
    std::int32_t gist_y_autofit = 1;
    double gist_x_min = 0.0;
    double gist_x_max = 100.0;
    double gist_y_min = -5.0;
    double gist_y_max = 5.0;
    std::int32_t gist_show_values = 0;
    double gist_data_max = 0.0;        // range of the first channel last drawn
    double gist_data_min = 0.0;
    std::int32_t gist_data_valid = 0;
    std::int32_t gist_two_channels = 0;
    std::int32_t gist_plot_type = 0;   // second channel: 0 line, else columns
    std::int32_t gist_color_mode = 0;  // second channel: 0 gist_color, else its own
    std::int32_t gist_color = 0xFF0000;
};
struct U72NewSettingStr { std::uint8_t image[24]; };

extern SpektrSettingStr SpektrSetting;
extern ZoomSettingStr ZoomSetting;
static_assert(sizeof(ZoomSettingStr) == 20);
extern SearchSettingStr SearchSetting;
extern GistSettingStr GistSetting;
extern U72NewSettingStr U72NewSetting;

// ---- Graph display -------------------------------------------------------
// Settings of the channel calibration dialog; stored as 12 bytes.
struct CalibrSettingStr {
    std::int32_t unused;       // 1 at start
    std::int32_t graph_choice; // 0 plots volts, otherwise calibrated values
    std::int32_t frames;       // frames to read
};
extern CalibrSettingStr CalibrSetting;
extern WindowSettingStr WindowSetting;
extern GraphSettingStr GraphSetting;
extern std::uint64_t LastKadrLeft; // stored left edge of the graphs, native units
extern std::int32_t ZoomType;        // 0 around the point, 1 rectangle, 2 X only, 3 Y only
extern std::int32_t ShowErrorMessageRescale;
extern std::int32_t WindowLastXAxe;  // X axis only under the bottom window
extern std::int32_t WindowNameRight; // window names at the right side
extern std::int32_t PreLookSizeMb;   // preview buffer, MB
extern std::int32_t WindowSelector;
extern std::int32_t NotEqualWindows; // 1: the windows have individual heights
extern double NotEqualK[MaxGraphWindows];
extern std::int32_t AxeYLeft;        // pixels kept for the Y labels
extern std::int32_t AxeXMode; // kept by the file only
extern std::int32_t ShowTimeMs;      // milliseconds in the time labels

// ---- Analysis ------------------------------------------------------------
extern std::int32_t BlockSetting[4]; // kept by the file only
extern BlockSettingNewStr BlockSettingNew;
extern std::int32_t HystPrecision;
extern std::int64_t GistStart, GistEnd;
extern std::int64_t SpektrStart, SpektrEnd;
extern std::int32_t SpektrBlockMode;
extern double SpektrStepX;

// ---- Acquisition and devices ---------------------------------------------
extern std::int32_t ProcessorLoad;
extern std::int32_t FifoSizeAutoDetect;       // kept by the file only
extern std::int32_t U73_DigitalSynchroType;
extern std::int32_t U73_DigitalSynchroLine;
extern std::int32_t NoBoardWarning;           // kept by the file only
extern std::int32_t BoardChangeWarningOn;     // kept by the file only
extern std::int32_t AutoSetInterDelay;        // kept by the file only
extern std::int32_t VoraxBufferSizeMs;
extern char LastActiveDevice[64];             // serial last selected in the hardware tree

// ---- GPS -----------------------------------------------------------------
extern std::int32_t GpsSynchroOn;
extern std::int32_t GpsSynchroType;
extern std::int32_t GpsSynchroPeriod;
extern std::int32_t GpsComPort;
extern std::int32_t GpsStopNoGps;
extern std::int32_t GpsStopNoConnect;
extern std::int32_t GpsOnlineControl;
extern ScheduleTimeStr GpsSynchroDate;
extern std::int32_t GpsComBaudIndex;

// ---- Export and records --------------------------------------------------
extern std::int32_t ExportPrecision;
extern std::int32_t ExportPrecisionX;
extern std::int32_t ExportOutputFormat; // 0 ADC codes, 1 volts, 2 calibrated
extern std::int32_t ExportTimeColumn;
extern std::int32_t ExportBinaryOn;
extern std::int32_t ExportDoubleOn;
extern std::int32_t ImportDataType;
extern std::int32_t AutoLoadFile;   // reopen the last record at start-up
extern std::int32_t Autoload;       // load records without the confirmation dialog
extern char LoadedFileName[1024];   // last record path given to a loader

// ---- Plug-in view --------------------------------------------------------
extern std::int32_t PluginOption[2];

// The start values of the globals above (also their values before any
// settings file was read).
void SetSettingsFileVarDefaults();
// Puts back the default of every window setting that sizes and time spans
// are computed from and that lies outside its range (division count, Y
// label room, window height ratios, X scale and its history). A file reader
// calls it after taking these values from a file.
void KeepWindowSettingsInRange();
