// The segment table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "analysis/segments.h"
#include "shared/hardware.h"

namespace {

// Exercises the global segment table through its own functions: segments are added, the records
// are edited directly, and the count, the slots and the comments are then checked. SegmentsNew is
// indexed by segment first and device row second, while SegmentsN says how many segments are in
// use. All of this is state shared by the whole process, so the table and the device tree are
// cleared both before and after each test.
class Segments : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SegmentsN = MaxSegments; // free whatever a test left
        EraseSegments();
        for (auto& slots : SegmentsNew)
            for (auto& slot : slots) slot.reset();
        DevicesN = 0;
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
    }
};

TEST_F(Segments, TheTableHoldsAtMostTenThousand)
{
    for (int i = 0; i < MaxSegments - 1; ++i) ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    EXPECT_EQ(SegmentsN, 9999);
    EXPECT_EQ(AddOneSegment(), AddSegmentOk);
    EXPECT_EQ(SegmentsN, 10000);
    EXPECT_EQ(AddOneSegment(), AddSegmentFull);
    EXPECT_EQ(SegmentsN, 10000);
    // Index 9999 is the last usable one. The refused call must not have cost the final segment its
    // records, one for each device row.
    for (int r = 0; r < MaxDevices; ++r) ASSERT_TRUE(SegmentsNew[9999][r]);
}

TEST_F(Segments, ARecordLeftBehindIsReusedZeroed)
{
    AddOneSegment();
    AddOneSegment();
    SegmentsNew[1][4]->seg_length = 500;
    SegmentsNew[1][4]->seg_flag = 1;
    // The raw address is compared after the second add, which shows that the old allocation is
    // taken up again and not replaced by a new one.
    SegmentStr* kept = SegmentsNew[1][4].get();
    SegmentsN = 1; // the last segment was deleted; its records stay
    EXPECT_EQ(AddOneSegment(), AddSegmentOk);
    EXPECT_EQ(SegmentsNew[1][4].get(), kept);
    EXPECT_EQ(SegmentsNew[1][4]->seg_length, 0);
    EXPECT_EQ(SegmentsNew[1][4]->seg_flag, 0);
}

TEST_F(Segments, CheckTilesEachRowAndRepairsTheCount)
{
    DevicesN = 3;
    // Data is flagged on device 2 while the lengths go into row 1, so the tiling expected below
    // cannot hang on a row's own device having data.
    DevicesTree[2].data_present = 1;
    for (int s = 0; s < 3; ++s) AddOneSegment();
    const std::int64_t lengths[3] = {100, 250, 7};
    for (int s = 0; s < 3; ++s) {
        SegmentsNew[s][1]->seg_length = lengths[s];
        SegmentsNew[s][1]->seg_offset = 9.0;
    }
    // Each first frame is the sum of the lengths before it: 0, then 100, then 100 + 250 = 350. The
    // stale offset of 9.0 is cleared, and the index lands on the last segment.
    CheckSegments();
    EXPECT_EQ(SegmentsNew[0][1]->seg_first_frame, 0);
    EXPECT_EQ(SegmentsNew[1][1]->seg_first_frame, 100);
    EXPECT_EQ(SegmentsNew[2][1]->seg_first_frame, 350);
    EXPECT_EQ(SegmentsNew[2][1]->seg_offset, 0.0);
    EXPECT_EQ(SegmentIndex, 2);

    DevicesTree[2].data_present = 0;
    // One more than the table can hold, and no device has data now, so the count has to fall back
    // to a single segment.
    SegmentsN = 10001;
    CheckSegments();
    EXPECT_EQ(SegmentsN, 1);
    EXPECT_EQ(SegmentIndex, 0);
}

TEST_F(Segments, EraseFreesRecordsAndComments)
{
    AddOneSegment();
    AddOneSegment();
    std::strcpy(SegmentsComment[1], "note");
    EraseSegments();
    EXPECT_EQ(SegmentsN, 0);
    EXPECT_EQ(SegmentsComment[1][0], '\0');
    EXPECT_FALSE(SegmentsNew[1][0]);
}

TEST_F(Segments, MergingSumsTheRangeAndMovesTheRestDown)
{
    DevicesN = 2;
    DevicesTree[0].data_present = 1;
    DevicesTree[1].data_present = 1;
    for (int s = 0; s < 5; ++s) {
        AddOneSegment();
        for (int r = 0; r < 2; ++r) SegmentsNew[s][r]->seg_length = (s + 1) * (r + 1);
        SegmentsNew[s][0]->seg_start_time = 100 + s;
        std::snprintf(SegmentsComment[s], sizeof SegmentsComment[s], "c%d", s + 1);
    }
    // Both arguments are indexes from 0 and the range includes its end, so three segments become
    // one and the count goes from 5 to 3. The merged segment keeps the start time and comment of
    // the first one in the range.
    MergeSegments(1, 3); // segments 2 to 4, as the user numbers them
    EXPECT_EQ(SegmentsN, 3);
    EXPECT_EQ(SegmentsNew[1][0]->seg_length, 2 + 3 + 4);
    EXPECT_EQ(SegmentsNew[1][1]->seg_length, 2 * (2 + 3 + 4));
    EXPECT_EQ(SegmentsNew[1][0]->seg_start_time, 101);
    EXPECT_STREQ(SegmentsComment[1], "c2");
    EXPECT_EQ(SegmentsNew[2][0]->seg_length, 5);
    EXPECT_STREQ(SegmentsComment[2], "c5");
    // The test sets no first frames itself, so this 20 must come from tiling the rows again after
    // the merge.
    EXPECT_EQ(SegmentsNew[2][1]->seg_first_frame, 2 + 18);
    EXPECT_FALSE(SegmentsNew[3][0]);
    EXPECT_EQ(SegmentsComment[3][0], '\0');
}

} // namespace
