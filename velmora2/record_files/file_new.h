// The settings file (".grb"): the persisted state of the whole program.
//
// Binary, little-endian, no header. A fixed part of 100348 bytes (the
// version, 548, at offset 100024; files before 548 lack the four bytes of
// `Autoload` at 100028, so everything after lies four bytes earlier), then
// the variable part in this order (N device rows, P plug-ins):
//   device rows (int32 N + N rows), MATLAB settings (2088), PluginOption
//   (2 int32), plug-ins (int32 P + P entries of 85064), device options
//   (int32 N + N x 705), window settings second part (737), right-axis
//   tables (N x 128), VoraxBufferSizeMs (int32), SpektrStepX (float64),
//   plug-in export marks (P x 100), signal-processor rows (int32 N + N x 1040).
// A file of version 548 is 103209 + 13516 N + 85164 P bytes long.
//
// `ChannelSetting` is stored whole as 90776 bytes in this layout:
//   0 chan_n, 4 range_n, 8 range_name[3][10], 40 chan_window[1024],
//   4136 chan_color, 8232 chan_plot_style, 12328 chan_line_style,
//   16424 chan_name[1024][24], 41000 chan_precision,
//   45096 chan_calibr_offset[1024] (float64), 53288 chan_calibr_scale,
//   61480 chan_format, 65576 chan_point_style, 69672 chan_line_width,
//   73768 use_calibration; bytes 38-39 and 73772-90775 are zero.
//
// Loading reads the whole file and checks its structure first (length
// against the counts and the version, counts within their tables, texts
// terminated): a broken file changes nothing. A sound file whose device
// table is refused (a row count above 100, a catalogue index outside the
// catalogue) still gives its fixed part; the devices, their options and the
// plug-ins then stay as they are. Saving writes a temporary file beside the
// target, checks every write and renames it over the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "shared/main_state.h" // VelmoraVersion, stored at GrbVersionOffset

inline constexpr std::size_t GrbFixedPartBytes = 100348;
inline constexpr std::size_t GrbVersionOffset = 100024;
inline constexpr std::size_t ChannelSettingImageSize = 90776;
inline constexpr std::size_t GrbPluginEntryBytes = 85064;
inline constexpr std::size_t GrbPluginObjects = 100;
inline constexpr std::size_t GrbWindowPart2Bytes = 737;
inline constexpr std::size_t GrbMatLabBytes = 2088;
inline constexpr int GrbMaxPlugins = 100;

inline constexpr const char* DefaultGrbFileName = "velmora2.grb";

extern const char* const File1String[2];  // "Choose file name"
extern const char* const SelectDirectoryString[2]; // "Select Directory"
extern const char* const File2String[2];  // "Can't open the specified file for writing "
extern const char* const File3String[2];  // "Choose file"
extern const char* const File35String[2]; // "Settings saved succesfully"
extern const char* const Block14String[2]; // "Warning!"
extern const char* const Filenew90String[2]; // "The settings file %s is damaged and was not loaded."
extern const char* const Filenew91String[2]; // "Error writing the settings file %s; the previous file is kept."
extern const char* const Filenew93String[2]; // "Error writing the settings file %s; the settings are not saved."

// Calls into the user interface, the device layer and the plug-in host,
// which plug in here when they are linked. Every entry has a default that
// works without them (see file_new.cpp); a null entry means the default.
struct SettingsFileHooks {
    // Popups and status. `confirm` returns 1 for Yes.
    void (*message)(const char* title, const char* text) = nullptr;
    int (*confirm)(const char* title, const char* text) = nullptr;
    // File dialogs: true and `path` set when a file was chosen. The save
    // dialog takes any name; the load dialog only an existing file.
    bool (*choose_save_file)(const char* title, std::string& path) = nullptr;
    bool (*choose_load_file)(const char* title, std::string& path) = nullptr;
    void (*show_status)(const char* text) = nullptr; // status line of the main panel
    void (*wait_cursor)(bool on) = nullptr;
    void (*create_graphs)(int keep) = nullptr;
    // X scale: default keeps the history of GraphSetting without a list.
    void (*change_x_scale)(std::int64_t left, std::int64_t span) = nullptr;
    // Records and hardware.
    void (*close_loaded_files)() = nullptr;
    int (*close_hardware)() = nullptr; // DeviceTreeCloseHardware
    int (*init_hardware)() = nullptr;  // DeviceTreeInitHardware
    // Plug-in host. By default the plug-in entries of the last loaded file
    // are kept as they were read and written back on the next save.
    void (*save_plugin_parms)() = nullptr;
    void (*create_plugin_list)() = nullptr;
    int (*plugin_count)() = nullptr;
    // Fills the stored entry of plug-in k and its 100 export marks.
    void (*store_plugin_entry)(int k, std::span<std::byte, GrbPluginEntryBytes> entry,
                               std::span<std::uint8_t, GrbPluginObjects> no_save) = nullptr;
    // Applies one stored entry (matched by name, ignoring case).
    void (*restore_plugin_entry)(std::span<const std::byte, GrbPluginEntryBytes> entry,
                                 std::span<const std::uint8_t, GrbPluginObjects> no_save) = nullptr;
};
extern SettingsFileHooks SettingsFileCalls;

// Writes every setting into `path`. 0 written; 1 when the file could not be
// created or written (a message was shown; an existing file is intact).
int SaveGraphOption(const std::filesystem::path& path);

// Reads the settings file `path`; from_menu is 1 when the user chose it.
// 0 read (also when its device table was refused or the user kept the
// hardware); 1 when it could not be opened, or was damaged and refused
// whole (a message was shown then).
int LoadVelmoraOption(const std::filesystem::path& path, int from_menu);

// The default settings file in the program directory.
std::filesystem::path DefaultGrbPath();

// Start-up: the settings file named on the command line (if any), else the
// default one. 0 when one of them was read, 1 when none (a first start).
int LoadStartupSettings(const std::string& named_file);

// Menu and control callbacks.
int SAVE_GRB_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
void SAVE_GRAPH_OPTION_F(int menu_bar, int menu_item, void* data, int panel);
void SAVE_GRAPH_OPTION_DEF_F(int menu_bar, int menu_item, void* data, int panel);
void LOAD_GRAPH_OPTION_F(int menu_bar, int menu_item, void* data, int panel);

// The data part of the X-scale change: span at least 10 becomes
// time_per_div; a span not yet in the history goes in front of it.
void ChangeXScaleHistory(std::int64_t left, std::int64_t span);
