// Settings of the graph windows and the main window's pages around them:
// the window settings dialog (WINDOWSET), the View menu and the side window,
// the one-window panel (WINDOWONE), the silenceable warning (WARNING), and
// the statistics page of the main window (window_stat.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/language_uir.h"

#include "platform/ui/userint.h"

// ---- Messages ------------------------------------------------------------
extern const char* const Window1String[2];  // "ON"
extern const char* const Window2String[2];  // "OFF"
extern const char* const Window3String[2];  // "Copy the settings of window %1u to all windows"
extern const char* const Window4String[2];  // "Do you really want to copy settings to all windows?"
extern const char* const Window5String[2];  // "Settings of window %u"
extern const char* const Window6String[2];  // "Free RAM: %u Mb"
extern const char* const Window7String[2];  // ".   Allocated buffer enough for %.2f seconds"
extern const char* const Window8String[4];  // "off", "on"
extern const char* const Window9String[6];  // "large", "detailed", "off"
extern const char* const Window10String[2]; // "Auto"

// ---- Calls into the graph layout, the hardware setup and the plug-ins ---------
// Entries of parts built elsewhere; an unset entry does nothing.
struct WindowHooks {
    void (*create_graphs)(int keep) = nullptr;
    void (*create_plugin_graph_panels)() = nullptr;
    void (*maximize_window)(int panel) = nullptr;
    void (*menu_chans)() = nullptr;                       // the channel settings dialog
    void (*channel_graph_setting)(int row) = nullptr;     // the same for one device row
    void (*run_hardware_setup)(int row, int tab) = nullptr;
    CtrlCallbackPtr window_equal = nullptr;               // WINDOW_EQUAL_F of the layout
};
extern WindowHooks WindowCalls;

// ---- Panel texts -----------------------------------------------------------------
extern const LanguageItemStr LanguageWINDOW[LanguagePanelTableSize];     // WINDOWSET panel
extern const LanguageItemStr LanguageAxe1Panel[LanguagePanelTableSize];  // its main-axis page
extern const LanguageItemStr LanguageAxe2Panel[LanguagePanelTableSize];  // its right-axis page
extern const LanguageItemStr LanguageWINDOW_ONE[LanguagePanelTableSize]; // WINDOWONE panel
extern const LanguageItemStr LanguageCOLOR[LanguagePanelTableSize];      // the colour dialog
extern const char* const CursorTypeNames[3];
extern const char* const CursorTargetNames[25];

// ---- Window settings dialog ------------------------------------------------------
// The open dialog: WINDOWSET panel or the one-window WINDOWONE panel (both modal, never
// open together); 0 when none is open.
extern std::int32_t SettingsPanel;
extern std::uint32_t FreeRamMb; // available memory when the dialog opened, MiB

void WindowMenu(int menuBar, int menuItem, void* callbackData, int panel);
void GetWindowParm();
void SetWindowParm();
void FillAxeTables();
void UpdateWindowDimming();
int AXE1_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int AXE2_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SCALE2_ENABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int AUTOSCALE_RIGHT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int AUTOSCALE_LEFT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SHOW_AT_WRITE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int WINDOW_BUF_SIZE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int WINDOW_COPY_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int WINDOW_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The free-memory text of WINDOWSET_FREEMEM (Window6String, then Window7String when
// a data stream is known).
void MakeFreeMemoryText(char* text, std::size_t size);

// ---- View menu and side window ------------------------------------------------------
void UpDateBarWindowCheck();
void MENU_VIEW_NORMNAL_F(int menuBar, int menuItem, void* callbackData, int panel);
void MENU_VIEW_NORMNAL_PLUGIN_F(int menuBar, int menuItem, void* callbackData, int panel);
void MENU_VIEW_ZOOM_F(int menuBar, int menuItem, void* callbackData, int panel);
void MENU_VIEW_SPEKTR_F(int menuBar, int menuItem, void* callbackData, int panel);
void DemoSwitch();
// Shows `text` with a "do not show again" box unless *show is 0; the box
// ticked at OK sets *show to 0. The panel stays up until OK; the caller does
// not wait for it. Returns 0.
int CustomErrorWarning(const char* text, std::int32_t* show);
int WARNING_OK_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- One-window panel ---------------------------------------------------------------
extern std::int32_t OneWindowIndex;
void RunWindowOneChannelMenu(int window, int eventData1, int eventData2);
int WINDOW_ONE_UPDATE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int WINDOW_ONE_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int WIN_ONE_CHAN_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- Statistics page (window_stat.cpp) -------------------------------------------------
int CreateStatTable(int flag);
// Puts the statistics table's link texts into the current language.
void LocaliseStatTable();
int UpdateStatTable(int full);
int STAT_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RUN_FILE_OPTION_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- Start-up ----------------------------------------------------------------------
// Registers the callbacks that "velmora.uir" names for these panels.
void WindowRegisterCallbacks();
// Binds the View menu and the window settings command of the main menu bar.
void WindowInstallMenuCallbacks(int menuBar);
