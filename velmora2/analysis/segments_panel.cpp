// Segment commands of the main panel: jump, fit, save and delete.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/segments.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/graph.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "velmora_uir.h"

namespace {

// Answers commits on the segment list and its buttons, and keeps the segment table consistent
// after a deletion or a merge. Each segment handler gets its segment number from SelectedSegment
// and leaves when there is none. Jump and fit only move the graph window, while save passes a
// frame range per device to SaveRecordParts. Erase cuts the data first, then drops the table row
// and lets the last segment take up frames left over. SegmentsN, SegmentsNew and SegmentsComment
// are the shared state: rows 0 to SegmentsN - 1 are live, indexed by segment and then by device.
constexpr int SaveSegmentCtrl = MAINPANEL_SEGSAVE;
constexpr int FitSegmentCtrl = MAINPANEL_SEGFIT;
constexpr int EraseSegmentCtrl = MAINPANEL_SEGERASE;
constexpr int SegmentListCtrl = MAINPANEL_SEGLIST;
constexpr int SaveBlockCtrl = MAINPANEL_BLOCKSAVE, EraseBlockCtrl = MAINPANEL_BLOCKERASE;

int SelectedSegment(int panel)
{
    // Stays -1 if GetCtrlIndex sets nothing. The range check also rejects a list row with no live
    // segment behind it, so the callers only test for a negative number.
    int index = -1;
    GetCtrlIndex(panel, SegmentListCtrl, &index);
    return index >= 0 && index < SegmentsN.load() ? index : -1;
}

} // namespace

int WriteAllPar()
{
    if (!DataOn.load() || !DiskOn.load()) return 0;
    int result = 0;
    // A failed file does not stop the loop: the remaining devices still get theirs, and the result
    // is 1 if at least one write failed.
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present &&
            WriteParFile((std::string(DevicesTree[r].dat_file_name) + ".par").c_str(), r) != 0)
            result = 1;
    return result;
}

void RemoveSegment(int s)
{
    const std::int32_t n = SegmentsN.load();
    if (s < 0 || s >= n) return;
    // Rows move down by value, so each slot keeps its own SegmentStr object. With n = 4 and s = 1,
    // row 2 is copied to 1 and row 3 to 2.
    for (int k = s; k + 1 < n; ++k) {
        for (int r = 0; r < DevicesN; ++r) *SegmentsNew[k][r] = *SegmentsNew[k + 1][r];
        std::memcpy(SegmentsComment[k], SegmentsComment[k + 1], sizeof SegmentsComment[k]);
    }
    SegmentsN = n - 1;
    CheckSegments();
}

void KeepSegmentsWholeRecord()
{
    // A cut never takes a device's whole record: when the deleted segment
    // held all its frames, the frame that stands goes to the last segment.
    const std::int32_t n = std::min(SegmentsN.load(), MaxSegments);
    if (n <= 0) return;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present || !SegmentsNew[n - 1][r]) continue;
        std::int64_t sum = 0;
        for (int k = 0; k < n; ++k)
            if (SegmentsNew[k][r]) sum += SegmentsNew[k][r]->seg_length;
        const auto frames = static_cast<std::int64_t>(DevicesTree[r].kadrs_inputed);
        // With 1000 frames in the record and segments of 300 and 500, the last one grows by 200 to
        // 700. A sum that already reaches the frame count changes nothing, so no segment is
        // shortened here.
        if (frames > sum) SegmentsNew[n - 1][r]->seg_length += frames - sum;
    }
    CheckSegments();
}

void MergeSegments(int a, int b)
{
    const std::int32_t n = SegmentsN.load();
    // Both ends are inclusive and must differ; a single row or a range outside the table is
    // refused without a change.
    if (a < 0 || b >= n || a >= b) return;
    const int span = b - a;
    const int new_n = n - span;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present) continue;
        std::int64_t sum = 0;
        for (int k = a; k <= b; ++k) sum += SegmentsNew[k][r]->seg_length;
        // Only the length of row a is rewritten: its first frame and its comment stay and stand
        // for the merged segment.
        SegmentsNew[a][r]->seg_length = sum;
        // The rows after b close the gap. With n = 6, a = 1 and b = 3, span is 2 and new_n is 4,
        // so rows 4 and 5 land in 2 and 3.
        for (int k = a + 1; k < new_n; ++k) *SegmentsNew[k][r] = *SegmentsNew[k + span][r];
    }
    for (int k = a + 1; k < new_n; ++k)
        std::memcpy(SegmentsComment[k], SegmentsComment[k + span], sizeof SegmentsComment[k]);
    for (int k = new_n; k < n; ++k) {
        SegmentsComment[k][0] = '\0';
        for (int r = 0; r < DevicesN; ++r) SegmentsNew[k][r].reset();
    }
    // Records of rows beyond DevicesN stay for AddOneSegment; it reuses them.
    SegmentsN = new_n;
    CheckSegments();
}

int SEGMENT_CTRL_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int s = SelectedSegment(panel);
    if (s < 0) return 0;
    // The first frame counts frames of device SegmentIndex, while x_left is a position on the time
    // axis, so it goes through time into native units.
    const double start =
        ConvertKadrsToTimeForDataOnIndex(static_cast<std::uint64_t>(SegmentsNew[s][SegmentIndex]->seg_first_frame),
                                         SegmentIndex);
    GraphSetting.x_left = static_cast<std::int64_t>(analysis_display::ToNative(start));
    analysis_display::Redraw();
    if (AnalysisDisplayCalls.update_cursor_info) AnalysisDisplayCalls.update_cursor_info(2);
    return 0;
}

int SEGMENT_TO_SCREEN_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int s = SelectedSegment(panel);
    // x_div_n is the divisor below, so a count of zero or less ends the command.
    if (s < 0 || WindowSetting.x_div_n <= 0) return 0;
    const SegmentStr& seg = *SegmentsNew[s][SegmentIndex];
    const double per_frame = analysis_display::NativePerFrame(SegmentIndex);
    // Native units per division that spread the segment over the full width: 5000 frames of 2
    // units each over 10 divisions give 1000. The fraction is dropped.
    const auto span = static_cast<std::uint64_t>(static_cast<double>(seg.seg_length) * per_frame / WindowSetting.x_div_n);
    const auto left = static_cast<std::uint64_t>(static_cast<double>(seg.seg_first_frame) * per_frame);
    GraphSetting.x_left = static_cast<std::int64_t>(left);
    if (AnalysisDisplayCalls.change_x_scale) AnalysisDisplayCalls.change_x_scale(left, static_cast<std::int64_t>(span));
    if (AnalysisDisplayCalls.redraw_x_scale) AnalysisDisplayCalls.redraw_x_scale();
    analysis_display::Redraw();
    if (AnalysisDisplayCalls.config_slider) AnalysisDisplayCalls.config_slider();
    return 0;
}

int SAVE_SEGMENT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int s = SelectedSegment(panel);
    if (s < 0) return 0;
    std::string chosen;
    if (FileSelectPopup("", "*.gfl", "*.gfl", Msg(Bitmap1String), VAL_SAVE_BUTTON, &chosen) == VAL_NO_FILE_SELECTED)
        return 0;
    std::string base;
    if (!PrepareNewRecordNames(chosen, base)) return 0;
    // A short segment may hold no frame of a slower device: the new record
    // is made of the devices that have frames in it.
    std::vector<std::uint64_t> first(MaxDevices, 0), end(MaxDevices, 0);
    std::vector<int> rows;
    for (const int r : RowsHoldingData()) {
        const SegmentStr* seg = SegmentsNew[s][r].get();
        if (seg == nullptr || seg->seg_length <= 0) continue;
        // Both arrays are indexed by device, not by position in rows, and end is one past the last
        // frame: first 200 and length 50 give end 250.
        first[r] = static_cast<std::uint64_t>(seg->seg_first_frame);
        end[r] = first[r] + static_cast<std::uint64_t>(seg->seg_length);
        rows.push_back(r);
    }
    if (rows.empty()) {
        MessagePopup(Msg(Adc7String), Msg(Block5String));
        return 0;
    }
    if (SaveRecordParts(base, rows, first.data(), end.data(), s) != 0) return 0;
    MessagePopup(Msg(Adc8String), Msg(Block11String));
    return 0;
}

int ERASE_SEGMENT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int s = SelectedSegment(panel);
    // The only remaining segment cannot be deleted, so at least one is left to cover the record.
    if (SegmentsN.load() < 2 || s < 0) return 0;
    std::string question = Msg(Block20String);
    // The number is shown counted from 1, so index 0 reads as 1. A text without %u is used as it
    // stands.
    if (const auto at = question.find("%u"); at != std::string::npos) question.replace(at, 2, std::to_string(s + 1));
    if (SegmentsComment[s][0] != '\0') question += std::string(" (") + SegmentsComment[s] + ")";
    question += "?";
    if (ConfirmPopup(Msg(Block14String), question.c_str()) != 1) return 0;
    std::uint64_t first[MaxDevices] = {}, end[MaxDevices] = {};
    for (int r = 0; r < DevicesN; ++r) {
        first[r] = static_cast<std::uint64_t>(SegmentsNew[s][r]->seg_first_frame);
        end[r] = first[r] + static_cast<std::uint64_t>(SegmentsNew[s][r]->seg_length);
    }
    // The data are cut first; the segment goes only once every file was cut.
    const std::uint64_t frames_before = RecordFramesTotal();
    bool ok = CutRecordFrames(first, end) == 0;
    if (ok) {
        // The row must go before the lengths are summed, since KeepSegmentsWholeRecord compares
        // the segments that remain with the frames left after the cut.
        RemoveSegment(s);
        KeepSegmentsWholeRecord();
        ok = WriteCutParFiles() == 0;
    }
    // The list must not offer the segment that is gone.
    ShowCutRecord(RecordFramesTotal() != frames_before);
    // ok is false if the cut or the later WriteCutParFiles failed, and then no success message
    // appears.
    if (ok) MessagePopup("", Msg(Segment12String));
    return 0;
}

void SegmentsInstallCallbacks(int main_panel)
{
    InstallCtrlCallback(main_panel, SegmentListCtrl, SEGMENT_CTRL_F, nullptr);
    InstallCtrlCallback(main_panel, FitSegmentCtrl, SEGMENT_TO_SCREEN_F, nullptr);
    InstallCtrlCallback(main_panel, SaveSegmentCtrl, SAVE_SEGMENT_F, nullptr);
    InstallCtrlCallback(main_panel, EraseSegmentCtrl, ERASE_SEGMENT_F, nullptr);
    InstallCtrlCallback(main_panel, SaveBlockCtrl, SAVE_BLOCK_F, nullptr);
    InstallCtrlCallback(main_panel, EraseBlockCtrl, ERASE_BLOCK_F, nullptr);
}
