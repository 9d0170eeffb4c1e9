// The segment dialogs: the segment management panel (table, merge, display
// settings) and the Mark panel that splits the segment under the cursor.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "analysis/segments.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

namespace {

constexpr int SegmentsManagementItem = MAINBAR_SEGMENTS_MANAGEMENT;
constexpr int InsertMarkItem = MAINBAR_SEGMENTS_INSERTMARK;
constexpr int SegmentsPanelNumber = SEGMENTS_PNL;
constexpr int ColorCtrl = SEGMENTS_PNL_COLOR;
constexpr int MergeCtrl = SEGMENTS_PNL_MERGE;
constexpr int ShowTextCtrl = SEGMENTS_PNL_SHOWTEXT;
constexpr int ShowBordersCtrl = SEGMENTS_PNL_SHOWBORDERS;
constexpr int CountCtrl = SEGMENTS_PNL_COUNT;
constexpr int TableCtrl = SEGMENTS_PNL_TABLE;
constexpr int ToCtrl = SEGMENTS_PNL_TO;
constexpr int FromCtrl = SEGMENTS_PNL_FROM;
// Table cells are addressed as (column, row), both counted from 1, so segment s is in row s + 1.
constexpr int DateColumn = 1, SizeColumn = 2, CommentColumn = 3, GotoColumn = 4;

constexpr int MarkPanelNumber = MARK;
constexpr int InsertCtrl = MARK_INSERT;
constexpr int DiscardCtrl = MARK_DISCARD;
constexpr int MarkCommentCtrl = MARK_COMMENT;
constexpr int LengthCtrl = MARK_LENGTH;
constexpr int NumberCtrl = MARK_NUMBER;
constexpr int PositionCtrl = MARK_POSITION;
constexpr int ScaleCtrl = MARK_TIMESCALE;

const LanguageItemStr LanguageSegments[] = {
    {0, ATTR_TITLE, 2, "Управление сегментами", "Segments control"},
    {CountCtrl, ATTR_LABEL_TEXT, 0, "Число сегментов", "Number of segments"},
    {ColorCtrl, ATTR_LABEL_TEXT, 0, "Цвет маркеров", "Markers color"},
    {ShowBordersCtrl, ATTR_LABEL_TEXT, 0, "Показывать маркеры сегментов", "Show segment markers"},
    {ShowTextCtrl, ATTR_LABEL_TEXT, 0, "Показывать номера сегментов", "Show segment numbers"},
    {TableCtrl, DateColumn, 3, "Дата", "Date"},
    {TableCtrl, CommentColumn, 3, "Комментарий", "Comment"},
    {TableCtrl, GotoColumn, 3, "Переход", "Goto"},
    {FromCtrl, ATTR_LABEL_TEXT, 0, "От", "From"},
    {ToCtrl, ATTR_LABEL_TEXT, 0, "До", "To"},
    {MergeCtrl, ATTR_LABEL_TEXT, 9, "ОБЪЕДИНИТЬ СЕГМЕНТЫ", "MERGE SEGMENTS"},
    {SEGMENTS_PNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {SEGMENTS_PNL_TABLE, 2, 3, "Размер", "Size"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageADDSEG_PNL[] = {
    {0, ATTR_TITLE, 2, "Метка", "Mark"},
    {NumberCtrl, ATTR_LABEL_TEXT, 0, "Номер вставляемого сегмента", "Inserting segment number"},
    {PositionCtrl, ATTR_LABEL_TEXT, 0, "Положение метки", "Mark position"},
    {LengthCtrl, ATTR_LABEL_TEXT, 0, "Длина", "Length"},
    {ScaleCtrl, ATTR_LABEL_TEXT, 0, "Единицы времени", "Time scale"},
    {MarkCommentCtrl, ATTR_LABEL_TEXT, 0, "Комментарий к сегменту (не больше 255 символов)",
     " Comment to segment (up to 255 chars)"},
    {InsertCtrl, ATTR_LABEL_TEXT, 9, "ВСТАВИТЬ", "INSERT"},
    {DiscardCtrl, ATTR_LABEL_TEXT, 9, "ОТМЕНИТЬ", "DISCARD"},
    {-1, 0, 0, "", ""},
};

// The open segment or Mark panel (both modal, never open together); 0 when closed.
int SegmentPanel = 0;
// Cleared when the segment panel opens and set by a comment edit or a merge. LeaveSegmentPanel
// rewrites the parameter files only when it is set.
std::int32_t SegmentsChanged = 0;
// Segment numbers as the user sees them, counted from 1; MergeSegments takes them less one.
std::int32_t SegmentFrom = 1, SegmentTo = 1;
// 0-based index of the segment to split. InsertSegment sets it before the Mark panel opens and
// SEGMENT_ADD_F reads it on confirmation, so nothing may change the table in between.
std::int32_t InsertSegmentNumber = 0;

// Start time of a frame in native units: frame 250 at rate 10 gives 250 * 1000 = 250,000.
std::uint64_t NativeAtFrame(std::int64_t frame, int row)
{
    return static_cast<std::uint64_t>(static_cast<double>(frame) * analysis_display::NativePerFrame(row));
}

// Clearing the handle is what allows the next segment or Mark panel to open, since both openers
// refuse while it is non-zero.
void CloseSegmentPanel()
{
    RemovePopup(0);
    DiscardPanel(SegmentPanel);
    SegmentPanel = 0;
}

// Formats the start time in local time, date and time on separate lines of the cell. tm_mon counts
// from 0 and tm_year from 1900, hence the two corrections.
std::string DateCell(std::int32_t start_time)
{
    const std::time_t t = start_time;
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "  %02u-%02u-%04u\n  %02u:%02u:%02u", unsigned(local.tm_mday),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_year + 1900), unsigned(local.tm_hour),
                  unsigned(local.tm_min), unsigned(local.tm_sec));
    return text;
}

void FillSegmentTable()
{
    char label[128];
    std::snprintf(label, sizeof label, Msg(Segment3String),
                  Msg(Var1String, static_cast<std::size_t>(WindowSetting.x_units)));
    SetTableColumnAttribute(SegmentPanel, TableCtrl, SizeColumn, ATTR_LABEL_TEXT, label);
    // Old rows go first, because the function is also called after a merge and would otherwise
    // append to the previous contents.
    DeleteTableRows(SegmentPanel, TableCtrl, 1, -1);
    const std::int32_t n = SegmentsN.load();
    for (int s = 0; s < n; ++s) {
        const SegmentStr& seg = *SegmentsNew[s][SegmentIndex];
        // The new row has to land at the end of the table, as the cells are then written to row s
        // + 1.
        InsertTableRows(SegmentPanel, TableCtrl, -1, 1, VAL_CELL_STRING);
        const int row = s + 1;
        SetTableCellVal(SegmentPanel, TableCtrl, MakePoint(DateColumn, row), DateCell(seg.seg_start_time).c_str());
        char size[64];
        std::snprintf(size, sizeof size, "%.3f",
                      ConvertKadrsToTimeForDataOnIndex(static_cast<std::uint64_t>(seg.seg_length), SegmentIndex));
        SetTableCellVal(SegmentPanel, TableCtrl, MakePoint(SizeColumn, row), size);
        SetTableCellVal(SegmentPanel, TableCtrl, MakePoint(CommentColumn, row), SegmentsComment[s]);
        SetTableCellVal(SegmentPanel, TableCtrl, MakePoint(GotoColumn, row), Msg(Segment10String));
    }
}

// Copies the settings into the panel; ReadSegmentFields is the way back. The limits are set again
// on every call because a merge lowers the number of segments.
void FillSegmentFields()
{
    const std::int32_t n = SegmentsN.load();
    SetCtrlAttribute(SegmentPanel, FromCtrl, ATTR_MAX_VALUE, n);
    SetCtrlAttribute(SegmentPanel, ToCtrl, ATTR_MAX_VALUE, n);
    SetCtrlVal(SegmentPanel, FromCtrl, SegmentFrom);
    SetCtrlVal(SegmentPanel, ToCtrl, SegmentTo);
    SetCtrlVal(SegmentPanel, ColorCtrl, SegmentsColor);
    SetCtrlVal(SegmentPanel, ShowBordersCtrl, SegmentsShowBorders);
    SetCtrlVal(SegmentPanel, ShowTextCtrl, SegmentsShowText);
    SetCtrlVal(SegmentPanel, CountCtrl, n);
}

// The controls have no effect until this runs. It needs the panel still loaded, so callers use it
// before LeaveSegmentPanel discards it.
void ReadSegmentFields()
{
    GetCtrlVal(SegmentPanel, FromCtrl, &SegmentFrom);
    GetCtrlVal(SegmentPanel, ToCtrl, &SegmentTo);
    GetCtrlVal(SegmentPanel, ColorCtrl, &SegmentsColor);
    GetCtrlVal(SegmentPanel, ShowBordersCtrl, &SegmentsShowBorders);
    GetCtrlVal(SegmentPanel, ShowTextCtrl, &SegmentsShowText);
}

// Leaves the segment panel: the main-panel list follows the table, and the
// parameter files take the edits.
void LeaveSegmentPanel()
{
    CloseSegmentPanel();
    // The list is rebuilt even when no edit was made; only the file writing depends on
    // SegmentsChanged.
    CreatePanelSegments(0);
    analysis_display::Redraw();
    if (SegmentsChanged) WriteAllPar();
}

// Where the cursor at frame `cursor` falls in the segments of `row`.
struct SplitPoint {
    int segment = -1;          // -1: beyond the end of the record
    std::uint64_t first = 0;   // frames before the cursor
    std::uint64_t second = 0;  // frames from the cursor on
};

// Returns the first segment that ends after the cursor, so the table must be in ascending order.
// With segments covering frames 0 to 99 and 100 to 249, cursor 120 gives segment 1, first 20 and
// second 130.
SplitPoint FindSplit(std::uint64_t cursor, int row)
{
    SplitPoint p;
    const std::int32_t n = SegmentsN.load();
    for (int s = 0; s < n; ++s) {
        const SegmentStr& seg = *SegmentsNew[s][row];
        const auto start = static_cast<std::uint64_t>(seg.seg_first_frame);
        const std::uint64_t end = start + static_cast<std::uint64_t>(seg.seg_length);
        // The end is exclusive: a cursor at frame 100 in that example belongs to segment 1 with
        // first 0. A cursor at or past the last end matches nothing and leaves segment at -1.
        if (end > cursor) {
            p.segment = s;
            // A cursor before the segment start (never for a tiled table)
            // counts as a part too short to split.
            p.first = cursor >= start ? cursor - start : 0;
            p.second = end - cursor;
            return p;
        }
    }
    return p;
}

} // namespace

int SegmentsPanelHandle() { return SegmentPanel; }

void BAR_SEGMENTS_F(int, int, void*, int)
{
    if (SegmentPanel != 0) return;
    SegmentsChanged = 0;
    SegmentFrom = SegmentTo = 1;
    const int p = LoadPanel(0, "velmora.uir", SegmentsPanelNumber);
    // The handle is still 0 here, so a failed load leaves the command usable.
    if (p < 0) return;
    SegmentPanel = p;
    SetPanelLanguage(p, LanguageSegments);
    // Must follow SetPanelLanguage, because the size column's heading is replaced here with one
    // that names the current time unit.
    FillSegmentTable();
    FillSegmentFields();
    InstallPopup(p);
}

int SEGMENT_TABLE_F(int, int, int event, void*, int row, int column)
{
    // Ignores clicks on the headings and rows past the last segment, so s below is always a valid
    // index.
    if (event != EVENT_COMMIT || row < 1 || column < 1 || row > SegmentsN.load()) return 0;
    const int s = row - 1;
    if (column == CommentColumn) {
        std::string text;
        GetTableCellVal(SegmentPanel, TableCtrl, MakePoint(CommentColumn, row), &text);
        // snprintf cuts a comment that is too long for the array and still terminates it.
        std::snprintf(SegmentsComment[s], sizeof SegmentsComment[s], "%s", text.c_str());
        SegmentsChanged = 1;
    } else if (column == GotoColumn) {
        // Goto also closes the panel, so the fields are read first. x_left is set before
        // LeaveSegmentPanel because the redraw in there has to show the new position.
        ReadSegmentFields();
        GraphSetting.x_left = static_cast<std::int64_t>(
            NativeAtFrame(SegmentsNew[s][SegmentIndex]->seg_first_frame, SegmentIndex));
        LeaveSegmentPanel();
    }
    return 0;
}

int SEGMENT_UNITE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ReadSegmentFields();
    const std::int32_t n = SegmentsN.load();
    const char* refusal = nullptr;
    // The order of the tests matters: once equal and reversed numbers are ruled out, From < To
    // holds, so checking From against 1 and To against n covers both. With n = 3, the entry 2 to 3
    // passes and merges indices 1 and 2.
    if (SegmentFrom == SegmentTo) refusal = Msg(Segment4String);
    else if (SegmentTo < SegmentFrom) refusal = Msg(Segment5String);
    else if (SegmentFrom < 1 || SegmentTo > n) refusal = Msg(Segment6String);
    if (refusal != nullptr) {
        MessagePopup("INFO", refusal);
        return 0;
    }
    // Only the answer 1 goes on; any other result leaves the table as it is.
    if (ConfirmPopup("Warning!", Msg(Segment7String)) != 1) return 0;
    MergeSegments(SegmentFrom - 1, SegmentTo - 1);
    FillSegmentTable();
    SegmentsChanged = 1;
    // Runs after the merge so that the count and the upper limits of From and To match the
    // shortened table.
    FillSegmentFields();
    return 0;
}

int SEGMENT_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ReadSegmentFields();
    LeaveSegmentPanel();
    return 0;
}

// Tests the split for every device that holds data and opens the Mark panel only if all agree; the
// table itself isn't changed here. One free record is needed, hence the check against MaxSegments.
void InsertSegment()
{
    if (SegmentsN.load() >= MaxSegments || SegmentPanel != 0) return;
    const double x = analysis_display::CursorX();
    bool found = false;
    SplitPoint at;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present) continue;
        // The cursor is a time, and devices may have different rates, so each row turns it into
        // its own frame number.
        at = FindSplit(analysis_display::FrameAtTime(x, r), r);
        if (at.segment < 0) {
            MessagePopup("ERROR", Msg(Segment8String));
            return;
        }
        // Both parts must keep at least two frames on each device. A cursor one frame after a
        // border gives first 1 and is refused.
        if (at.first < 2 || at.second < 2) {
            MessagePopup("ERROR", Msg(Segment9String));
            return;
        }
        // Near a border, rounding to frames can put the same time into different segments on
        // different devices, and a split needs one common index. found keeps the first device from
        // being compared with a number left by an earlier call.
        if (found && at.segment != InsertSegmentNumber) {
            MessagePopup("ERROR", Msg(Segment11String));
            return;
        }
        InsertSegmentNumber = at.segment;
        found = true;
    }
    // No device holds data, so there is nothing to split.
    if (!found) return;
    const int p = LoadPanel(0, "velmora.uir", MarkPanelNumber);
    if (p < 0) return;
    SegmentPanel = p;
    SetPanelLanguage(p, LanguageADDSEG_PNL);
    // One is added to count from 1 and one because the new segment follows the split one:
    // splitting index 0 creates segment 2.
    SetCtrlVal(p, NumberCtrl, InsertSegmentNumber + 2);
    SetCtrlVal(p, PositionCtrl, x);
    SetCtrlVal(p, LengthCtrl, ConvertKadrsToTimeForDataOn(at.second));
    // The clamp keeps an unexpected unit inside the seven names.
    SetCtrlVal(p, ScaleCtrl, TimeScaleName[std::clamp(WindowSetting.x_units, 0, 6)]);
    InstallPopup(p);
}

void INSERT_SEGMENT_F(int, int, void*, int)
{
    InsertSegment();
}

// Splits segment r at the cursor: a record is added, the later ones move up, r is cut at the
// cursor and r + 1 gets the rest.
int SEGMENT_ADD_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || SegmentPanel == 0) return 0;
    char comment[256] = {};
    GetCtrlVal(SegmentPanel, MarkCommentCtrl, comment, sizeof comment);
    // The table gets its extra record here, before anything is moved. On failure the panel closes
    // and the steps below are skipped.
    if (AddOneSegment() != AddSegmentOk) {
        CloseSegmentPanel();
        return 0;
    }
    const int r = InsertSegmentNumber;
    // Runs from the end down so that each record is copied before it is overwritten. With r = 1
    // and four segments, 2 goes to 3 and 1 to 2, after which 1 and 2 both describe the segment
    // being split. All rows move, including devices without data.
    for (int k = SegmentsN.load() - 1; k > r; --k) {
        for (int row = 0; row < DevicesN; ++row) *SegmentsNew[k][row] = *SegmentsNew[k - 1][row];
        std::memcpy(SegmentsComment[k], SegmentsComment[k - 1], sizeof SegmentsComment[k]);
    }
    const double x = analysis_display::CursorX();
    // The new segment starts the first part's duration, in whole seconds,
    // after the segment it was split from.
    const SegmentStr& current = *SegmentsNew[r][SegmentIndex];
    // Has to be evaluated before the loop below shortens segment r; afterwards the cursor would no
    // longer fall inside it.
    const SplitPoint on_current = FindSplit(analysis_display::FrameAtTime(x, SegmentIndex), SegmentIndex);
    const double first_seconds =
        static_cast<double>(on_current.first) / (static_cast<double>(DevicesTree[SegmentIndex].kadr_rate) * 1000.0);
    // Adding 0.5 rounds to the nearest second: 25,000 frames at rate 10 are 2.5 s, so the new
    // segment starts 3 s later.
    const std::int32_t start = current.seg_start_time + static_cast<std::int32_t>(first_seconds + 0.5);
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].data_present) continue;
        const std::uint64_t cursor = analysis_display::FrameAtTime(x, row);
        SegmentStr& seg = *SegmentsNew[r][row];
        const std::uint64_t seg_start = static_cast<std::uint64_t>(seg.seg_first_frame);
        // The old end is saved before seg_length changes. Start 100, length 150 and cursor 120
        // give lengths 20 and 130, so no frame is lost or counted twice.
        const std::uint64_t end = seg_start + static_cast<std::uint64_t>(seg.seg_length);
        seg.seg_length = static_cast<std::int64_t>(cursor - seg_start);
        SegmentStr& next = *SegmentsNew[r + 1][row];
        next.seg_length = static_cast<std::int64_t>(end - cursor);
        next.seg_start_time = start;
        next.seg_flag = 1;
    }
    // Replaces the copy of the old comment left by the shift; segment r keeps its own. The whole
    // buffer of 256 bytes is copied, so a table entry must be at least that large.
    std::memcpy(SegmentsComment[r + 1], comment, sizeof comment);
    // Runs once the lengths are set in all rows, while next.seg_first_frame still holds the value
    // copied from segment r. The list, the graphs and the files come afterwards so that they take
    // the table as this call leaves it.
    CheckSegments();
    CloseSegmentPanel();
    CreatePanelSegments(0);
    analysis_display::Redraw();
    WriteAllPar();
    return 0;
}

// Nothing has to be undone, because the table is first changed in SEGMENT_ADD_F.
int SEGMENT_ADD_DISCARD_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT && SegmentPanel != 0) CloseSegmentPanel();
    return 0;
}

void SegmentsInstallMenuCallbacks(int menu_bar)
{
    InstallMenuCallback(menu_bar, SegmentsManagementItem, BAR_SEGMENTS_F, nullptr);
    InstallMenuCallback(menu_bar, InsertMarkItem, INSERT_SEGMENT_F, nullptr);
}

// The callbacks are looked up by these strings, so a string must stay equal to the name the panel
// uses even if the function is renamed.
void SegmentsRegisterCallbacks()
{
    RegisterPanelLanguage(SegmentsPanelNumber, LanguageSegments);
    RegisterPanelLanguage(MarkPanelNumber, LanguageADDSEG_PNL);
    RegisterMenuCallback("BAR_SEGMENTS_F", BAR_SEGMENTS_F);
    RegisterMenuCallback("INSERT_SEGMENT_F", INSERT_SEGMENT_F);
    RegisterCtrlCallback("SEGMENT_TABLE_F", SEGMENT_TABLE_F);
    RegisterCtrlCallback("SEGMENT_UNITE_F", SEGMENT_UNITE_F);
    RegisterCtrlCallback("SEGMENT_EXIT_F", SEGMENT_EXIT_F);
    RegisterCtrlCallback("SEGMENT_ADD_F", SEGMENT_ADD_F);
    RegisterCtrlCallback("SEGMENT_ADD_DISCARD_F", SEGMENT_ADD_DISCARD_F);
}
