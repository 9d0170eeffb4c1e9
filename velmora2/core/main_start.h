// Start-up and shut-down of velmora2: the command line, the start-up steps
// in their fixed order, the main panel's callback, the quit command, the one
// shut-down routine and the Help menu.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Command line ----------------------------------------------------------
extern char arg_grb[1024];        // settings file named on the command line
extern char arg_data_file[1024];  // record named on the command line, always ".par"
extern std::uint8_t arg_start;
extern std::uint8_t arg_exit_on_error;
extern char ExternalProgramPath[1024];
extern std::int32_t StartExternalProgramFlag;
extern std::int32_t TtlOnStart;
extern std::int32_t TtlOnStartFlag;

// Reads arguments 1 .. argc-1. Keywords are matched on a lower-cased copy;
// paths keep their case. Later arguments of a kind overwrite earlier ones.
void ReadCommandLine(int argc, const char* const* argv);
// Clears everything ReadCommandLine sets.
void ClearCommandLine();

// ---- Calls into other subsystems -------------------------------------------
// Start-up fills every entry (main_wiring.cpp); a null entry does nothing,
// with the default answer given beside it.
struct StartUpHooks {
    // Settings file: 0 loaded (default 1: not loaded).
    int (*load_velmora_option)(const char* path, int from_menu) = nullptr;
    int (*save_graph_option)(const char* path) = nullptr;
    // Devices: discovery, opening, the reports; closing every row.
    void (*open_devices_at_start_up)(int first_start) = nullptr;
    int (*device_tree_close_hardware)() = nullptr;
    // Board driver library.
    void (*open_vorax_dll)() = nullptr;
    void (*close_vorax_dll)() = nullptr;
    int (*board_set_ttl)(int row) = nullptr;
    // Records: the one named on the command line; the one open at the last
    // exit when the reopen option asks for it.
    int (*load_new_velmora_file)(const char* path) = nullptr;
    void (*reopen_last_record)() = nullptr;
    // Graphs and plug-in windows.
    void (*change_x_scale)(std::int64_t left, std::int64_t span) = nullptr;
    void (*up_date_bar_window_check)() = nullptr;
    void (*create_plugin_graph_panels)() = nullptr;
    // The plug-in pages laid out again for a new size of the main window.
    void (*fit_plugin_pages)() = nullptr;
    void (*redraw_x_scale)() = nullptr;
    void (*set_series_led)() = nullptr;
    void (*set_sync_led)() = nullptr;
};
extern StartUpHooks StartUpCalls;

// ---- Entry and shut-down ---------------------------------------------------
// The whole program: start-up, the event loop, the exit code.
int VelmoraMain(int argc, char** argv);

// The composition root: fills every hook table of the program, replacing
// whatever a table held. VelmoraMain calls it unless it has run already (a
// test that installs first and then replaces an entry keeps its entry).
void InstallProgramCalls();
extern bool ProgramCallsInstalled;
// The record open at the last exit, reopened when the option asks for it.
void ReopenLastRecord();

// Registers every callback that "velmora.uir" names (call before loading).
void RegisterMainCallbacks();

int P_F(int panel, int event, void* callbackData, int eventData1, int eventData2);
void Done(int menuBar, int menuItem, void* callbackData, int panel);
// Shut-down; the event loop then ends with `exit_code`.
void ExitFrom(int exit_code = 0);
void ABOUT_F(int menuBar, int menuItem, void* callbackData, int panel);
void HELP_RUN_ARDENIC_F(int menuBar, int menuItem, void* callbackData, int panel);
void HELP_FORUM_ARDENIC_F(int menuBar, int menuItem, void* callbackData, int panel);

// The About text in the current language (" 2.36.02" after the title).
void FormatAboutText(char* text, std::size_t size);
