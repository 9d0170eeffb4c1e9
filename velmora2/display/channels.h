// The displayable channels: every enabled channel of every device row with
// data that is shown in a graph window. An index into this list (a graph
// channel) is what the side windows and the channel menus store; the list is
// rebuilt with every layout, so a stored index is checked against its count.
#pragma once

#include <cstdint>

#include "shared/language_uir.h"

inline constexpr int MaxGraphChannels = 256;

struct GraphChannelsStr {
    std::int32_t graph_chan_n;
    std::int32_t graph_chan_device[MaxGraphChannels];
    std::int32_t graph_chan_channel[MaxGraphChannels];
    char graph_chan_name[MaxGraphChannels][128];
};
extern GraphChannelsStr GraphChannels;

// Index of the entry of (row, channel); -1 when the channel is not listed.
int FindGraphChannel(int row, int channel);

extern const char* const Chan1String[2];    // "Window %1u", window items 1..8
extern const char* const Chan2String[2];    // "Do not show", window item 0
extern const char* const Chan7String[2];    // title of the one-channel menu
extern const char* const Chan9String[2];    // "Show all channels", first filter item
extern const char* const Chan10String[4];   // "Left", "Right": the Y axis of a channel
extern const char* const FormatNames[6];    // Russian three, then English three
extern const char* const Kmx90ModeNames[6]; // format items of a frequency-module channel
extern const char* const PlotStyleNames[10];
extern const LanguageItemStr LanguageCHAN_ONE[LanguagePanelTableSize]; // CHANONE panel, the one-channel menu

// Rebuilds GraphChannels from the device rows.
void UpdateGraphChannels();
// Refills the channel ring of every graph window.
void UpdateChanelMenu();
// Opens the one-channel menu of graph channel i.
void ChanelOneMenu(int i);
// The panel of the open one-channel menu, 0 none.
extern std::int32_t ChanOnePanel;

// Shows the channel's values again in the open one-channel menu, if any.
void ShowChanOneMenuValues();

int ChanMenuCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_MENU_ONE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_ONE_CHAN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHANNEL_ONE_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
void ChannelsRegisterCallbacks();
// Registers the channel-settings dialog's tables by panel number.
void ChannelsDialogRegisterLanguage();

// ---- Channel settings dialog (channels_dialog.cpp) ----------------------------------
// Opens the dialog over every device row (row -1) or over one row only. The
// rows are edited in place; their settings are backed up in DevicesTreeCopy
// for "Exit (discard changes)".
void ChannelGraphSetting(int row);
// The panel of the open dialog, 0 none.
int ChannelDialogPanel();
void MENU_CHANS_F(int menuBar, int menuItem, void* data, int panel);
int CHAN_FILTER_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_TABLE1(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_TABLE2_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHANNELS_APPLY_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHANNELS_EXIT_SAVE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHANNELS_EXIT_NO_SAVE_(int panel, int control, int event, void* data, int event_data1, int event_data2);
// The colour popup of the "Color" column: its panel callback and its colour box.
int COLOR_F(int panel, int event, void* data, int event_data1, int event_data2);
int CHANS_COLOR_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
