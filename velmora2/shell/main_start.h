// Start-up of velmora2: the start-up steps in their fixed order, the main
// panel's callback and the Help menu. The command line is
// shell/command_line.h, quitting and shut-down shell/main_exit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// ---- Calls into other subsystems -------------------------------------------
// Start-up fills every entry (main_wiring.cpp); a null entry does nothing,
// with the default answer given beside it.
struct StartUpHooks {
    // Settings file: 0 loaded (default 1: not loaded).
    int (*load_velmora_option)(const char* path, int from_menu) = nullptr;
    // Devices: discovery, opening, the reports.
    void (*open_devices_at_start_up)(int first_start) = nullptr;
    // Board driver library.
    void (*open_vorax_dll)() = nullptr;
    // The "ttlout=" word to the row's digital outputs, its call waited for
    // at most the device call limit.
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
// Ends the process with `code` once VelmoraMain has returned it, holding
// that end no more than a moment for what a plug-in left running.
[[noreturn]] void EndProgramProcess(int code);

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
void ABOUT_F(int menuBar, int menuItem, void* callbackData, int panel);
void HELP_RUN_ARDENIC_F(int menuBar, int menuItem, void* callbackData, int panel);
void HELP_FORUM_ARDENIC_F(int menuBar, int menuItem, void* callbackData, int panel);

// The answer to the first start's fonts question, in both languages as the
// question: the installed fonts that stand for `families` with Cyrillic
// letters, or the package that brings them.
std::string FontsAnswer(std::span<const char* const> families);

// The About text in the current language (" 2.36.02" after the title).
void FormatAboutText(char* text, std::size_t size);
