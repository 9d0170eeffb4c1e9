// The segment list of the main panel and the segment borders on the graphs,
// with the display helpers the analysis modules share.
#include "analysis/segments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

// The "%u" patterns are filled by Format below, which replaces one placeholder by hand, while
// Segment3String is a real snprintf pattern in the dialog code. A translation must therefore keep
// exactly the placeholder its pair has.
const char* const Segment1String[2] = {"Сегменты (%u)", "Segments (%u)"};
const char* const Segment2String[2] = {"Сегмент %u", "Segment %u"};
const char* const Segment3String[2] = {"Размер, %s", "Size, %s"};
const char* const Segment4String[2] = {"Нечего объединять", "Nothing to merge"};
const char* const Segment5String[2] = {"Неверные номера сегментов.", "Wrong segments' numbers."};
const char* const Segment6String[2] = {"Неверный номер сегмента.", "Wrong segment's number."};
const char* const Segment7String[2] = {
    "Объединение сегментов нельзя отменить. Продолжить объединение?",
    "Segments merging can't be undone. Do you want to continue merging?"};
const char* const Segment8String[2] = {
    "Курсор за правой границей данных. Вставка сегмента невозможна.",
    "Cursor is beyond the right border of data. Segment insertion is impossible."};
const char* const Segment9String[2] = {
    "Запрашиваемый сегмент меньше двух точек. Вставка сегмента невозможна.",
    "Requested segment is smaller than two points. Segment insertion is impossible."};
const char* const Segment10String[2] = {"Перейти", "Goto"};
const char* const Segment12String[2] = {"Сегмент успешно удален.", "Segment deleted successfully."};
const char* const Segment11String[2] = {
    "Курсор слишком близко к границе сегмента. Вставка сегмента невозможна.",
    "Cursor is too close to the border of the segment. Segment insertion is impossible."};

// The entries start as empty std::function objects, and calling an empty one throws. That is why
// each helper below tests its entry before using it.
AnalysisDisplayHooks AnalysisDisplayCalls;

// ---- Display helpers over the hooks ----------------------------------------------

namespace analysis_display {

namespace {

// Native units (100 ns) per display unit, by x_units.
constexpr double NativePerUnit[7] = {10.0, 1e4, 1e7, 6e8, 3.6e10, 1e7, 1e7};

// An unknown unit yields 1.0, so a display unit then equals a native one and the divisions below
// never meet a zero.
double UnitNative()
{
    const int unit = WindowSetting.x_units;
    return unit >= 0 && unit < 7 ? NativePerUnit[unit] : 1.0;
}

// Truncates a non-negative double into uint64; anything else becomes 0,
// and values past the range the largest count.
std::uint64_t Truncate(double value)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0.
    if (!(value > 0.0)) return 0;
    // The bound is the largest double below 2^64. Casting a double that uint64 can't hold is
    // undefined behaviour, so this test has to come before the cast.
    if (value >= 18446744073709549568.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

} // namespace

void Redraw()
{
    if (AnalysisDisplayCalls.redraw_graphs) AnalysisDisplayCalls.redraw_graphs();
}

// The hook decides when it is set; otherwise x_units does. With unit 1 (1e4 native), 25,000 native
// becomes 2.5.
double ToDiv(std::uint64_t native)
{
    if (AnalysisDisplayCalls.native_to_div) return AnalysisDisplayCalls.native_to_div(native);
    return static_cast<double>(native) / UnitNative();
}

// Reverses ToDiv, with the fraction of a native unit dropped: 2.5 in unit 1 gives 25,000. A
// position left of zero becomes 0.
std::uint64_t ToNative(double div)
{
    if (AnalysisDisplayCalls.div_to_native) return AnalysisDisplayCalls.div_to_native(div);
    return Truncate(div * UnitNative());
}

double CursorX() { return AnalysisDisplayCalls.cursor_x_position ? AnalysisDisplayCalls.cursor_x_position() : 0.0; }

// Works from the x_units table alone and ignores the conversion hooks. kadr_rate counts frames per
// millisecond, hence the factor 1000. With unit 1 there are 1000 units per second, so time 2.5 at
// rate 10 gives 2.5 * 1000 * 10 / 1000 = frame 25.
std::uint64_t FrameAtTime(double time, int row)
{
    const double units_per_second = 1e7 / UnitNative();
    return Truncate(time * 1000.0 * static_cast<double>(DevicesTree[row].kadr_rate) / units_per_second);
}

// A millisecond is 10,000 native units, so rate 10 gives 1000 per frame. A rate of zero or less
// returns 0, which callers must treat as "no period" before dividing.
double NativePerFrame(int row)
{
    const double rate = DevicesTree[row].kadr_rate;
    return rate > 0.0 ? 10000.0 / rate : 0.0;
}

// At rate 10 the native time 25,500 falls into frame 25. A device without a usable rate gives
// frame 0.
std::uint64_t FrameAtNative(std::uint64_t native, int row)
{
    const double period = NativePerFrame(row);
    return period > 0.0 ? Truncate(static_cast<double>(native) / period) : 0;
}

} // namespace analysis_display

// ---- The segment list of the main panel and the borders ----------------------------

namespace {

constexpr int SaveSegmentCtrl = MAINPANEL_SEGSAVE;
constexpr int FitSegmentCtrl = MAINPANEL_SEGFIT;
constexpr int EraseSegmentCtrl = MAINPANEL_SEGERASE;
constexpr int SegmentCountCtrl = MAINPANEL_SEGCOUNT;
constexpr int SegmentListCtrl = MAINPANEL_SEGLIST;
constexpr int ManagementItem = MAINBAR_SEGMENTS_MANAGEMENT;
constexpr int CommentShown = 16; // characters of a comment in the list

// Replaces only the first "%u"; a pattern without one comes back unchanged.
std::string Format(const char* pattern, unsigned value)
{
    std::string s = pattern;
    if (const auto at = s.find("%u"); at != std::string::npos) s.replace(at, 2, std::to_string(value));
    return s;
}

std::string UnitName()
{
    const int unit = WindowSetting.x_units;
    return unit >= 0 && unit < 7 ? Msg(Var1String, static_cast<std::size_t>(unit)) : "";
}

// The first `n` characters of a UTF-8 text, and whether it had more.
std::string FirstChars(const std::string& s, std::size_t n, bool* cut)
{
    std::size_t bytes = 0, chars = 0;
    while (bytes < s.size() && chars < n) {
        // Takes the lead byte, then its continuation bytes (10xxxxxx), so a two-byte Cyrillic
        // letter counts as one character and is never cut in half.
        ++bytes;
        while (bytes < s.size() && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) ++bytes;
        ++chars;
    }
    *cut = bytes < s.size() || chars >= n;
    return s.substr(0, bytes);
}

// Builds one list line: number, duration padded to ten characters, unit, and the shortened comment
// if there is one. Index 0 with a duration of 12.5 starts with " 1 " followed by four spaces and
// "12.500".
std::string ListLabel(int i)
{
    std::string comment_part;
    const std::string comment = SegmentsComment[i];
    if (!comment.empty()) {
        bool cut = false;
        const std::string shown = FirstChars(comment, CommentShown, &cut);
        comment_part = "  '" + shown + (cut ? "..." : "") + "'";
    }
    // The length is in frames of the device SegmentIndex, so the same index has to go into the
    // conversion; frame counts differ between devices with different rates.
    const double duration =
        ConvertKadrsToTimeForDataOnIndex(static_cast<std::uint64_t>(SegmentsNew[i][SegmentIndex]->seg_length), SegmentIndex);
    char head[64];
    std::snprintf(head, sizeof head, "%2u ", static_cast<unsigned>(i + 1));
    // The duration is written in the C locale whatever the user's locale is.
    char number[400];
    const auto r = std::to_chars(number, number + sizeof number, duration, std::chars_format::fixed, 3);
    // 400 characters hold any finite double with three decimals (about 314 at most). Should the
    // conversion fail, the text is empty and the padding below turns it into ten blanks.
    std::string value(number, r.ec == std::errc{} ? r.ptr : number);
    if (value.size() < 10) value.insert(0, 10 - value.size(), ' ');
    return head + value + " (" + UnitName() + ")" + comment_part;
}

} // namespace

void CreatePanelSegments(int count_only)
{
    const std::int32_t n = SegmentsN.load();
    SetCtrlVal(panelHandle, SegmentCountCtrl, Format(Msg(Segment1String), static_cast<unsigned>(n)).c_str());
    // Returning here leaves the list and its selection untouched, which a plain refresh of the
    // count relies on.
    if (count_only) return;
    ClearListCtrl(panelHandle, SegmentListCtrl);
    // Without segments the list, its buttons and the menu item are all dimmed, and the list stays
    // empty.
    const int dimmed = n < 1 ? 1 : 0;
    for (int ctrl : {SaveSegmentCtrl, EraseSegmentCtrl, FitSegmentCtrl, SegmentListCtrl})
        SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, dimmed);
    if (MenuHandle > 0) SetMenuBarAttribute(MenuHandle, ManagementItem, ATTR_DIMMED, dimmed);
    if (dimmed) return;
    // The list position equals the segment index. ShowSegmentsBorders depends on this when it
    // selects a line by segment number.
    for (int i = 0; i < n && i < MaxSegments; ++i) InsertListItem(panelHandle, SegmentListCtrl, i, ListLabel(i).c_str(), i);
}

void ShowSegmentsBorders()
{
    const std::int32_t n = std::min(SegmentsN.load(), MaxSegments);
    if (!DataOn.load() || n < 2) return;
    // Both window edges are converted from native units to the display unit, the same unit the
    // segment times below use. With x_left 20,000 and 10 divisions of 1,000, the right edge is
    // native 30,000, or 3.0 in unit 1 when no hook is set.
    const double left = analysis_display::ToDiv(static_cast<std::uint64_t>(GraphSetting.x_left));
    const double right = analysis_display::ToDiv(static_cast<std::uint64_t>(GraphSetting.x_left) +
                                                 static_cast<std::uint64_t>(WindowSetting.x_div_n) *
                                                     static_cast<std::uint64_t>(GraphSetting.time_per_div));
    const int windows = SpecWindow ? 1 : std::min<int>(NWindow, MaxGraphWindows);
    // first is the segment that covers the left edge; last is the last one whose start lies inside
    // the window. Either may stay -1.
    int first = -1, last = -1;
    for (int k = 0; k < n; ++k) {
        const SegmentStr& seg = *SegmentsNew[k][SegmentIndex];
        const auto first_frame = static_cast<std::uint64_t>(seg.seg_first_frame);
        const double start = ConvertKadrsToTimeForDataOnIndex(first_frame, SegmentIndex);
        const double end =
            ConvertKadrsToTimeForDataOnIndex(first_frame + static_cast<std::uint64_t>(seg.seg_length), SegmentIndex);
        // The end is inclusive, so when the left edge sits exactly on a border both neighbours
        // match and the later one wins.
        if (start <= left && left <= end) first = k;
        // Only a segment's start is drawn as a border, so one that began left of the window adds
        // no line and doesn't move last.
        if (!(left <= start && start <= right)) continue;
        last = k;
        for (int w = 0; w < windows; ++w) {
            const int graph = GraphHandle[w];
            if (graph <= 0) continue;
            int mode = 0, width = 0;
            double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
            GetAxisScalingMode(GraphPanel, graph, VAL_XAXIS, &mode, &xmin, &xmax);
            // The Y limits give the line its full height. Both calls store into mode, which
            // nothing here reads.
            GetAxisScalingMode(GraphPanel, graph, VAL_LEFT_YAXIS, &mode, &ymin, &ymax);
            GetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_WIDTH, &width);
            if (!SegmentsShowBorders) continue;
            PlotLine(GraphPanel, graph, start, ymin, start, ymax, SegmentsColor);
            if (SegmentsShowText && w == 0 && width > 0) {
                // Shifts the text five pixels right of the line: an X range of 200 over a width of
                // 1000 pixels moves it by 1.0. The width test above prevents a division by zero,
                // and fabs keeps the shift positive for a reversed axis.
                const double x = start + std::fabs(xmax - xmin) * 5.0 / width;
                PlotText(GraphPanel, graph, x, ymax, Format(Msg(Segment2String), static_cast<unsigned>(k + 1)).c_str(),
                         VAL_APP_META_FONT, SegmentsColor, VAL_TRANSPARENT);
            }
        }
    }
    for (int w = 0; w < windows; ++w)
        if (GraphHandle[w] > 0) RefreshGraph(GraphPanel, GraphHandle[w]);
    int selected = -1;
    GetCtrlIndex(panelHandle, SegmentListCtrl, &selected);
    // The user's choice stays while it is among the visible segments. With first 2 and last 4, a
    // selection of 3 is kept and 1 moves to 2. When one segment fills the window, last is -1 and
    // the selection always goes to first.
    if (first >= 0 && (selected < first || selected > last)) SetCtrlIndex(panelHandle, SegmentListCtrl, first);
}
