// The block's borders: marking them from the cursor, the block panel, the
// markers drawn on the graph windows, the duration on the main panel and
// the block buttons, the Block menu.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/block.h"
#include "analysis/hystogram.h"
#include "analysis/side_window.h" // ReadableOn
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

const LanguageItemStr LanguageBLOCK[LanguagePanelTableSize] = {
    {0, 573, 2, "Управление блоком", "Block controls"},
    {BLOCK_P_START, 641, 0, "Начало блока", "Block onset"},
    {BLOCK_P_END, 641, 0, "Конец блока", "Block end"},
    {BLOCK_P_COLOR, 641, 0, "Цвет маркеров блока", "Block markers color"},
    {BLOCK_P_SAVE, 641, 0, "СОХРАНИТЬ ВЫДЕЛЕННЫЙ БЛОК", "SAVE SELECTED BLOCK"},
    {BLOCK_P_ERASE, 641, 0, "УДАЛИТЬ ВЫДЕЛЕННЫЙ БЛОК - БЕЗ ОТМЕНЫ!", "DELETE SELECTED BLOCK - NO UNDO!"},
    {BLOCK_P_EXIT, 641, 0, "ВЫХОД", "EXIT"},
    {-1, 0, 0, nullptr, nullptr},
};

namespace {

constexpr int BlockPanelNumber = BLOCK_P;
constexpr int CtrlEnd = BLOCK_P_END;
constexpr int CtrlStart = BLOCK_P_START;
constexpr int CtrlStartUnit = BLOCK_P_STARTUNIT;
constexpr int CtrlEndUnit = BLOCK_P_ENDUNIT;
constexpr int CtrlColour = BLOCK_P_COLOR;
// Pixel offsets of the marker texts.
constexpr double TextRightPixels = 5.0, TextDownPixels = 30.0, LineStepPixels = 14.0;
constexpr const char* TextFont = "NIAppMetaFont";

const char* ErrorTitle() { return "ERROR"; }

void DeletePlot(int graph, std::int32_t& handle)
{
    // A plot of a graph that was rebuilt is gone already: the error is expected.
    if (handle != -1 && graph > 0) DeleteGraphPlot(GraphPanel, graph, handle, VAL_NO_DRAW);
    handle = -1;
}

void DeleteValueTexts()
{
    BlockPlotSettingStr& b = BlockPlotSetting;
    for (int w = 0; w < MaxGraphWindows; ++w) {
        const int graph = w < NWindow ? GraphHandle[w] : 0;
        for (int i = 0; i < std::clamp(b.start_values_n[w], 0, 1024); ++i) DeletePlot(graph, b.start_values[w][i]);
        for (int i = 0; i < std::clamp(b.end_values_n[w], 0, 1024); ++i) DeletePlot(graph, b.end_values[w][i]);
        b.start_values_n[w] = b.end_values_n[w] = 0;
    }
}

struct Border {
    double x;                   // in the display unit
    std::int32_t* line;         // per window
    std::int32_t* caption;      // per window
    std::int32_t* time_label;   // window 0 only
    std::int32_t (*values)[1024];
    std::int32_t* values_n;
    const char* caption_text;
};

// One text drawn beside a border.
struct BorderText {
    std::string text;
    int colour;
    double y;
    std::int32_t* handle;
    int width = 0;   // pixels, as the graph draws it
};

// One border's texts laid out as a column: where its left edge stands on
// the plot area, in pixels, and whether the texts line up on its right edge.
struct Column {
    double left = 0;
    bool right_aligned = false;
};

struct BorderColumn {
    double border_px = 0;   // the border's position on the plot area
    int widest = 0;          // the widest of its texts, pixels
    std::vector<BorderText> texts;
};

// Right of the border, left-aligned, or left of it, right-aligned.
Column BesideBorder(const BorderColumn& c, bool right_side)
{
    if (right_side) return {c.border_px + TextRightPixels, false};
    return {c.border_px - TextRightPixels - c.widest, true};
}

bool FitsOnPlot(const BorderColumn& c, Column at, int width)
{
    // One pixel spare for the rounding of the drawn position.
    return at.left >= 0.0 && at.left + c.widest <= width - 1;
}

bool Apart(const BorderColumn& a, Column at_a, const BorderColumn& b, Column at_b)
{
    return at_a.left + a.widest + TextRightPixels <= at_b.left || at_b.left + b.widest + TextRightPixels <= at_a.left;
}

// A column stands just right of its border; where it would reach past the
// plot area's right edge it stands just left of it, so that no text near
// the end of the view is cut. The onset's and the end's columns share their
// rows, so on a narrow block the two sides are chosen so that neither column
// covers the other; where no choice of sides has room for both, they stand
// side by side as near their borders as the plot area allows.
std::array<Column, 2> PlaceColumns(std::span<const BorderColumn> columns, int width)
{
    if (columns.size() == 1) {
        const BorderColumn& c = columns[0];
        Column at = BesideBorder(c, FitsOnPlot(c, BesideBorder(c, true), width));
        at.left = std::clamp(at.left, 0.0, std::max(0.0, width - 1.0 - c.widest));
        return {at, at};
    }
    const BorderColumn& onset = columns[0];
    const BorderColumn& end = columns[1];
    // Each column beside its border, on the sides tried in this order.
    constexpr std::array<std::pair<bool, bool>, 4> sides{{{true, true}, {true, false}, {false, true}, {false, false}}};
    for (const auto& [onset_right, end_right] : sides) {
        const Column a = BesideBorder(onset, onset_right), b = BesideBorder(end, end_right);
        if (FitsOnPlot(onset, a, width) && FitsOnPlot(end, b, width) && Apart(onset, a, end, b)) return {a, b};
    }
    const double both = onset.widest + TextRightPixels + end.widest;
    const double left = std::clamp(onset.border_px - TextRightPixels - onset.widest, 0.0, std::max(0.0, width - 1.0 - both));
    return {Column{left, false}, Column{left + onset.widest + TextRightPixels, false}};
}

// Draws the columns of texts beside the borders of one graph.
void DrawColumns(int graph, std::span<BorderColumn> columns)
{
    int width = 1;
    double xmin = 0, xmax = 0;
    int mode = 0;
    GetAxisScalingMode(GraphPanel, graph, VAL_XAXIS, &mode, &xmin, &xmax);
    GetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_WIDTH, &width);
    width = std::max(width, 1);
    const double per_pixel = (xmax - xmin) / width;
    for (BorderColumn& c : columns) {
        c.border_px = per_pixel != 0.0 ? (c.border_px - xmin) / per_pixel : 0.0;
        c.widest = 0;
        for (BorderText& t : c.texts) {
            GetGraphTextSize(GraphPanel, graph, t.text.c_str(), TextFont, nullptr, &t.width);
            c.widest = std::max(c.widest, t.width);
        }
    }
    const std::array<Column, 2> at = PlaceColumns(columns, width);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (BorderText& t : columns[i].texts) {
            const double left_px = at[i].right_aligned ? at[i].left + columns[i].widest - t.width : at[i].left;
            *t.handle = PlotText(GraphPanel, graph, xmin + left_px * per_pixel, t.y, t.text.c_str(), TextFont, t.colour,
                                 VAL_TRANSPARENT);
        }
    }
}

// The value handles of one border in one window, kept until its texts are
// drawn.
using ValueHandles = std::array<std::int32_t, MaxGraphChannels>;

// Draws one border's line and gathers its caption, time label (window 0)
// and the value of every channel of `listed` at the border, for graph slot
// `w`. A value is named as the legend names its channel: channels of
// several devices share their names.
BorderColumn BorderTexts(const Border& b, int w, int listed, ValueHandles& handles, int& values)
{
    const int graph = GraphHandle[w];
    int mode = 0, height = 1;
    double ymin = 0, ymax = 0;
    GetAxisScalingMode(GraphPanel, graph, VAL_LEFT_YAXIS, &mode, &ymin, &ymax);
    GetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_HEIGHT, &height);
    height = std::max(height, 1);
    DeletePlot(graph, b.line[w]);
    DeletePlot(graph, b.caption[w]);
    double text_y = ymax - std::fabs(ymax - ymin) * TextDownPixels / height;
    const double step = std::fabs(ymax - ymin) * LineStepPixels / height;
    const int colour = BlockSettingNew.colour;
    BorderColumn column;
    column.border_px = b.x; // in the display unit until the graph's scale is read
    char text[200];
    if (w == 0) {
        DeletePlot(graph, *b.time_label);
        std::snprintf(text, sizeof text, "X: %.4f", b.x);
        column.texts.push_back({text, colour, text_y, b.time_label});
        text_y -= step;
    }
    values = 0;
    for (int g = 0; g < std::min(GraphChannels.graph_chan_n, MaxGraphChannels); ++g) {
        const int row = GraphChannels.graph_chan_device[g];
        const int ch = GraphChannels.graph_chan_channel[g];
        if (row < 0 || row >= MaxDevices || ch < 0 || ch >= MaxDeviceChannels) continue;
        const DeviceTreeStr& d = DevicesTree[row];
        if (!d.data_present || d.chan_window[ch] != listed + 1) continue;
        const double value = GetAdcU(ch, row, GetIndexFromTimeIndex(b.x, row));
        std::snprintf(text, sizeof text, "%s: %.4f", GraphChannels.graph_chan_name[g], value);
        column.texts.push_back(
            {text, ReadableOn(d.chan_color[ch], WindowSetting.back_color[w]), text_y, &handles[values++]});
        text_y -= step;
    }
    column.texts.push_back({b.caption_text, colour, ymax, &b.caption[w]});
    b.line[w] = PlotLine(GraphPanel, graph, b.x, ymin, b.x, ymax, colour);
    return column;
}

void KeepValueHandles(const Border& b, int w, const ValueHandles& handles, int values)
{
    for (int i = 0; i < values; ++i)
        if (b.values_n[w] < 1024) b.values[w][b.values_n[w]++] = handles[i];
}

// Draws the borders of `shown` into graph slot `w`: their lines, and their
// texts placed together.
void DrawBorders(std::span<const Border* const> shown, int w, int listed)
{
    std::array<ValueHandles, 2> handles{};
    std::array<int, 2> values{};
    std::vector<BorderColumn> columns;
    for (std::size_t i = 0; i < shown.size(); ++i) columns.push_back(BorderTexts(*shown[i], w, listed, handles[i], values[i]));
    if (columns.empty()) return;
    DrawColumns(GraphHandle[w], columns);
    for (std::size_t i = 0; i < shown.size(); ++i) KeepValueHandles(*shown[i], w, handles[i], values[i]);
}

void DimBlockButtons(bool dimmed)
{
    if (panelHandle <= 0) return;
    for (int c : {MAINPANEL_BLOCKSAVE, MAINPANEL_BLOCKERASE, MAINPANEL_BLOCKFIT})
        SetCtrlAttribute(panelHandle, c, ATTR_DIMMED, dimmed ? 1 : 0);
}

void ShowDuration(double value)
{
    if (panelHandle > 0) SetCtrlVal(panelHandle, MAINPANEL_BLOCKLEN, value);
}

// Start or end border from the graph cursor.
void MarkFromCursor(bool start)
{
    if (!WindowSetting.cursors_on) {
        MessagePopup(ErrorTitle(), Msg(Block1String));
        return;
    }
    if (!DataOn.load()) {
        MessagePopup(ErrorTitle(), Msg(Block2String));
        return;
    }
    const auto border = static_cast<std::int64_t>(DivToNative(CursorXPosition));
    (start ? BlockSettingNew.start : BlockSettingNew.end) = border;
    (start ? BlockStartReady : BlockEndReady) = 1;
    BlockSettingNew.show = 1;
    BlockSizeChangeEvent();
    // A histogram that follows the block redraws everything itself: one
    // redraw for one mark.
    if (!GistRedrawsOnBorder()) RedrawGraphs();
    if (start)
        GistUpdateStart(border);
    else
        GistUpdateEnd(border);
}

} // namespace

void UpdateBlockInfo()
{
    if (!DataOn.load()) {
        ShowDuration(0.0);
        DimBlockButtons(true);
        return;
    }
    const bool both = BlockStartReady && BlockEndReady;
    // The block commands act only on a block the user can see: with its
    // markers hidden (after an erase, for one) a block would be cut or saved
    // where nobody looked, so the buttons and the duration say there is none.
    const bool shown = BlockSettingNew.show != 0;
    DimBlockButtons(!(shown && both && BlockSettingNew.start != BlockSettingNew.end));
    if (!shown) {
        ShowDuration(0.0);
        return;
    }
    // Borders compare as unsigned 64-bit numbers.
    auto start = static_cast<std::uint64_t>(BlockSettingNew.start);
    auto end = static_cast<std::uint64_t>(BlockSettingNew.end);
    if (both && start > end) {
        std::swap(start, end);
        std::swap(BlockSettingNew.start, BlockSettingNew.end);
    }
    const auto left = static_cast<std::uint64_t>(GraphSetting.x_left);
    const std::uint64_t right =
        left + static_cast<std::uint64_t>(WindowSetting.x_div_n) * static_cast<std::uint64_t>(GraphSetting.time_per_div);
    const auto visible = [&](std::uint64_t border) { return left <= border && border < right; };
    const double s = NativeToDiv(start), e = NativeToDiv(end);

    DeleteValueTexts();
    BlockPlotSettingStr& b = BlockPlotSetting;
    const Border start_border{s, b.start_line, b.start_caption, &b.start_time_label,
                              b.start_values, b.start_values_n, Msg(Block4String)};
    const Border end_border{e, b.end_line, b.end_caption, &b.end_time_label, b.end_values, b.end_values_n, Msg(Block3String)};
    const int windows = SpecWindow ? std::min(NWindow, 1) : std::clamp(NWindow, 0, MaxGraphWindows);
    for (int w = 0; w < windows; ++w) {
        if (GraphHandle[w] <= 0) continue;
        const int listed = SpecWindow ? GetFirstWindowIndex() : w;
        std::vector<const Border*> shown;
        if (visible(start) && BlockStartReady) shown.push_back(&start_border);
        if (visible(end) && BlockEndReady) shown.push_back(&end_border);
        DrawBorders(shown, w, listed);
        RefreshGraph(GraphPanel, GraphHandle[w]);
    }
    ShowDuration(both ? std::fabs(e - s) : 0.0);
}

void START_BLOCK_F(int, int, void*, int) { MarkFromCursor(true); }
void END_BLOCK_F(int, int, void*, int) { MarkFromCursor(false); }

void SHOW_BLOCK_LINE_F(int, int, void*, int)
{
    BlockSettingNew.show = 1;
    RedrawGraphs();
}

void NOSHOW_BLOCK_F(int, int, void*, int)
{
    BlockSettingNew.show = 0;
    RedrawGraphs(); // the redraw clears the graphs, markers included
}

void ForgetBlock()
{
    BlockStartReady = BlockEndReady = 0;
    BlockSettingNew.start = BlockSettingNew.end = 0;
    BlockPlotSetting.near_start = BlockPlotSetting.near_end = 0;
    BlockPlotSetting.dragging = 0;
    // Disarmed at once: a run draws no graphs that would bring the buttons
    // and the duration up to date, and they must not offer the block gone.
    DimBlockButtons(true);
    ShowDuration(0.0);
}

void BLOCK_RESET_F(int, int, void*, int)
{
    ForgetBlock();
    for (int w = 0; w < std::clamp(NWindow, 0, MaxGraphWindows); ++w)
        if (GraphHandle[w] > 0) SetCtrlAttribute(GraphPanel, GraphHandle[w], ATTR_MOUSE_CURSOR, VAL_DEFAULT_CURSOR);
    RedrawGraphs();
}

void BLOCK_PANEL_F(int, int, void*, int)
{
    const int p = LoadPanel(0, "velmora.uir", BlockPanelNumber);
    if (p < 0) return;
    BlockPanel = p;
    SetPanelLanguage(p, LanguageBLOCK);
    SetCtrlVal(p, CtrlColour, BlockSettingNew.colour);
    SetCtrlVal(p, CtrlStart, NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.start)));
    SetCtrlVal(p, CtrlEnd, NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.end)));
    const char* unit = TimeScaleName[std::clamp(WindowSetting.x_units, 0, 6)];
    SetCtrlVal(p, CtrlStartUnit, unit);
    SetCtrlVal(p, CtrlEndUnit, unit);
    InstallPopup(p);
}

// A typed border, kept within the record shown; the field shows the border kept.
std::int64_t TypedBorder(int panel, int control)
{
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    const std::int64_t border =
        std::clamp(value > 0.0 ? static_cast<std::int64_t>(DivToNative(value)) : 0, std::int64_t{0},
                   LoadedRecordLength());
    SetCtrlVal(panel, control, NativeToDiv(static_cast<std::uint64_t>(border)));
    return border;
}

int BLOCK_START_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    BlockStartReady = 1;
    BlockSettingNew.start = TypedBorder(panel, control);
    // A typed block is the block the panel's buttons act on: it is shown.
    BlockSettingNew.show = 1;
    return 0;
}

int BLOCK_END_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    BlockEndReady = 1;
    BlockSettingNew.end = TypedBorder(panel, control);
    BlockSettingNew.show = 1;
    return 0;
}

int BLOCK_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, CtrlColour, &BlockSettingNew.colour);
    RemovePopup(0);
    DiscardPanel(panel);
    BlockPanel = 0;
    RedrawGraphs();
    return 0;
}

int BLOCK_TO_SCREEN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !BlockSettingNew.show) return 0;
    const auto divisions = static_cast<std::int64_t>(std::max(WindowSetting.x_div_n, 1));
    const std::int64_t per_div = (BlockSettingNew.end - BlockSettingNew.start + divisions) / divisions;
    GraphSetting.x_left = BlockSettingNew.start;
    ChangeXScale(GraphSetting.x_left, per_div);
    RedrawXScale();
    RedrawGraphs();
    ConfigSlaider();
    return 0;
}

void BlockRegisterCallbacks()
{
    RegisterPanelLanguage(BlockPanelNumber, LanguageBLOCK);
    RegisterMenuCallback("BLOCK_PANEL_F", BLOCK_PANEL_F);
    RegisterMenuCallback("SHOW_BLOCK_LINE_F", SHOW_BLOCK_LINE_F);
    RegisterMenuCallback("NOSHOW_BLOCK_F", NOSHOW_BLOCK_F);
    RegisterMenuCallback("START_BLOCK_F", START_BLOCK_F);
    RegisterMenuCallback("END_BLOCK_F", END_BLOCK_F);
    RegisterMenuCallback("BLOCK_RESET_F", BLOCK_RESET_F);
    RegisterCtrlCallback("BLOCK_START_F", BLOCK_START_F);
    RegisterCtrlCallback("BLOCK_END_F", BLOCK_END_F);
    RegisterCtrlCallback("BLOCK_EXIT_F", BLOCK_EXIT_F);
    RegisterCtrlCallback("BLOCK_TO_SCREEN_F", BLOCK_TO_SCREEN_F);
    RegisterCtrlCallback("SAVE_BLOCK_F", SAVE_BLOCK_F);
    RegisterCtrlCallback("ERASE_BLOCK_F", ERASE_BLOCK_F);
}
