// The displayable channels: every enabled channel of every device row with
// data that is shown in a graph window. An index into this list (a graph
// channel) is what the side windows and the channel menus store; the list is
// rebuilt with every layout, so a stored index is checked against its count.
#pragma once

#include <cstdint>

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

extern const char* const Chan7String[2];  // title of the one-channel menu
extern const char* const FormatNames[6];  // Russian three, then English three
extern const char* const PlotStyleNames[10];

// Rebuilds GraphChannels from the device rows.
void UpdateGraphChannels();
// Refills the channel ring of every graph window.
void UpdateChanelMenu();
// Opens the one-channel menu of graph channel i.
void ChanelOneMenu(int i);
// The panel of the open one-channel menu, 0 none.
extern std::int32_t ChanOnePanel;

int ChanMenuCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_MENU_ONE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHAN_ONE_CHAN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CHANNEL_ONE_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
void ChannelsRegisterCallbacks();
