// The redraw of every graph window from the shown record.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/stripchart.h" // XScaleChangeFlag
#include "shared/menu_adc_parm_units.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"

PlotSettingStr PlotSetting{};
double ArrayKadrY[32][ScreenBufferSize];
double ArrayX[ScreenBufferSize];
double ArrayY[ScreenBufferSize];
std::int32_t PluginRectangleHandle = -1;


namespace {

template <class F>
void Call(F f)
{
    if (f) f();
}

double FrameTime(std::uint64_t frame, int row)
{
    return ConvertKadrsToTimeForRow(frame, row, WindowSetting.x_units);
}

std::uint64_t RightEdge()
{
    return static_cast<std::uint64_t>(GraphSetting.x_left) +
           static_cast<std::uint64_t>(WindowSetting.x_div_n) * static_cast<std::uint64_t>(GraphSetting.time_per_div);
}

bool RowHasRecord(const DeviceTreeStr& d)
{
    return d.data_present && d.nch > 0 && d.kadrs_inputed > 0;
}

// The X axis of a slot for the first drawn row: format, manual range, time
// labels; then every plot of the slot goes.
void PrepareSlot(int slot, int window)
{
    const int graph = GraphHandle[slot];
    const double left = NativeToDiv(static_cast<std::uint64_t>(GraphSetting.x_left));
    const double right = left + NativeToDiv(static_cast<std::uint64_t>(GraphSetting.time_per_div)) *
                                    std::max(WindowSetting.x_div_n, 1);
    const int units = WindowSetting.x_units;
    int format = std::fabs(right) < 0.001 ? VAL_EXPONENTIAL_FORMAT : VAL_FLOATING_PT_FORMAT;
    if (units == 5) format = VAL_RELATIVE_TIME_FORMAT;
    if (units == 6) format = VAL_ABSOLUTE_TIME_FORMAT;
    SetCtrlAttribute(GraphPanel, graph, ATTR_XFORMAT, format);
    if (right > left) SetAxisRange(GraphPanel, graph, VAL_MANUAL, left, right, VAL_NO_CHANGE, 0.0, 0.0);
    SetTimeAxeFormat(graph, 0);
    PlotSetting.plot_count[window] = 0;
    DeleteGraphPlot(GraphPanel, graph, -1, VAL_DELAYED_DRAW);
    PluginRectangleHandle = -1;
}

bool ChannelInSlot(const DeviceTreeStr& d, int row, int channel, int window)
{
    const auto listed = [&](int graph_channel) {
        return graph_channel >= 0 && graph_channel < GraphChannels.graph_chan_n &&
               GraphChannels.graph_chan_device[graph_channel] == row &&
               GraphChannels.graph_chan_channel[graph_channel] == channel;
    };
    if (SpecWindow && (WindowSetting.spec_window_kind == SpecKindSpektr ||
                       WindowSetting.spec_window_kind == SpecKindGist)) {
        const SideWindowValues v  = SideWindowSettings();
        if (WindowSetting.spec_window_kind == SpecKindSpektr) return listed(v.spektr_channel);
        return listed(v.gist_channel1) || (v.gist_two_channels && listed(v.gist_channel2));
    }
    return d.chan_window[channel] == window + 1;
}

void DrawChannel(int slot, int window, int row, int channel, int position, std::uint64_t n)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const int graph = GraphHandle[slot];
    double offset = 0.0, scale = 1.0, zero = 0.0;
    GetCalibr(0, d.chan_format[channel], channel, d.range[channel], &offset, &scale, &zero, row);
    for (std::uint64_t i = 0; i < n; ++i) ArrayY[i] = (ArrayKadrY[position][i] + zero) * scale + offset;
    const bool right_axis = d.chan_right_axis[channel] == 1;
    if (right_axis) SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    const int plot = PlotXY(GraphPanel, graph, ArrayX, ArrayY, static_cast<int>(n), VAL_DOUBLE, VAL_DOUBLE,
                            d.chan_plot_style[channel], d.chan_point_style[channel], d.chan_line_style[channel], 1,
                            d.chan_color[channel]);
    if (right_axis) SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
    if (plot <= 0) return;
    if (WindowSetting.show_legend) {
        const int entry = FindGraphChannel(row, channel);
        if (entry >= 0) {
            // The whole label: the device's name and serial tell channels of
            // the same name apart. Never half of a two-byte letter at the end.
            char legend[sizeof GraphChannels.graph_chan_name[entry]] = {};
            CopyTextField(legend, sizeof legend, GraphChannels.graph_chan_name[entry]);
            SetPlotAttribute(GraphPanel, graph, plot, ATTR_PLOT_LG_TEXT, legend);
        }
    }
    SetPlotAttribute(GraphPanel, graph, plot, ATTR_PLOT_THICKNESS, d.chan_line_width[channel]);
    SetPlotAttribute(GraphPanel, graph, plot, ATTR_PLOT_LG_VISIBLE, 1);
    const int j = PlotSetting.plot_count[window];
    if (j >= MaxPlotsPerWindow) return; // further plots are drawn but not listed
    PlotSetting.plot_handle[window][j] = plot;
    PlotSetting.plot_channel[window][j] = channel;
    PlotSetting.plot_row[window][j] = row;
    PlotSetting.plot_count[window] = j + 1;
}

void DrawRow(int row, bool first_row)
{
    const std::uint64_t n = FillScreenBufferNewKadr(row);
    const DeviceTreeStr& d = DevicesTree[row];
    const int slots = std::clamp(NWindow, 0, MaxGraphWindows);
    for (int slot = 0; slot < slots; ++slot) {
        int window = slot;
        if (SpecWindow) {
            // The side window shows one channel of the whole record: it is
            // drawn once per redraw, after the rows.
            if (slot >= 1) break;
            window = GetFirstWindowIndex();
        }
        if (GraphHandle[slot] <= 0) continue;
        if (first_row) PrepareSlot(slot, window);
        int position = 0;
        for (int channel = 0; channel < std::min(d.nch_max, MaxDeviceChannels); ++channel) {
            if (!d.chan_on[channel]) continue;
            const int k = position++;
            if (k >= 32) break;
            if (ChannelInSlot(d, row, channel, window)) DrawChannel(slot, window, row, channel, k, n);
        }
        RefreshGraph(GraphPanel, GraphHandle[slot]);
    }
}

} // namespace

std::uint64_t FillScreenBufferNewKadr(int row)
{
    if (row < 0 || row >= MaxDevices) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    if (d.kadr_rate <= 0.0f || d.kadrs_inputed == 0) return 0;
    const double period = 10000.0 / static_cast<double>(d.kadr_rate); // native units per frame
    const std::uint64_t total = d.kadrs_inputed;
    std::uint64_t first = static_cast<std::uint64_t>(static_cast<double>(GraphSetting.x_left) / period);
    std::uint64_t last = static_cast<std::uint64_t>(static_cast<double>(RightEdge()) / period);
    if (first > total) return 0;
    if (last >= total) last = total - 1;
    const double left = NativeToDiv(static_cast<std::uint64_t>(GraphSetting.x_left));
    const double right = NativeToDiv(RightEdge());
    if (left > FrameTime(first, row)) first += 1;
    if (right < FrameTime(last, row) && last > 0) last -= 1;
    // One frame beyond each edge, so the lines reach the window borders.
    if (FrameTime(first, row) != left && first > 0) first -= 1;
    if (FrameTime(last, row) != right && last < total - 1) last += 1;
    if (last < first) return 0;
    const std::uint64_t count = last - first + 1;
    const std::uint64_t n = std::min<std::uint64_t>(count, ScreenPointsMax);
    const bool decimate = count > ScreenPointsMax;
    const std::int64_t step = decimate ? static_cast<std::int64_t>(count / n) : 1;
    const int positions = std::clamp(d.nch, 0, 32);
    // The screen's own bytes only: a whole cache of read-ahead for every step
    // along the record would copy ten times what the screen shows.
    HoldFramesInReadCache(row, first, last, step);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t frame = decimate ? first + (i * count) / n : first + i;
        for (int c = 0; c < positions; ++c) {
            std::array<std::byte, 8> sample{};
            GetOneAdcPoint(static_cast<std::int64_t>(frame), c, step, sample.data(), row);
            ArrayKadrY[c][i] = GetDoubleValueType(sample.data(), 0, d.data_format);
        }
        ArrayX[i] = FrameTime(frame, row);
    }
    return n;
}

void RedrawGraphs()
{
    if (run_mode.load() != 0) {
        XScaleChangeFlag = 1;
        return;
    }
    bool first_row = true;
    for (int row = 0; row < std::min(DevicesN, MaxDevices); ++row) {
        if (!RowHasRecord(DevicesTree[row])) continue;
        DrawRow(row, first_row);
        first_row = false;
    }
    if (SpecWindow) DrawSpecWindow();
    Call(GraphDisplayCalls.plugin_redraw_graphs);
    if (GraphDisplayCalls.update_cursor_info) GraphDisplayCalls.update_cursor_info(1);
    Call(GraphDisplayCalls.update_block_info);
    Call(GraphDisplayCalls.show_segments_borders);
    Call(GraphDisplayCalls.set_sync_led);
    Call(GraphDisplayCalls.set_series_led);
    SetSlaider();
}

