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
