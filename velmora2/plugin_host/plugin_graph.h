// The plug-in windows: each opened plug-in device gets a page on the main
// panel's tab control with the display objects the plug-in laid out
// (graphs, numeric indicators and gauges, texts, tables) and, with the side
// area on, its control panel; the side window of the graph page can show the
// objects of one chosen plug-in. The drawing pass puts the outputs of the
// last block on those objects, and the SAVE and APPEND buttons dump what the
// objects show into a text file.
//
// Threads: user-interface thread only. The acquisition thread copies a
// block's outputs into the plug-in's record; the drawing pass brackets its
// reading of one record with BeginPluginDrawing/EndPluginDrawing and never
// makes the acquisition thread wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "shared/language_uir.h"
#include "include/plugin.h"
#include "record_files/file_new.h"
#include "velmora_uir.h"

struct PluginStr;

// Panels of the resource file.
inline constexpr int PluginPagePanel = PLUGINPAGE;
inline constexpr int PluginControlPanel = USRPLUGIN;
inline constexpr int PluginOptionPanel = PLUGINOPTION;
inline constexpr int PluginObjectPanel = PLUGINOBJECT;

// Controls of the control panel.
inline constexpr int PluginCtrlOption = USRPLUGIN_OPTION;
inline constexpr int PluginCtrlRestore = USRPLUGIN_RESTORE;
inline constexpr int PluginCtrlRecalculate = USRPLUGIN_RECALC;
inline constexpr int PluginCtrlReset = USRPLUGIN_RESET;
inline constexpr int PluginCtrlAppend = USRPLUGIN_APPEND;
inline constexpr int PluginCtrlSave = USRPLUGIN_SAVE;
inline constexpr int PluginCtrlCursorY = USRPLUGIN_CURSORY;
inline constexpr int PluginCtrlCursorX = USRPLUGIN_CURSORX;
inline constexpr int PluginCtrlTimeCurrent = USRPLUGIN_TIMECURRENT;
inline constexpr int PluginCtrlTimeMax = USRPLUGIN_TIMEMAX;
inline constexpr int PluginCtrlCursorCaption = USRPLUGIN_CURSORCAPTION;
inline constexpr int PluginCtrlTimeCaption = USRPLUGIN_TIMECAPTION;
inline constexpr int PluginCtrlSpanBack = USRPLUGIN_SPANBACK;
inline constexpr int PluginCtrlSpanForward = USRPLUGIN_SPANFORWARD;
inline constexpr int PluginCtrlCont = USRPLUGIN_CONT;
inline constexpr int PluginCtrlSplitters = USRPLUGIN_SPLITTERS;
inline constexpr int PluginCtrlPause = USRPLUGIN_PAUSE;
inline constexpr int PluginCtrlHostCursor = USRPLUGIN_HOSTCURSOR;
inline constexpr int PluginCtrlFreeCursor = USRPLUGIN_FREECURSOR;
inline constexpr int PluginCtrlAppendNoRequest = USRPLUGIN_APPENDNOREQUEST;

// Texts of the control panel.
extern const LanguageItemStr LanguageUsrPlugin[LanguagePanelTableSize];

// The side window's control-panel template (USRPLUGIN), 0 until loaded.
extern std::int32_t SpecPluginPanel;
// Path of the last text export of any plug-in (UTF-8), empty at start.
extern std::string PluginSaveFileName;

// ---- Windows ------------------------------------------------------------------
// 0 done, 1 when PLUGINPAGE or USRPLUGIN cannot be loaded (pages built until then stay).
int CreatePluginGraphPanels();
// heights = {main graph, plug-in view}; top = below the plug-in ring of the
// side window; width = width of the graph windows. 0, or 1 when USRPLUGIN panel
// cannot be loaded.
int CreatePluginGraphSpecWindow(const int heights[2], int top, int width);
void SetPluginVisualAttributeToDefault(int row);
// Asks the plug-in of `row` for its layout; 1 when the row is no opened
// plug-in device. `spare` is not read.
int ReadDllVisual(int row, PluginVisualStr* objects, const void* spare, PluginVisualMainStr* m);
// Applies the effective attributes of object `object` to its control on the
// plug-in page (side 0) or in the side window (side 1).
void SetPluginVisualAttribute(int row, int object, int side);
void ConfigureVisualCursor(int panel, int control, PluginStr* plugin, const PluginVisualStr* object,
                           int object_index);
// Refreshes the switches of the control panel (side 0 page, 1 side window).
void DrawUsrPanel(int side, int row);
// Lays the plug-in pages out again for the room they have now (the main
// window took a new size): the plug-ins are asked for their layout in that
// room and the objects move there; a plug-in that answers other objects than
// before gets its page built anew. Pages whose room stayed are left alone.
void FitPluginPagesToSize();
// Gives every copy of the control panel the current language.
void LocalisePluginPanels();
// Throws away the object controls of the side window (the layout rebuild).
void DiscardPluginViewControls();
// The plug-in device row whose control panel is `panel`, -1 none.
int PluginRowOfControlPanel(int panel);
// Display-object count and panel height of the plug-in of a device row (0, 0
// when the row is no plug-in).
void PluginViewSize(int row, int* objects_n, int* panel_height);
// A rebuilt layout places the plug-in cursors again.
void ClearPluginCursors();
// A starting plug-in clears the pause switch of the plug-in view in the
// graph window, so the new run is drawn.
void ClearPluginViewPause();
// 1 when the side window shows the plug-in of `row`.
bool SideWindowShows(int row);

// ---- Drawing ------------------------------------------------------------------
// One drawing pass over every plug-in device of the run; `spare` is not read.
void PluginThread(int spare);
// Draws the last outputs of the plug-in of one device row (the view over the
// stored record draws what it recomputed).
void DrawPluginOutputs(int row);
// Clears the displays of every plug-in device of the run.
void EmptyPluginWindows();
// The same for one device row (run start of that plug-in).
void EmptyPluginWindowsOfRow(int row);

int PLUGIN_PAUSE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CURSOR_PLUGIN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int NOSNAP_PLUGIN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_RESET_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_CONT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SAVE_NO_REQUEST_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- Text export ----------------------------------------------------------------
// Writes what the objects of the view whose control panel is `panel` show;
// acts on the commit event only and only while a record is present.
int PluginSaveVisual(int append, int panel, int control, int event);
// The export itself into an open file: the heading line, the objects and the
// closing empty line.
void WritePluginVisual(std::FILE* file, const PluginStr& plugin, int objects_panel, const std::int32_t* object_ctrl);
int PLUGIN_SAVE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_APPEND_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- View over the stored record ---------------------------------------------------
// The span of the record the plug-ins are recomputed over (native units of
// 100 ns) and the state of its rectangle and its mouse drag.
struct PluginBlockStr {
    std::int64_t block_start, block_end;
    std::int64_t span_max, span_min;
    std::int32_t dragging;
    std::int32_t drag_left_edge, drag_right_edge, drag_whole;
    double rect_left, rect_right, rect_bottom, rect_top;
    double drag_origin_x;
    std::int64_t drag_start_saved, drag_end_saved;
};
extern PluginBlockStr BlockPlugin;

// After every rebuild of the graph layout: the span limits of the shown
// plug-in and the span clamped to its source record.
void PluginBlockInit();
// Draws the span rectangle on graph window 1, the span kept within its limits.
void PluginBlockDraw();
// Recomputes every opened plug-in with source data over the span and draws
// the answers (plug-in view mode only).
void PluginRedrawGraphs();
// Mouse work on the span of the main graph (left button down and up,
// pointer moves; y and x the pointer's place on the panel): a click beside
// the span moves it there, its edges and its inside are dragged.
void PluginSpanMouse(int panel, int graph, int event, int y, int x);
int SpecIndexCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
// Callback of plug-in graph objects: a moved cursor (event_data2 its number,
// 0: the active cursor).
int PluginCursorCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_LEFT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_RIGHT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- Layout editing and object attributes -------------------------------------------
// Modes of AddSplitterToCtrl: measure the object and put its four splitters
// around it; one of them was moved; show or hide them (edit-mode switch); the
// host placed the object anew (the splitters follow, the place stays the
// plug-in's).
inline constexpr int SplitterCreate = 0;
inline constexpr int SplitterMoved = 1;
inline constexpr int SplitterShow = 2;
inline constexpr int SplitterFollow = 3;
// `splitter` (which of the four moved) is not read.
void AddSplitterToCtrl(int row, int object, int side, int mode, int splitter);
int SplitPluginCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_SPLITON_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PLUGIN_DEFAULT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GOTO_PLUGIN_PARM_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// The dialog open on a plug-in (attribute dialog, PLUGINOBJECT panel, or the option
// dialog, PLUGINOPTION panel; one at a time), 0 none, and what the attribute dialog edits.
extern std::int32_t PluginDialogPanel;
extern std::int32_t PluginDialogPlugin; // index into PluginList
extern std::int32_t PluginDialogObject;
extern std::int32_t PluginDialogRow;
// The attribute dialog of display object `object` of the plug-in of `row`
// (a right click on a graph object).
void OpenPluginObjectDialog(int row, int object);
int GET_PLG_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int PL_G_STOP_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
void PLUGIN_BAR_OPTION_F(int menuBar, int menuItem, void* callbackData, int panel);
int PLUGIN_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// The plug-in device row whose objects panel is `panel` (`side` set for the
// side window), -1 none.
int PluginRowOfObjectsPanel(int panel, bool* side);

// ---- Customisations in the settings file -----------------------------------------------
int PluginSettingsCount();
// Entry k of PluginList and the export marks of its objects.
void StorePluginSettingsEntry(int k, std::span<std::byte, GrbPluginEntryBytes> entry,
                              std::span<std::uint8_t, GrbPluginObjects> no_save);
// Applies a stored entry to the loaded plug-in of the same name (letter case
// ignored); an entry without one is skipped.
void RestorePluginSettingsEntry(std::span<const std::byte, GrbPluginEntryBytes> entry,
                                std::span<const std::uint8_t, GrbPluginObjects> no_save);
// `fresh` (a new layout answer) takes the attributes the user set in `kept`.
void KeepCustomisedAttributes(PluginVisualStr& fresh, const PluginVisualStr& kept);

// ---- Wiring ----------------------------------------------------------------------
// Registers the callbacks of USRPLUGIN panel; call before any panel is loaded.
void PluginGraphRegisterCallbacks();
void PluginEditRegisterLanguage();   // the plug-in object and option dialogs' tables
