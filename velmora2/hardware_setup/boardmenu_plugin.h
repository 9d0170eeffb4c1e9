// The plug-in device page of the hardware-setup dialog (a copy of panel
// 52): the source device of a plug-in row, the number of its inputs, the
// source channel of each input and the plug-in's parameters. Every change
// of the source, an input or a parameter reloads the plug-in and lets it
// check the new set-up.
//
// Ring cells of the two tables step to their next item on a click, like
// those of the channel table.
#pragma once

#include <cstdint>

#include "shared/language.h"
#include "shared/language_uir.h"
#include "velmora_uir.h"

inline constexpr int PluginPagePanelNumber = BOARDPLUGIN;
// Controls of the page.
inline constexpr int PlSourceRing = BOARDPLUGIN_SOURCE;
inline constexpr int PlInputs = BOARDPLUGIN_INPUTS;
inline constexpr int PlMaxInputs = BOARDPLUGIN_MAXINPUTS;
inline constexpr int PlMinInputs = BOARDPLUGIN_MININPUTS;
inline constexpr int PlParamTable = BOARDPLUGIN_PARAMETERS;
inline constexpr int PlInputTable = BOARDPLUGIN_INPUTTABLE;

extern const char* const Board25String[2]; // "Warning. Selected channel %s doesn't switch on ..."
extern const LanguageItemStr LanguageBoardPlugin[LanguagePanelTableSize];

// The page shown for the selected plug-in row; -1 while none.
extern std::int32_t PluginTabPanel;

// The synchronisation-tab builder inserted `page` for the selected
// plug-in row: it becomes PluginTabPanel and is filled.
void ShowPluginPage(int page);
// Fills PluginTabPanel for HardwareActiveRow.
void UpdatePluginPanel();

int PLUGIN_MODULES_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PLUGIN_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PLUGIN_PARM_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PL_NCH_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void BoardPluginRegisterCallbacks();
