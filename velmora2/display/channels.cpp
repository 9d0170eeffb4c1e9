// The displayable channels.
#include "display/channels.h"

#include <algorithm>

GraphChannelsStr GraphChannels{};

int FindGraphChannel(int row, int channel)
{
    const int n = std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels);
    for (int i = 0; i < n; ++i)
        if (GraphChannels.graph_chan_device[i] == row && GraphChannels.graph_chan_channel[i] == channel) return i;
    return -1;
}
