// The segment panel (merge, comments, jump) and the split at the cursor.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "analysis/segments.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/graph.h"
#include "platform/ui/ui_gtest.h"
#include "velmora_uir.h"

namespace {

// Drives the segment list panel and the insert dialog through simulated user input, then checks
// the global segment table behind them. Each test fills the table with MakeTable, opens a dialog
// by calling its command directly, presses buttons or edits cells, and compares SegmentsNew,
// SegmentsComment and SegmentsN with worked values. The cursor position and the redraw count reach
// the code under test through callbacks that the fixture installs. Answers to popups are queued
// before the action that raises them.
constexpr int MergeCtrl = SEGMENTS_PNL_MERGE;
constexpr int ExitCtrl = SEGMENTS_PNL_EXIT;
constexpr int CountCtrl = SEGMENTS_PNL_COUNT;
constexpr int TableCtrl = SEGMENTS_PNL_TABLE;
constexpr int ToCtrl = SEGMENTS_PNL_TO;
constexpr int FromCtrl = SEGMENTS_PNL_FROM;
constexpr int InsertCtrl = MARK_INSERT, CommentCtrl = MARK_COMMENT, NumberCtrl = MARK_NUMBER;

// SegmentsPanelHandle stands for whichever of the two dialogs is open and reads 0 once it has
// closed, so the tests use it both to reach controls and to prove that a dialog opened or went
// away.
class SegmentDialogs : public UiHarnessTest {
protected:
    double cursor = 0.0;
    int redraws = 0;

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        SegmentsRegisterCallbacks();
        Reset();
        Language = 1;
        WindowSetting.x_units = 2; // seconds
        AnalysisDisplayCalls = {};
        // Both callbacks capture this fixture, so TearDown has to clear them before the object
        // goes away. A test moves the graph cursor, in seconds, just by assigning the member.
        AnalysisDisplayCalls.cursor_x_position = [this] { return cursor; };
        AnalysisDisplayCalls.redraw_graphs = [this] { ++redraws; };
    }
    void TearDown() override
    {
        AnalysisDisplayCalls = {};
        Reset();
        Language = 0;
        UiHarnessTest::TearDown();
    }
    // The table, devices and flags are globals shared by the tests, so this runs both before and
    // after each one.
    static void Reset()
    {
        // The count goes to the maximum first, so the erase does not depend on how many segments
        // the previous test left.
        SegmentsN = MaxSegments;
        EraseSegments();
        for (auto& slots : SegmentsNew)
            for (auto& slot : slots) slot.reset();
        DevicesN = 0;
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
        DataOn = 0; // a record in memory: no parameter file is written
        DiskOn = 0;
        GraphSetting.x_left = 0;
    }
    // Devices at the given rates (kHz), each with `n` segments of one second.
    static void MakeTable(std::initializer_list<float> rates, int n, std::int32_t start = 0)
    {
        // The devices have to be counted before any segment is added, because the loop below
        // writes a slot for each of them. Indexing starts at 0, so the table must be empty on
        // entry.
        for (float rate : rates) {
            DeviceTreeStr& d = DevicesTree[DevicesN++];
            d.data_present = 1;
            d.kadr_rate = rate;
        }
        for (int s = 0; s < n; ++s) {
            AddOneSegment();
            for (int r = 0; r < DevicesN; ++r) {
                SegmentsNew[s][r]->seg_length = static_cast<std::int64_t>(DevicesTree[r].kadr_rate * 1000);
                // Start times lie ten seconds apart although each segment lasts one, so a clock
                // time cannot be mistaken for a position in the record.
                SegmentsNew[s][r]->seg_start_time = start + s * 10;
            }
            std::snprintf(SegmentsComment[s], sizeof SegmentsComment[s], "c%d", s + 1);
        }
        // Only lengths are written above; a test that changes them afterwards calls this again.
        CheckSegments();
    }
    static std::string Cell(int column, int row)
    {
        std::string text;
        GetTableCellVal(SegmentsPanelHandle(), TableCtrl, MakePoint(column, row), &text);
        return text;
    }
};

TEST_F(SegmentDialogs, ThePanelListsTheSegmentsAndMergesARange)
{
    // Built as local time and shown as local time, so the expected text does not depend on the
    // time zone of the machine.
    std::tm jan{};
    jan.tm_year = 124;
    jan.tm_mon = 0;
    jan.tm_mday = 5;
    jan.tm_hour = 12;
    MakeTable({1.0f}, 5, static_cast<std::int32_t>(std::mktime(&jan)));
    BAR_SEGMENTS_F(0, 0, nullptr, 0);
    const int panel = SegmentsPanelHandle();
    ASSERT_GT(panel, 0) << GetLastUILoadError();
    EXPECT_EQ(Cell(1, 1), "  05-01-2024\n  12:00:00");
    EXPECT_EQ(Cell(2, 2), "1.000");
    EXPECT_EQ(Cell(3, 5), "c5");
    EXPECT_EQ(Cell(4, 1), "Goto");

    // Refusals, in the order the numbers are checked.
    uitest::EnterValue(panel, FromCtrl, "3");
    uitest::EnterValue(panel, ToCtrl, "1");
    uitest::AnswerMessage();
    uitest::PressButton(panel, MergeCtrl);
    uitest::EnterValue(panel, FromCtrl, "2");
    uitest::EnterValue(panel, ToCtrl, "2");
    uitest::AnswerMessage();
    uitest::PressButton(panel, MergeCtrl);
    const auto seen = uitest::Popups();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Wrong segments' numbers.");
    EXPECT_EQ(seen[0].title, "INFO");
    EXPECT_EQ(seen[1].text, "Nothing to merge");

    // Declining leaves the table alone; accepting merges 2..4.
    uitest::EnterValue(panel, ToCtrl, "4");
    uitest::AnswerConfirm(0);
    uitest::PressButton(panel, MergeCtrl);
    EXPECT_EQ(SegmentsN, 5);
    uitest::AnswerConfirm(1);
    uitest::PressButton(panel, MergeCtrl);
    EXPECT_EQ(SegmentsN, 3);
    // Three segments of 1000 frames become one of 3000. Five rows shrink to three, and the former
    // fifth moves up to row 3.
    EXPECT_EQ(SegmentsNew[1][0]->seg_length, 3000);
    EXPECT_EQ(Cell(3, 3), "c5");
    int count = 0;
    GetCtrlVal(panel, CountCtrl, &count);
    EXPECT_EQ(count, 3);

    uitest::PressButton(panel, ExitCtrl);
    EXPECT_EQ(SegmentsPanelHandle(), 0);
    EXPECT_GT(redraws, 0);
}

TEST_F(SegmentDialogs, CommentsAreStoredAndGotoJumpsToTheSegment)
{
    MakeTable({10.0f}, 3);
    BAR_SEGMENTS_F(0, 0, nullptr, 0);
    const int panel = SegmentsPanelHandle();
    const std::string long_comment(255, 'x');
    uitest::EditCell(panel, TableCtrl, MakePoint(3, 2), long_comment);
    EXPECT_EQ(std::string(SegmentsComment[1]), long_comment);
    uitest::ClickCell(panel, TableCtrl, MakePoint(4, 3));
    EXPECT_EQ(SegmentsPanelHandle(), 0);
    // Segment 3 starts at frame 20000 at 10 kHz: 2 s = 20 000 000 native units.
    EXPECT_EQ(GraphSetting.x_left, 20'000'000);
}

TEST_F(SegmentDialogs, TheCursorMustLeaveTwoFramesOnEachSideInOneSegment)
{
    // Segment 2 covers frames 1000 to 1999. A cut at 1.001 s would leave one frame before it, and
    // a cut at 1.999 s one frame after it.
    MakeTable({1.0f}, 2);
    const struct {
        double at;
        const char* message;
    } refused[] = {
        {1.0, "Requested segment is smaller than two points. Segment insertion is impossible."},   // on a border
        {1.001, "Requested segment is smaller than two points. Segment insertion is impossible."}, // 1 frame after
        {1.999, "Requested segment is smaller than two points. Segment insertion is impossible."}, // last frame
        {2.5, "Cursor is beyond the right border of data. Segment insertion is impossible."},
    };
    for (const auto& c : refused) {
        cursor = c.at;
        uitest::AnswerMessage();
        InsertSegment();
        EXPECT_EQ(SegmentsPanelHandle(), 0) << c.at;
        ASSERT_FALSE(uitest::Popups().empty());
        EXPECT_EQ(uitest::Popups().back().text, c.message) << c.at;
    }
    EXPECT_EQ(SegmentsN, 2);
}

TEST_F(SegmentDialogs, DevicesThatDisagreeOnTheSegmentRefuseTheSplit)
{
    MakeTable({1.0f, 1.0f}, 2);
    // Both devices still hold 2000 frames in all. At 0.7 s, frame 700 is in segment 1 of the first
    // device but in segment 2 of the second, so no single segment number fits both.
    SegmentsNew[0][1]->seg_length = 500; // the second device's border lies earlier
    SegmentsNew[1][1]->seg_length = 1500;
    CheckSegments();
    cursor = 0.7;
    uitest::AnswerMessage();
    InsertSegment();
    EXPECT_EQ(uitest::Popups().back().text,
              "Cursor is too close to the border of the segment. Segment insertion is impossible.");
}

TEST_F(SegmentDialogs, InsertSplitsEveryDeviceAtItsOwnFrame)
{
    MakeTable({1.0f, 4.0f}, 3, 1000);
    // The cut falls at frame 1500 of the first device and 6000 of the second, the middle of
    // segment 2 on both: 500 frames a side at 1 kHz, 2000 at 4 kHz.
    cursor = 1.5; // in segment 2, 1.5 s from the record start
    InsertSegment();
    const int panel = SegmentsPanelHandle();
    ASSERT_GT(panel, 0) << GetLastUILoadError();
    int number = 0;
    GetCtrlVal(panel, NumberCtrl, &number);
    // The number offered is that of the new second half; the table is checked for the split only
    // after Insert is pressed.
    EXPECT_EQ(number, 3);
    uitest::EnterValue(panel, CommentCtrl, "new");
    uitest::PressButton(panel, InsertCtrl);
    EXPECT_EQ(SegmentsPanelHandle(), 0);
    ASSERT_EQ(SegmentsN, 4);
    EXPECT_EQ(SegmentsNew[1][0]->seg_length, 500);
    EXPECT_EQ(SegmentsNew[2][0]->seg_length, 500);
    EXPECT_EQ(SegmentsNew[1][1]->seg_length, 2000);
    EXPECT_EQ(SegmentsNew[2][1]->seg_length, 2000);
    EXPECT_EQ(SegmentsNew[2][1]->seg_first_frame, 6000);
    EXPECT_EQ(SegmentsNew[2][0]->seg_flag, 1);
    // Half a second after the split segment's start rounds up to one.
    EXPECT_EQ(SegmentsNew[2][SegmentIndex]->seg_start_time, 1010 + 1);
    // The first half keeps the old comment and the second takes the one typed in. The old third
    // segment moves to index 3 with its comment and its start time, 1000 + 2 * 10.
    EXPECT_STREQ(SegmentsComment[1], "c2");
    EXPECT_STREQ(SegmentsComment[2], "new");
    EXPECT_STREQ(SegmentsComment[3], "c3");
    EXPECT_EQ(SegmentsNew[3][0]->seg_start_time, 1020);
}

} // namespace
