// The segment commands and dialogs: the segment list of the main panel, the
// borders on the graphs, merging, removing, saving and marking segments. The
// table itself is shared/segments_table.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "shared/segments_table.h"

extern const char* const Segment1String[2]; // "Segments (%u)"
extern const char* const Segment2String[2]; // "Segment %u"
extern const char* const Segment3String[2]; // "Size, %s"
extern const char* const Segment4String[2]; // "Nothing to merge"
extern const char* const Segment5String[2]; // "Wrong segments' numbers."
extern const char* const Segment6String[2]; // "Wrong segment's number."
extern const char* const Segment7String[2]; // merging can't be undone
extern const char* const Segment8String[2]; // cursor beyond the data
extern const char* const Segment9String[2]; // segment smaller than two points
extern const char* const Segment10String[2]; // "Goto"
extern const char* const Segment11String[2]; // cursor too close to a border
extern const char* const Segment12String[2]; // "Segment deleted successfully."

// Shows the segment count on the main panel; with count_only 0 also
// rebuilds the segment list (user-interface thread only).
void CreatePanelSegments(int count_only);
// Draws the segment borders into the graph windows.
void ShowSegmentsBorders();

// The graph display services the segment and block commands call. Unset
// entries do nothing, except the conversions, which follow the X unit.
struct AnalysisDisplayHooks {
    std::function<void()> redraw_graphs;
    std::function<void(std::uint64_t left, std::int64_t span)> change_x_scale;
    std::function<void()> redraw_x_scale;
    std::function<void()> config_slider;
    std::function<void(int mode)> update_cursor_info;
    std::function<double(std::uint64_t)> native_to_div;
    std::function<std::uint64_t(double)> div_to_native;
    // The graph cursor's X position in the display unit; default 0.
    std::function<double()> cursor_x_position;
    // Moves the graph cursor to an X position in the display unit.
    std::function<void(double)> set_cursor_x_position;
    // The memory the system can still give, in bytes; nothing when unknown.
    std::function<std::optional<std::uint64_t>()> available_memory;
};
extern AnalysisDisplayHooks AnalysisDisplayCalls;

// Helpers of the analysis modules over the hooks above.
namespace analysis_display {
void Redraw();
double ToDiv(std::uint64_t native);
std::uint64_t ToNative(double div);
double CursorX();
// Frame of device `row` at `time` in the current X unit, truncated.
std::uint64_t FrameAtTime(double time, int row);
// Frame of device `row` at a time in native units (100 ns), truncated.
std::uint64_t FrameAtNative(std::uint64_t native, int row);
// Native units per frame of device `row`.
double NativePerFrame(int row);
} // namespace analysis_display

// ---- Segment commands ------------------------------------------------------------
// Rewrites the parameter file of every device of a record held in files;
// 0, or 1 when one could not be written (the others are still written).
int WriteAllPar();
// Merges segments a..b (0-based, a < b) into segment a for the rows that
// hold data and releases the records left over.
void MergeSegments(int a, int b);
// Removes segment s from the table (records and comment move down).
void RemoveSegment(int s);
// Gives the last segment of every device the frames of the record that no
// segment covers (after the record's last segment was cut).
void KeepSegmentsWholeRecord();

int SEGMENT_CTRL_F(int panel, int control, int event, void*, int, int);
int SEGMENT_TO_SCREEN_F(int panel, int control, int event, void*, int, int);
int SAVE_SEGMENT_F(int panel, int control, int event, void*, int, int);
int ERASE_SEGMENT_F(int panel, int control, int event, void*, int, int);
// Binds the segment and block commands of the main panel (controls 13, 21,
// 23, 41; 14, 24).
void SegmentsInstallCallbacks(int main_panel);

// ---- Segment dialogs -------------------------------------------------------------
// The open segment panel or Mark panel (they share one handle); 0 when closed.
int SegmentsPanelHandle();
void BAR_SEGMENTS_F(int menu_bar, int item, void*, int panel);
int SEGMENT_TABLE_F(int panel, int control, int event, void*, int row, int column);
int SEGMENT_UNITE_F(int panel, int control, int event, void*, int, int);
int SEGMENT_EXIT_F(int panel, int control, int event, void*, int, int);
// Checks the cursor position and opens the Mark panel to split the segment
// under the cursor.
void InsertSegment();
void INSERT_SEGMENT_F(int menu_bar, int item, void*, int panel);
int SEGMENT_ADD_F(int panel, int control, int event, void*, int, int);
int SEGMENT_ADD_DISCARD_F(int panel, int control, int event, void*, int, int);
// Binds "Management" and "Insert a mark" of the main menu bar.
void SegmentsInstallMenuCallbacks(int menu_bar);
// Registers the callbacks the segment panels name.
void SegmentsRegisterCallbacks();
