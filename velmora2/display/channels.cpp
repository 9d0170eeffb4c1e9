// The displayable channels, the channel rings of the graph windows and the
// one-channel menu.
#include "display/channels.h"

#include <algorithm>
#include <cstdio>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "velmora_uir.h"

// Keeps a flat list of the channels that have data and a graph window, fills the windows' rings
// from it and runs a popup that edits one channel. UpdateGraphChannels has to run before
// UpdateChanelMenu, because ring items carry list indices as their values. A ring commit passes
// through ChanMenuCallback to ChanelOneMenu, which turns the index into a device row and channel
// and remembers them for the popup's callbacks. Edits go straight into DevicesTree, and
// ChanOnePanel tells whether a popup is there to refresh.
GraphChannelsStr GraphChannels{};
std::int32_t ChanOnePanel = 0;

const char* const Chan7String[2] = {"%s", "%s"};
// Item f of a language stands at language * 3 + f, so English "Volts" is 1 * 3 + 1 = 4. The item
// position is also the stored chan_format value.
const char* const FormatNames[6] = {"Коды АЦП", "Вольты", "Калибровка", "ADC codes", "Volts", "Calibration"};
// The position is the value stored in chan_plot_style, so reordering the names would change the
// meaning of stored styles.
const char* const PlotStyleNames[10] = {"THIN_LINE",    "CONNECTED_POINTS", "SCATTER",
                                        "VERTICAL_BAR", "HORIZONTAL_BAR",   "FAT_LINE",
                                        "THIN_STEP",    "FAT_STEP",         "BASE_ZERO_VERTICAL_BAR",
                                        "BASE_ZERO_HORIZONTAL_BAR"};

const LanguageItemStr LanguageCHAN_ONE[LanguagePanelTableSize] = {
    {CHANONE_LINE, ATTR_LABEL_TEXT, 0, "Линия", "Line"},
    {CHANONE_COLOR, ATTR_LABEL_TEXT, 0, "Цвет", "Color"},
    {CHANONE_DIGITS, ATTR_LABEL_TEXT, 0, "Разрядов", "Digits"},
    {CHANONE_FORMAT, ATTR_LABEL_TEXT, 0, "Формат", "Format"},
    {CHANONE_SHIFT, ATTR_LABEL_TEXT, 0, "Калибр. смещение", "Calibr. shift"},
    {CHANONE_SCALE, ATTR_LABEL_TEXT, 0, "Калибр. масштаб", "Calibr. scale"},
    {CHANONE_CHANNELS, ATTR_LABEL_TEXT, 9, "НАСТРОЙКА КАНАЛОВ", "CHANNELS SETTINGS"},
    {CHANONE_OK, ATTR_LABEL_TEXT, 9, "__OK", "__OK"},
    {0, ATTR_TITLE, 2, "Канал", "Channel"},
    {-1, 0, 0, nullptr, nullptr},
};

namespace {

// Device row and channel of the one-channel menu.
int ChanOneRow = 0;
int ChanOneChannel = 0;
int ChanOneIndex = 0;

int LanguageIndex() { return Language == 1 ? 1 : 0; }

} // namespace

void ShowChanOneMenuValues()
{
    // With no popup open this does nothing, so CloseDialog can call it without checking.
    if (ChanOnePanel <= 0) return;
    const DeviceTreeStr& d = DevicesTree[ChanOneRow];
    const int ch = ChanOneChannel;
    SetCtrlVal(ChanOnePanel, CHANONE_LINE, d.chan_plot_style[ch]);
    SetCtrlVal(ChanOnePanel, CHANONE_COLOR, d.chan_color[ch]);
    SetCtrlVal(ChanOnePanel, CHANONE_DIGITS, d.chan_precision[ch]);
    SetCtrlVal(ChanOnePanel, CHANONE_FORMAT, d.chan_format[ch]);
    SetCtrlVal(ChanOnePanel, CHANONE_SHIFT, d.chan_offset[ch]);
    SetCtrlVal(ChanOnePanel, CHANONE_SCALE, d.chan_scale[ch]);
    // Shift and scale can be edited just in format 2, "Calibration"; formats 0 and 1 give dim = 1.
    const int dim = d.chan_format[ch] != 2;
    SetCtrlAttribute(ChanOnePanel, CHANONE_SHIFT, ATTR_DIMMED, dim);
    SetCtrlAttribute(ChanOnePanel, CHANONE_SCALE, ATTR_DIMMED, dim);
}

int FindGraphChannel(int row, int channel)
{
    const int n = std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels);
    for (int i = 0; i < n; ++i)
        if (GraphChannels.graph_chan_device[i] == row && GraphChannels.graph_chan_channel[i] == channel) return i;
    return -1;
}

// Scans device rows in order and channels in order within a row, so entries are sorted by row,
// then channel. Once 256 entries are filled, the remaining channels are left out.
void UpdateGraphChannels()
{
    int n = 0;
    for (int r = 0; r < std::min(DevicesN, MaxDevices) && n < MaxGraphChannels; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.data_present) continue;
        const HardwareStr& hw = Hardware[static_cast<std::size_t>(std::clamp<int>(d.type_index, 0, CatalogueSize - 1))];
        for (int ch = 0; ch < std::min(d.nch_max, MaxDeviceChannels) && n < MaxGraphChannels; ++ch) {
            // Window 0 means "Do not show"; such a channel gets no entry even when enabled.
            if (!d.chan_on[ch] || d.chan_window[ch] == 0) continue;
            GraphChannels.graph_chan_device[n] = r;
            GraphChannels.graph_chan_channel[n] = ch;
            char* label = GraphChannels.graph_chan_name[n];
            if (WindowSetting.no_serial_in_name == 0)
                std::snprintf(label, 128, "%s (%s, %s)", ChanNameText(d, ch).c_str(), hw.full_name,
                              RowText(d.serial).c_str());
            else
                std::snprintf(label, 128, "%s", ChanNameText(d, ch).c_str());
            ++n;
        }
    }
    GraphChannels.graph_chan_n = n;
    // The hook is optional and gets the new count after it is stored, since a rebuilt list can be
    // shorter than the indices kept elsewhere.
    if (GraphDisplayCalls.clamp_side_window_channels) GraphDisplayCalls.clamp_side_window_channels(n);
}

void UpdateChanelMenu()
{
    // In SpecWindow mode at most one ring is filled, whatever the number of windows.
    const int slots = SpecWindow ? std::min(NWindow, 1) : std::clamp(NWindow, 0, MaxGraphWindows);
    const int n = std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels);
    for (int w = 0; w < slots; ++w) {
        const int ring = ChanMenuHandle[w];
        if (ring <= 0) continue;
        const int window = SpecWindow ? GetFirstWindowIndex() : w;
        ClearListCtrl(GraphPanel, ring);
        int added = 0;
        for (int i = 0; i < n; ++i) {
            const DeviceTreeStr& d = DevicesTree[GraphChannels.graph_chan_device[i]];
            // chan_window counts from 1 and window from 0: window 0 takes channels whose setting
            // is 1.
            if (d.chan_window[GraphChannels.graph_chan_channel[i]] != window + 1) continue;
            InsertListItem(GraphPanel, ring, -1, GraphChannels.graph_chan_name[i], i);
            ++added;
        }
        // The placeholder's value -1 is the one ChanMenuCallback ignores, so choosing it opens no
        // menu.
        if (added == 0) InsertListItem(GraphPanel, ring, -1, Msg(Graph13String), -1);
    }
}

int ChanMenuCallback(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int v = -1;
    GetCtrlVal(panel, control, &v);
    if (v != -1) ChanelOneMenu(v);
    return 0;
}

void ChanelOneMenu(int i)
{
    if (i < 0 || i >= std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels)) return;
    // The row and channel are kept instead of relying on the list index, so the popup stays on its
    // channel if the list is rebuilt.
    ChanOneRow = GraphChannels.graph_chan_device[i];
    ChanOneChannel = GraphChannels.graph_chan_channel[i];
    ChanOneIndex = i;
    const int panel = LoadPanel(0, "velmora.uir", CHANONE);
    if (panel < 0) return;
    ChanOnePanel = panel;
    SetPanelLanguage(panel, LanguageCHAN_ONE);
    char title[160];
    std::snprintf(title, sizeof title, Msg(Chan7String), GraphChannels.graph_chan_name[i]);
    SetPanelAttribute(panel, ATTR_TITLE, title);
    ClearListCtrl(panel, CHANONE_LINE);
    for (int s = 0; s < 10; ++s) InsertListItem(panel, CHANONE_LINE, -1, PlotStyleNames[s], s);
    ClearListCtrl(panel, CHANONE_FORMAT);
    for (int f = 0; f < 3; ++f) InsertListItem(panel, CHANONE_FORMAT, -1, FormatNames[LanguageIndex() * 3 + f], f);
    // The rings must have their items before values are set, because a value is selected among the
    // items present.
    ShowChanOneMenuValues();
    InstallPopup(panel);
}

// Whichever control was committed, all six values are read back into the device row.
int CHAN_MENU_ONE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || panel != ChanOnePanel) return 0;
    DeviceTreeStr& d = DevicesTree[ChanOneRow];
    const int ch = ChanOneChannel;
    GetCtrlVal(panel, CHANONE_LINE, &d.chan_plot_style[ch]);
    GetCtrlVal(panel, CHANONE_COLOR, &d.chan_color[ch]);
    GetCtrlVal(panel, CHANONE_DIGITS, &d.chan_precision[ch]);
    GetCtrlVal(panel, CHANONE_FORMAT, &d.chan_format[ch]);
    GetCtrlVal(panel, CHANONE_SHIFT, &d.chan_offset[ch]);
    GetCtrlVal(panel, CHANONE_SCALE, &d.chan_scale[ch]);
    // Showing the values again updates the dimming of shift and scale when the format has just
    // changed.
    ShowChanOneMenuValues();
    RedrawGraphs();
    return 0;
}

int CHAN_ONE_CHAN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    MENU_CHANS_F(0, 0, nullptr, 0);
    ShowChanOneMenuValues();
    return 0;
}

int CHANNEL_ONE_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    RemovePopup(0);
    DiscardPanel(panel);
    // Clearing the handle stops ShowChanOneMenuValues from writing to the discarded panel.
    if (panel == ChanOnePanel) ChanOnePanel = 0;
    return 0;
}

void ChannelsRegisterCallbacks()
{
    RegisterPanelLanguage(CHANONE, LanguageCHAN_ONE);
    ChannelsDialogRegisterLanguage();
    RegisterCtrlCallback("CHAN_MENU_ONE_F", CHAN_MENU_ONE_F);
    RegisterCtrlCallback("CHAN_ONE_CHAN_F", CHAN_ONE_CHAN_F);
    RegisterCtrlCallback("CHANNEL_ONE_EXIT_F", CHANNEL_ONE_EXIT_F);
    RegisterMenuCallback("MENU_CHANS_F", MENU_CHANS_F);
    RegisterCtrlCallback("CHAN_FILTER_F", CHAN_FILTER_F);
    RegisterCtrlCallback("CHAN_TABLE1", CHAN_TABLE1);
    RegisterCtrlCallback("CHAN_TABLE2_F", CHAN_TABLE2_F);
    RegisterCtrlCallback("CHANNELS_APPLY_F", CHANNELS_APPLY_F);
    RegisterCtrlCallback("CHANNELS_EXIT_SAVE_F", CHANNELS_EXIT_SAVE_F);
    RegisterCtrlCallback("CHANNELS_EXIT_NO_SAVE_", CHANNELS_EXIT_NO_SAVE_);
    RegisterPanelCallback("COLOR_F", COLOR_F);
    RegisterCtrlCallback("CHANS_COLOR_F", CHANS_COLOR_F);
}
