// The zoom window: frame state, the frame's drawing on the graph window, the
// border fields, the enlarged plot and the measuring cursors.
#include "display/zoom.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"
#include "shared/language_uir.h"
#include "shared/menu_adc_parm_units.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

// Draws the zoom frame on the graph window, mirrors its borders in four numeric fields and plots
// the enclosed channels enlarged beside it. A change of the frame runs DrawZoomFrame, then
// UpdateZoomWindow, which orders the corners, fills the fields and passes the borders to dvPlot.
// An edit in a border field travels the other way through TakeBorderPair and ends in the same two
// calls. Frame and Plotter hold the state that these steps share with the mouse code. ZoomInit has
// to run before any drawing, because plot handles mark "no plot" with -1, not with the zero they
// start from.
const LanguageItemStr LanguageLOOP_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Настройка лупы", "Zoom settings"},
    {LOOPPNL_CURSOR1, ATTR_LABEL_TEXT, 0, "     Цвет курсора1", "     Cursor 1 color"},
    {LOOPPNL_CURSOR2, ATTR_LABEL_TEXT, 0, "     Цвет курсора2", "     Cursor 2 color"},
    {LOOPPNL_FRAME, ATTR_LABEL_TEXT, 0, "Цвет рамки лупы", "Zoom frame color"},
    {LOOPPNL_OK, ATTR_LABEL_TEXT, 0, "__OK", "__OK"},
    {-1, 0, 0, nullptr, nullptr},
};

namespace {

// Zero initialisation leaves frame_plot at 0, which reads as an existing frame until ZoomInit
// stores -1.
ZoomRectStr Frame{};
DvStateStr Plotter{};

// The zoom window's controls in SpektrCtrlHandle.
constexpr int TopField = 0, BottomField = 1, LeftField = 2, RightField = 3;
// The two X readouts take text; the other slots are written as doubles through SetField.
constexpr int DxReadout = 4, DyReadout = 5, X1Readout = 6, X2Readout = 7, Y1Readout = 8, Y2Readout = 9;

// X label format of the zoom graph and, with `offset`, its axis offset.
void SetZoomXAxis(int panel, int graph, bool offset)
{
    const int units = WindowSetting.x_units;
    const int format = units == 5 ? VAL_RELATIVE_TIME_FORMAT : units == 6 ? VAL_ABSOLUTE_TIME_FORMAT
                                                                          : VAL_FLOATING_PT_FORMAT;
    // The format follows the current x unit: 5 gives relative time, 6 absolute time, anything else
    // plain numbers.
    SetCtrlAttribute(panel, graph, ATTR_XFORMAT, format);
    // Units other than 6 write 0.0 explicitly, so that an offset set earlier for absolute time
    // does not stay on the axis.
    if (offset) SetCtrlAttribute(panel, graph, ATTR_XAXIS_OFFSET, units == 6 ? SecondsOffset : 0.0);
}

void SetField(int slot, double value)
{
    // A slot whose handle is not positive is skipped, so callers may write any field without
    // checking that its control exists.
    if (SpektrCtrlHandle[slot] > 0) SetCtrlVal(GraphPanel, SpektrCtrlHandle[slot], value);
}

void SetFieldStep(int slot, double step)
{
    if (SpektrCtrlHandle[slot] > 0) SetCtrlAttribute(GraphPanel, SpektrCtrlHandle[slot], ATTR_INCR_VALUE, step);
}

double FieldValue(int slot)
{
    // A missing control reads as 0.0, which callers cannot tell from a real zero.
    double v = 0.0;
    if (SpektrCtrlHandle[slot] > 0) GetCtrlVal(GraphPanel, SpektrCtrlHandle[slot], &v);
    return v;
}

bool IsEdit(int event) { return event == EVENT_COMMIT || event == EVENT_VAL_CHANGED; }

// Frames read at a time while a channel is reduced: a zoom's memory stays
// this small however many frames its frame spans.
constexpr std::uint64_t ZoomChunkFrames = 2048;

// The points one channel shows, at the frames' own times.
struct ZoomPoints {
    // Both vectors grow together in Add, so equal indices belong to one point and the size of y
    // serves as the point count.
    std::vector<double> x, y;
    void Add(std::uint64_t frame, double value, int row)
    {
        x.push_back(ConvertKadrsToTimeForRow(frame, row, WindowSetting.x_units));
        y.push_back(value);
    }
};

// Frames `first` to `last` of one channel for a plot `columns` pixels wide:
// every frame while two a column hold them, else the lowest and the highest
// value of each column in the order they came, as the graph windows draw.
// Every point is a sample of the record at its own time, so a cursor that
// snaps to one reads the record's value. Throws std::bad_alloc.
ZoomPoints ReduceChannel(int row, int channel, std::uint64_t first, std::uint64_t last, int columns)
{
    const DeviceTreeStr& d = DevicesTree[row];
    double offset = 0.0, scale = 1.0, zero = 0.0;
    // The calibration is fetched once per call and applied to each sample below.
    GetCalibr(0, d.chan_format[channel], channel, d.range[channel], &offset, &scale, &zero, row);
    // Both ends are included, so frames 10 to 19 count as 10. The caller must ensure last >=
    // first, as the unsigned subtraction would wrap otherwise.
    const std::uint64_t count = last - first + 1;
    const auto width = static_cast<std::uint64_t>(std::max(columns, 1));
    // With 500 columns, 1000 frames are drawn one by one, while 1001 are reduced to at most two
    // points a column, again no more than 1000.
    const bool every_frame = count <= 2 * width;
    ZoomPoints points;
    // Either branch gives an upper bound of the points to come, so Add never has to reallocate.
    points.x.reserve(static_cast<std::size_t>(every_frame ? count : 2 * width));
    points.y.reserve(points.x.capacity());
    std::vector<double> chunk(static_cast<std::size_t>(std::min(count, ZoomChunkFrames)));

    // column_end is the first frame that no longer belongs to the current column.
    std::uint64_t column = 0, column_end = ColumnStart(first, count, width, 1);
    std::uint64_t low_frame = first, high_frame = first;
    double low = 0.0, high = 0.0;
    // While open is false the column has no sample yet and low and high hold nothing usable.
    bool open = false;
    const auto close_column = [&] {
        if (!open) return;
        // Points must leave in frame order, or the line would run backwards in time. With the
        // highest value at frame 40 and the lowest at 47 the pairs are swapped, so from here on
        // "low" means the earlier point.
        if (low_frame > high_frame) {
            std::swap(low_frame, high_frame);
            std::swap(low, high);
        }
        points.Add(low_frame, low, row);
        // A column with a single sample, or with equal values throughout, has both extremes at one
        // frame and gives one point.
        if (high_frame != low_frame) points.Add(high_frame, high, row);
        open = false;
    };
    for (std::uint64_t at = first; at <= last;) {
        // The last chunk is cut to the frames left: 5000 frames are read as 2048, 2048 and 904.
        // This makes `at` end exactly at last + 1.
        const std::uint64_t n = std::min(ZoomChunkFrames, last - at + 1);
        int got = 0;
        GetAdcDoubleDataFromFile(d.chan_kadr_offset[channel], static_cast<int>(n), static_cast<std::int64_t>(at),
                                 chunk.data(), &got, row);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t frame = at + i;
            // The order matters: zero is added to the raw value before scaling, offset after it.
            // Raw 100 with zero -4, scale 0.5 and offset 1 gives 96 * 0.5 + 1 = 49.
            const double v = (chunk[static_cast<std::size_t>(i)] + zero) * scale + offset;
            if (every_frame) {
                points.Add(frame, v, row);
                continue;
            }
            // Closes the finished column before this frame is counted, then steps on until the
            // column holding the frame is reached. Columns may span chunks, since their state
            // lives outside the read loop.
            while (frame >= column_end) {
                close_column();
                ++column;
                column_end = ColumnStart(first, count, width, column + 1);
            }
            // The first sample of a column must set both extremes, so `open` is raised only after
            // both tests. Strict comparisons keep the earliest frame among equal values.
            if (!open || v < low) low = v, low_frame = frame;
            if (!open || v > high) high = v, high_frame = frame;
            open = true;
        }
        at += n;
    }
    // No later frame closes the last column, so it is written here. When every frame was plotted
    // nothing is open and this does nothing.
    close_column();
    return points;
}

// One border pair edited: `low`/`high` are the fields, `edited_low` whether
// the user changed the low one.
void TakeBorderPair(int low, int high, bool edited_low, double extent, double min, double max)
{
    // Borders are held within the visible range of the graph window; std::clamp needs min <= max
    // here.
    double lo = std::clamp(FieldValue(low), min, max);
    double hi = std::clamp(FieldValue(high), min, max);
    // With a partner at 3 and an extent of 2, a low field set to 5 becomes 1. Frame and plot are
    // not touched on this path.
    if (hi <= lo) {
        // Only the edited field moves, one frame extent from its partner.
        if (edited_low) SetField(low, hi - extent);
        else SetField(high, lo + extent);
        return;
    }
    // The clamped values go into the fields first, because the frame is read back from the fields
    // just below.
    SetField(low, lo);
    SetField(high, hi);
    // All four borders are reread, which also normalises the corners: the anchor becomes the top
    // left and the active corner with its marker the bottom right, whichever way the frame was
    // drawn.
    Frame.anchor_y = FieldValue(TopField);
    Frame.corner_y = FieldValue(BottomField);
    Frame.anchor_x = FieldValue(LeftField);
    Frame.corner_x = FieldValue(RightField);
    DrawZoomFrame();
    UpdateZoomWindow();
}

} // namespace

// Returned by reference, so the mouse and key code works directly on the state kept here.
ZoomRectStr& ZoomRect() { return Frame; }
DvStateStr& ZoomPlotter() { return Plotter; }

// ---- Zoom window ---------------------------------------------------------------

void ZoomInit()
{
    // DrawZoomFrame deletes every handle that is not -1, so the old handles must be forgotten
    // before it runs on new graphs.
    Frame.frame_plot = Frame.marker_plot = -1;
    Frame.frame_drag = Frame.corner_dragged = Frame.corner_drag = 0;
    // With the flag at 0 the next left click in the zoom graph places the cursors anew instead of
    // keeping positions.
    ZoomSetting.zoom_cursors_on = 0;
    // Our graph controls always report pointer moves and button releases.
    dvInit(Plotter, GraphPanel, GraphHandle[0], GraphHandle[1]);
}

int dvInit(DvStateStr& state, int panel, int graph_window, int zoom_graph)
{
    state = DvStateStr{};
    state.panel = panel;
    state.graph_window = graph_window;
    state.zoom_graph = zoom_graph;
    // Value initialisation leaves zeros in the slots, while an empty slot is marked by -1.
    std::fill(std::begin(state.plot), std::end(state.plot), -1);
    SetZoomXAxis(panel, zoom_graph, false);
    SetTimeAxeFormat(zoom_graph, 1);
    return 0;
}

void DrawZoomFrame()
{
    // The old plots are deleted without drawing, so that removal and the new frame reach the
    // screen together in the refresh at the end.
    const int panel = Plotter.panel, graph = Plotter.graph_window;
    // A redraw of the graph window may have removed these plots already.
    if (Frame.frame_plot != -1) DeleteGraphPlot(panel, graph, Frame.frame_plot, VAL_NO_DRAW);
    if (Frame.marker_plot != -1) DeleteGraphPlot(panel, graph, Frame.marker_plot, VAL_NO_DRAW);
    const int colour = ZoomSetting.frame_color;
    Frame.frame_plot =
        PlotRectangle(panel, graph, Frame.anchor_x, Frame.anchor_y, Frame.corner_x, Frame.corner_y, colour, VAL_TRANSPARENT);
    Frame.marker_plot = PlotPoint(panel, graph, Frame.corner_x, Frame.corner_y, VAL_SOLID_SQUARE, colour);
    // Plotting failed (no such control): keep the invariant.
    if (Frame.frame_plot < 0) Frame.frame_plot = -1;
    if (Frame.marker_plot < 0) Frame.marker_plot = -1;
    // Frame and marker are plots like the channels, so both are hidden from the legend.
    for (int plot : {Frame.frame_plot, Frame.marker_plot})
        if (plot != -1) SetPlotAttribute(panel, graph, plot, ATTR_PLOT_LG_VISIBLE, 0);
    // The graph windows draw only when refreshed; the frame must follow the
    // mouse while it is dragged.
    RefreshGraph(panel, graph);
}

void RemoveZoomFrame()
{
    // Only the drawing and its handles go; the corner coordinates, the border fields and the
    // enlarged plot stay. With frame_plot at -1 the next left click starts a new frame.
    if (Frame.frame_plot != -1) DeleteGraphPlot(Plotter.panel, Plotter.graph_window, Frame.frame_plot, VAL_IMMEDIATE_DRAW);
    if (Frame.marker_plot != -1)
        DeleteGraphPlot(Plotter.panel, Plotter.graph_window, Frame.marker_plot, VAL_IMMEDIATE_DRAW);
    Frame.frame_plot = Frame.marker_plot = -1;
    RefreshGraph(Plotter.panel, Plotter.graph_window);
}

int UpdateZoomWindow()
{
    // The corners may lie in any order, whereas the fields and dvPlot need left < right and bottom
    // < top.
    const double left = std::min(Frame.anchor_x, Frame.corner_x);
    const double right = std::max(Frame.anchor_x, Frame.corner_x);
    const double bottom = std::min(Frame.anchor_y, Frame.corner_y);
    const double top = std::max(Frame.anchor_y, Frame.corner_y);
    // A frame without area would give an axis of zero length. The result 0 lets the mouse code
    // drop such a frame on button release.
    if (left == right || bottom == top) return 0;
    const double x_step = (right - left) / 10;
    // The step is a tenth of the height, but at least a thousandth of the view. In a view from -10
    // to 10 a frame 0.1 high steps by 0.02, not 0.01.
    const double y_step = std::max((top - bottom) / 10, (Frame.view_y_max - Frame.view_y_min) / 1000);
    SetFieldStep(LeftField, x_step);
    SetFieldStep(RightField, x_step);
    SetFieldStep(TopField, y_step);
    SetFieldStep(BottomField, y_step);
    SetField(LeftField, left);
    SetField(RightField, right);
    SetField(TopField, top);
    SetField(BottomField, bottom);
    // The result of dvPlot is not passed on: 1 from here says only that the frame had an area.
    dvPlot(Plotter, left, right, bottom, top);
    return 1;
}

int dvPlot(DvStateStr& state, double left, double right, double bottom, double top)
{
    if (!DataOn) return 0;
    const int panel = state.panel, graph = state.zoom_graph;
    // A plot handle of -1 deletes all plots of the graph, so each call starts from an empty one.
    DeleteGraphPlot(panel, graph, -1, VAL_NO_DRAW);
    SetZoomXAxis(panel, graph, true);
    // Manual scaling to the borders makes the graph show exactly the frame, even where a channel
    // has no data in part of it.
    SetAxisScalingMode(panel, graph, VAL_XAXIS, VAL_MANUAL, left, right);
    SetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, VAL_MANUAL, bottom, top);
    int columns = 0;
    GetCtrlAttribute(panel, graph, ATTR_PLOT_AREA_WIDTH, &columns);
    int slot = 0;
    // slot advances only when a channel is plotted, so skipped channels use up none of the plot
    // slots.
    for (int e = 0; e < GraphChannels.graph_chan_n && e < MaxGraphChannels && slot < ZoomPlotSlots; ++e) {
        const int r = GraphChannels.graph_chan_device[e];
        const int c = GraphChannels.graph_chan_channel[e];
        state.plot[slot] = -1;
        const DeviceTreeStr& d = DevicesTree[r];
        // chan_window counts from 1 and WindowSelector from 0: selector 0 shows the channels whose
        // chan_window is 1.
        if (d.chan_window[c] != WindowSelector + 1) continue;
        // Frame numbers are worked out for each device row, so the same two times can give
        // different frames on different devices.
        const std::uint64_t first = GetIndexFromTimeIndex(left, r);
        std::uint64_t last = GetIndexFromTimeIndex(right, r);
        if (last == first) continue; // narrower than one frame of this device
        // A frame reaching past the record shows the frames there are.
        if (d.kadrs_inputed == 0 || first >= d.kadrs_inputed || last < first) continue;
        // With 1000 recorded frames a last frame of 1200 becomes 999. The test for an empty record
        // must come first, since 0 - 1 would wrap.
        last = std::min<std::uint64_t>(last, d.kadrs_inputed - 1);
        ZoomPoints points;
        try {
            points = ReduceChannel(r, c, first, last, columns);
        } catch (const std::bad_alloc&) {
            MessagePopup("D-Orod ERROR", "Memory problem, aborted");
            return 1;
        }
        const int plot = PlotXY(panel, graph, points.x.data(), points.y.data(), static_cast<int>(points.y.size()),
                                VAL_DOUBLE, VAL_DOUBLE, d.chan_plot_style[c], d.chan_point_style[c],
                                d.chan_line_style[c], 1, d.chan_color[c]);
        state.plot[slot] = plot;
        // PlotXY reports failure with a negative value, which is no plot to set attributes on.
        if (plot >= 0) SetPlotAttribute(panel, graph, plot, ATTR_PLOT_THICKNESS, d.chan_line_width[c]);
        ++slot;
    }
    RefreshGraph(panel, graph);
    return 0;
}

// Top and bottom share this callback, and any control other than the bottom field counts as the
// top one. The frame's height before the edit serves as the distance restored when the borders
// cross.
int mf_zyd(int, int control, int event, void*, int, int)
{
    if (IsEdit(event))
        TakeBorderPair(BottomField, TopField, control == SpektrCtrlHandle[BottomField],
                       std::fabs(Frame.anchor_y - Frame.corner_y), Frame.view_y_min, Frame.view_y_max);
    return 0;
}

// The horizontal counterpart: any control but the left field counts as the right one, and the
// limits are the x range last read from the graph window.
int mf_zyx(int, int control, int event, void*, int, int)
{
    if (IsEdit(event))
        TakeBorderPair(LeftField, RightField, control == SpektrCtrlHandle[LeftField],
                       std::fabs(Frame.anchor_x - Frame.corner_x), Frame.view_x_min, Frame.view_x_max);
    return 0;
}

int SnapCallback(int panel, int control, int event, void*, int, int)
{
    if (!IsEdit(event)) return 0;
    int on = 0;
    GetCtrlVal(panel, control, &on);
    // Stored even while the cursors are off, because CursorCallback applies it when they are next
    // switched on.
    ZoomSetting.snap_to_point = on;
    if (ZoomSetting.zoom_cursors_on == 1)
        for (int cursor = 1; cursor <= 2; ++cursor)
            SetCursorAttribute(GraphPanel, GraphHandle[1], cursor, ATTR_CURSOR_MODE,
                               on ? VAL_SNAP_TO_POINT : VAL_FREE_FORM);
    return 0;
}

int CursorCallback(int panel, int control, int event, void*, int, int)
{
    switch (event) {
    case EVENT_LEFT_CLICK: {
        // Must be read before the flag is set below. A click with cursors already shown refreshes
        // their colours and mode but leaves them where they are.
        const bool placed = ZoomSetting.zoom_cursors_on == 1;
        ZoomSetting.zoom_cursors_on = 1;
        SetCtrlAttribute(panel, control, ATTR_NUM_CURSORS, 2);
        const int colours[2] = {ZoomSetting.cursor1_color, ZoomSetting.cursor2_color};
        int mode = 0;
        double x_min = 0.0, x_max = 0.0, y_min = 0.0, y_max = 0.0;
        // The axis range gives the starting places: a view from 0 to 9 puts the cursors at 3 and
        // 6, both at mid height.
        GetAxisScalingMode(panel, control, VAL_XAXIS, &mode, &x_min, &x_max);
        GetAxisScalingMode(panel, control, VAL_LEFT_YAXIS, &mode, &y_min, &y_max);
        for (int cursor = 1; cursor <= 2; ++cursor) {
            SetCursorAttribute(panel, control, cursor, ATTR_CURSOR_COLOR, colours[cursor - 1]);
            SetCursorAttribute(panel, control, cursor, ATTR_CURSOR_MODE,
                               ZoomSetting.snap_to_point ? VAL_SNAP_TO_POINT : VAL_FREE_FORM);
            // The two cursors appear at a third and two thirds of the view.
            if (!placed) SetGraphCursor(panel, control, cursor, x_min + (x_max - x_min) * cursor / 3, (y_min + y_max) / 2);
        }
        break;
    }
    case EVENT_RIGHT_CLICK:
        SetCtrlAttribute(panel, control, ATTR_NUM_CURSORS, 0);
        ZoomSetting.zoom_cursors_on = 0;
        break;
    case EVENT_COMMIT:
    case EVENT_VAL_CHANGED: {
        double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
        GetGraphCursor(panel, control, 1, &x1, &y1);
        GetGraphCursor(panel, control, 2, &x2, &y2);
        char text[64];
        // One buffer serves both cursors, so the first text must be written to its control before
        // the second is formatted.
        MakeTextTimeFromCursor(x1, text);
        if (SpektrCtrlHandle[X1Readout] > 0) SetCtrlVal(GraphPanel, SpektrCtrlHandle[X1Readout], text);
        MakeTextTimeFromCursor(x2, text);
        if (SpektrCtrlHandle[X2Readout] > 0) SetCtrlVal(GraphPanel, SpektrCtrlHandle[X2Readout], text);
        SetField(Y1Readout, y1);
        SetField(Y2Readout, y2);
        // Absolute differences, so it does not matter which cursor lies further right or higher.
        // The x distance is a plain number in axis units, unlike the two X readouts.
        SetField(DxReadout, std::fabs(x1 - x2));
        SetField(DyReadout, std::fabs(y1 - y2));
        break;
    }
    default: break;
    }
    return 0;
}

// ---- Zoom settings dialog --------------------------------------------------------

void ZOOM_BAR_F(int, int, void*, int)
{
    const int panel = LoadPanel(0, "velmora.uir", LOOPPNL);
    if (panel < 0) return;
    SetPanelLanguage(panel, LanguageLOOP_PNL);
    // The dialog works on its own copies; the settings change only when OK is pressed.
    SetCtrlVal(panel, LOOPPNL_CURSOR1, ZoomSetting.cursor1_color);
    SetCtrlVal(panel, LOOPPNL_CURSOR2, ZoomSetting.cursor2_color);
    SetCtrlVal(panel, LOOPPNL_FRAME, ZoomSetting.frame_color);
    InstallPopup(panel);
}

int ZOOM_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The colours must be read before DiscardPanel destroys the controls that hold them.
    GetCtrlVal(panel, LOOPPNL_CURSOR1, &ZoomSetting.cursor1_color);
    GetCtrlVal(panel, LOOPPNL_CURSOR2, &ZoomSetting.cursor2_color);
    GetCtrlVal(panel, LOOPPNL_FRAME, &ZoomSetting.frame_color);
    RemovePopup(0);
    DiscardPanel(panel);
    // The zoom window is built afresh with the new colours.
    CreateGraphs(1);
    return 0;
}

void ZoomRegisterLanguage() { RegisterPanelLanguage(LOOPPNL, LanguageLOOP_PNL); }
