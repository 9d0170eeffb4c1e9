// The redraw of every graph window from the shown record.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/column_extremes.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/stripchart.h" // XScaleChangeFlag
#include "shared/menu_adc_parm_units.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "shared/file_samples_format.h"

PlotSettingStr PlotSetting{};
double ArrayKadrY[32][ScreenBufferSize];
double ArrayKadrX[32][ScreenBufferSize];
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
    const int plot = PlotXY(GraphPanel, graph, ArrayKadrX[position], ArrayY, static_cast<int>(n), VAL_DOUBLE, VAL_DOUBLE,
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

// The pixel columns a redraw fills: those of the widest graph, at most what
// the screen buffers hold as two points a column. Without a graph, the
// thousand points the buffers always gave.
std::uint64_t ScreenColumns()
{
    int widest = 0;
    for (int slot = 0; slot < std::clamp(NWindow, 0, MaxGraphWindows); ++slot) {
        if (GraphHandle[slot] <= 0) continue;
        int width = 0;
        GetCtrlAttribute(GraphPanel, GraphHandle[slot], ATTR_PLOT_AREA_WIDTH, &width);
        widest = std::max(widest, width);
    }
    if (widest <= 0) return ScreenPointsMax / 2;
    return static_cast<std::uint64_t>(std::min(widest, (ScreenBufferSize - 1) / 2));
}

// Frames read at a time while a screen is reduced to its columns: the
// reduction's memory stays this small however long the screen is.
constexpr std::uint64_t ReduceChunkFrames = 8192;

// Puts the extremes of every frame position of `column` into the screen
// buffers at point `n` and `n` + 1, in the order the record holds them.
void PutColumn(int row, int positions, std::span<ColumnExtremes> column, std::uint64_t n)
{
    for (int c = 0; c < positions; ++c) {
        ColumnExtremes& e = column[static_cast<std::size_t>(c)];
        const bool low_first = e.low_frame <= e.high_frame;
        const std::uint64_t frames[2] = {low_first ? e.low_frame : e.high_frame, low_first ? e.high_frame : e.low_frame};
        const double values[2] = {low_first ? e.low : e.high, low_first ? e.high : e.low};
        for (std::uint64_t k = 0; k < 2; ++k) {
            ArrayKadrY[c][n + k] = values[k];
            ArrayKadrX[c][n + k] = FrameTime(frames[k], row);
        }
        e = ColumnExtremes{};
    }
}

// Each column from the frames themselves, read a chunk at a time.
std::uint64_t ReduceFrames(int row, std::uint64_t first, std::uint64_t count, std::uint64_t columns)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const int positions = std::clamp(d.nch, 0, 32);
    const auto frame_bytes =
        static_cast<std::size_t>(std::max(d.nch, 1)) * static_cast<std::size_t>(std::max(SampleSizeOf(d.data_format), 1));
    std::vector<std::byte> chunk(static_cast<std::size_t>(std::min(count, ReduceChunkFrames)) * frame_bytes);
    std::array<ColumnExtremes, 32> column{};
    std::uint64_t n = 0;
    const std::uint64_t end = first + count;
    std::uint64_t k = 0, column_end = ColumnStart(first, count, columns, 1);
    for (std::uint64_t at = first; at < end;) {
        const std::uint64_t want = std::min(ReduceChunkFrames, end - at);
        const std::size_t got = GetRawFrames(row, at, static_cast<std::size_t>(want), chunk.data());
        // Frames beyond the data read as zero, as single samples do.
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(got, want) * frame_bytes),
                  chunk.begin() + static_cast<std::ptrdiff_t>(want * frame_bytes), std::byte{0});
        for (std::uint64_t from = at; from < at + want;) {
            const std::uint64_t to = std::min(at + want, column_end);
            TakeStoredFrames(chunk.data() + (from - at) * frame_bytes, from, to - from, d, column);
            from = to;
            if (from == column_end) {
                PutColumn(row, positions, column, n);
                n += 2;
                ++k;
                column_end = ColumnStart(first, count, columns, k + 1);
            }
        }
        at += want;
    }
    return n;
}

// Each column from the summary of the data file: the blocks that start in
// it (the first column also the block the screen starts in). A block is at
// most half a column, so no point strays further than that from its column.
std::uint64_t ReduceSummary(int row, std::span<const ColumnExtremes> summary, std::uint64_t block, std::uint64_t first,
                            std::uint64_t count, std::uint64_t columns)
{
    const int positions = std::clamp(DevicesTree[row].nch, 0, 32);
    const auto nch = static_cast<std::uint64_t>(DevicesTree[row].nch);
    const std::uint64_t blocks = summary.size() / nch;
    std::array<ColumnExtremes, 32> column{};
    std::uint64_t n = 0;
    for (std::uint64_t k = 0; k < columns; ++k) {
        const std::uint64_t start = ColumnStart(first, count, columns, k);
        const std::uint64_t end = ColumnStart(first, count, columns, k + 1);
        const std::uint64_t b_end = std::min(blocks, (end + block - 1) / block);
        for (std::uint64_t b = k == 0 ? start / block : (start + block - 1) / block; b < b_end; ++b)
            for (int c = 0; c < positions; ++c)
                column[static_cast<std::size_t>(c)].Take(summary[static_cast<std::size_t>(b * nch) + static_cast<std::size_t>(c)]);
        PutColumn(row, positions, column, n);
        n += 2;
    }
    return n;
}

// Each column's lowest and highest sample of every frame position, in the
// order the record holds them, so a spike one frame wide shows at any span.
// Returns the points per position: two a column.
std::uint64_t ReduceToColumns(int row, std::uint64_t first, std::uint64_t count, std::uint64_t columns)
{
    const std::uint64_t block = SummaryBlockFrames(row);
    if (block > 0 && count / columns >= 2 * block) {
        const std::span<const ColumnExtremes> summary = RowSummary(row);
        if (!summary.empty()) return ReduceSummary(row, summary, block, first, count, columns);
    }
    return ReduceFrames(row, first, count, columns);
}

// Every frame from `first`, each one point.
std::uint64_t EveryFrame(int row, std::uint64_t first, std::uint64_t count)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const int positions = std::clamp(d.nch, 0, 32);
    // The screen's own bytes only: a whole cache of read-ahead for every step
    // along the record would copy ten times what the screen shows.
    HoldFramesInReadCache(row, first, first + count - 1, 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x = FrameTime(first + i, row);
        for (int c = 0; c < positions; ++c) {
            std::array<std::byte, 8> sample{};
            GetOneAdcPoint(static_cast<std::int64_t>(first + i), c, 1, sample.data(), row);
            ArrayKadrY[c][i] = GetDoubleValueType(sample.data(), 0, d.data_format);
            ArrayKadrX[c][i] = x;
        }
    }
    return count;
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
    const std::uint64_t columns = ScreenColumns();
    const std::uint64_t n = count > 2 * columns ? ReduceToColumns(row, first, count, columns) : EveryFrame(row, first, count);
    std::copy_n(ArrayKadrX[0], n, ArrayX);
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

