// KMX40 frame-mode module against the simulated module 40001, and the
// calculators of its setup panel.
#include <cmath>
#include <optional>

#include "shared/segments_table.h"
#include "engine/adc.h"
#include "driver_fixture.h"
#include "drivers/kmx40.h"
#include "platform/utility/clock_manual.h"

namespace {

constexpr const char* kModule = "40001";

TEST(Kmx40Calculators, FrameSizesAndThresholds)
{
    struct FrameCase {
        std::int32_t channels, frame, prehistory, frame_out, prehistory_out;
    };
    const FrameCase frames[] = {
        {2, 10'000'000, 0, 8'388'352, 0}, {2, 10, 20, 10, 10}, {0, 20'000'000, -5, 16'776'704, 0},
        {1, -3, 4, 0, 0},
    };
    for (const auto& c : frames) {
        std::int32_t frame = c.frame, prehistory = c.prehistory;
        KMX40_TestAndCorrectFrameSize(c.channels, &frame, &prehistory);
        EXPECT_EQ(frame, c.frame_out) << c.frame;
        EXPECT_EQ(prehistory, c.prehistory_out) << c.frame;
    }
    EXPECT_EQ(KMX40_TestAndCorrectThreshold(2, 3.0), 2.0);
    EXPECT_EQ(KMX40_TestAndCorrectThreshold(1, -7.5), -5.0);
    EXPECT_EQ(KMX40_TestAndCorrectThreshold(4, 0.3), 0.3);
    EXPECT_EQ(KMX40_TestAndCorrectThreshold(7, 3.0), 3.0);
}

TEST(Kmx40Calculators, RatesFromDividers)
{
    EXPECT_EQ(KMX40_CalcFreqByDiv(5, 0, 0), 10'000'000.0);
    EXPECT_EQ(KMX40_CalcFreqByDiv(0, 2, 6), 476'190.0); // integer quotient 10000000 / 21
    EXPECT_EQ(KMX40_CalcFrameFreqByDiv(5, 9), 100'000.0);
    EXPECT_EQ(KMX40_CalcFrameFreqByDiv(0, 2), 333'333.0);
}

TEST(Kmx40Calculators, InterfaceLimitsOfFrameAndPreHistory)
{
    // 500 kHz on 2 channels over the 100000 values/s interface (speed 2):
    // 0.2 values leave per value that comes in.
    EXPECT_EQ(KMX40_GetMaxFrameSize(0, 2, 50'000, 2), 8'388'352); // the interface keeps up
    EXPECT_EQ(KMX40_GetMaxFrameSize(0, 2, 500'000, 2), 932'039);  // 0.2 x 16776704 / 3.6
    EXPECT_EQ(KMX40_GetMaxFreq(0, 0, 2, 2), 10'000'000.0);
    EXPECT_DOUBLE_EQ(KMX40_GetMaxFreq(8'388'352, 0, 2, 5), 10'000'000.0 / 1001);

    struct FrameCheck {
        std::int32_t frame, prehistory;
        int result;
        std::int32_t frame_out;
    };
    const FrameCheck checks[] = {
        {1'000'000, 0, 0, 932'039}, {1'000, 0, 1, 1'000}, {10, 20, -1, 10}, {9'000'000, 0, -1, 9'000'000},
    };
    for (const auto& c : checks) {
        std::int32_t frame = c.frame;
        EXPECT_EQ(KMX40_CheckFrameSize(2, 500'000, 2, &frame, c.prehistory), c.result) << c.frame;
        EXPECT_EQ(frame, c.frame_out) << c.frame;
    }

    std::int32_t prehistory = 2'000'000, largest = 0;
    EXPECT_EQ(KMX40_CheckHstSize(2, 500'000, 2, &prehistory, &largest), 0);
    EXPECT_EQ(prehistory, 838'835); // 16776704 x 0.2 / 4
    EXPECT_EQ(largest, 838'835);
    prehistory = 100;
    EXPECT_EQ(KMX40_CheckHstSize(2, 500'000, 2, &prehistory, &largest), 1);
    EXPECT_EQ(prehistory, 100);
    EXPECT_EQ(KMX40_CheckHstSize(2, 0, 2, &prehistory, &largest), -1);
}

class Kmx40 : public DriverTest {
protected:
    int row_ = -1;
    static constexpr int kFrame = 50;       // points per channel
    static constexpr double kRate = 100'000; // points per second
    int panel_updates_ = 0;
    static Kmx40* current_;

    void SetUp() override
    {
        DriverTest::SetUp();
        OpenModuleRow(kModule, row_);
        current_ = this;
        AdcCalls.create_panel_segments = [](int count_only) {
            EXPECT_EQ(count_only, 1);
            ++current_->panel_updates_;
        };
        // The recording procedure opens the first segment before the input.
        EraseSegments();
        AddOneSegment();
    }
    void TearDown() override
    {
        AdcCalls.create_panel_segments = nullptr;
        EraseSegments();
        DriverTest::TearDown();
    }

    void Configure(int frame_start_mode)
    {
        DeviceTreeStr& d = DevicesTree[row_];
        d.chan_on[0] = d.chan_on[1] = 1;
        d.range[0] = d.range[1] = 0;
        d.family_mode[0] = kFrame;
        d.sync_analog_mode = frame_start_mode;
        d.kadr_period = 1'000'000.0 / kRate;
        CheckDeviceTreeVars();
        ASSERT_EQ(d.nch, 2);
        ASSERT_EQ(FamilyTestRate(row_), 0);
        ASSERT_EQ(d.family_int[5], 0);
        ASSERT_EQ(d.family_int[4], 99);
        ASSERT_DOUBLE_EQ(d.kadr_period, 10.0);
    }

    void PrepareAndStart() { DriverTest::PrepareAndStart(row_); }

    // The run's end as the engine counts it, the module answering: asked
    // what it still holds when it must be.
    void CountFramesLeftAtTheEnd()
    {
        const std::uint64_t asked_ns = util::MonotonicNs();
        std::optional<std::uint32_t> left;
        if (FamilyAsksFramesLeftAtEnd(row_)) left = FamilyFramesLeftAtEnd(row_);
        FamilyCountFramesLeftAtEnd(row_, left, asked_ns);
    }
    std::vector<double> Read(std::size_t values) { return ReadRun(row_, values, 100'000, 1); }

    // Point p of the stream (frames follow each other in the point count).
    static void ExpectPoints(const std::vector<double>& values, std::uint64_t first_point)
    {
        ASSERT_EQ(values.size() % 2, 0u);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double expected =
                sim::SignalValue(sim::SerialSeed(kModule), static_cast<int>(i % 2), first_point + i / 2, kRate);
            ASSERT_NEAR(values[i], expected, 10.0 / 32768) << "value " << i;
        }
    }
};
Kmx40* Kmx40::current_ = nullptr;

TEST_F(Kmx40, OpeningLoadsTheFpgaOnlyWhenTheModuleLacksIt)
{
    DeviceTreeCloseHardware();
    kmxsim::Reset(); // the module forgets its FPGA
    sim::ClearCallLog();
    ASSERT_EQ(DeviceOpen(row_), 0);
    const auto load = Logged("KMX40_LoadFPGA");
    ASSERT_EQ(load.size(), 1u);
    EXPECT_NE(load[0].find("file=kmx40_fpga.rbf args=0,0"), std::string::npos) << load[0];
    // The dummy frame of the opening.
    EXPECT_EQ(Logged("KMX40_FrameStart").size(), 1u);
    EXPECT_EQ(Logged("KMX40_Stop").size(), 1u);

    CloseModule(row_);
    sim::ClearCallLog();
    ASSERT_EQ(DeviceOpen(row_), 0);
    EXPECT_TRUE(Logged("KMX40_LoadFPGA").empty());

    CloseModule(row_);
    kmxsim::Reset();
    kmxsim::FailCall(kModule, "KMX40_LoadFPGA", KMX_ERR_FILE, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(Logged("KMX40_Close").size(), 1u);
}

TEST_F(Kmx40, DescriptorTakesTheRowSettings)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.chan_int_a[1] = 2;
    d.chan_int_b[1] = 1;
    d.range[1] = 3;
    d.family_mode[1] = 5;
    d.sync_mode = 2;
    d.family_int[2] = 7;
    d.family_int[3] = 1;
    Configure(3);
    d.range[1] = 3;
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    const auto set = Logged("KMX40_SetADC");
    ASSERT_FALSE(set.empty());
    EXPECT_NE(set.back().find("frame=50 prehistory=5 start_mode=3 sync=2 div=0/99 frame_div=7 flags=1 "
                              "ch=1/0/0/0 ch=1/3/2/1"),
              std::string::npos)
        << set.back();

    d.chan_on[0] = d.chan_on[1] = 0;
    CheckDeviceTreeVars();
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
}

TEST_F(Kmx40, FramesArriveWholeAndEachAfterTheFirstOpensASegment)
{
    util::SetManualWallTime(1'700'000'000'000'000'000);
    Configure(0);
    kmxsim::SetReceivePattern(kModule, {7, 30});
    // Another module of the run, which records on between the frames.
    const int other = RowOf("61001");
    ASSERT_GE(other, 0);
    const DeviceTreeStr& o = DevicesTree[other];
    ASSERT_TRUE(o.in_run);
    constexpr std::int64_t before = 12345; // its frames before the KMX40's first frame
    std::int64_t other_frames = before;
    current_segment_lengthArray[other] = before * o.nch;
    constexpr std::int32_t recording_start = 1'600'000'000; // as the recording opened its segment
    for (int r = 0; r < DevicesN; ++r) SegmentsNew[0][r]->seg_start_time = recording_start;
    PrepareAndStart();
    // Passes as the acquisition makes them: each counts the KMX40's values
    // and ten frames of the other module into their open segments.
    std::vector<double> values;
    std::vector<double> block(1'000'000);
    for (int pass = 0; pass < 2000 && values.size() < 3u * 2 * kFrame; ++pass) {
        AdvanceMs(1);
        const int n = FamilyAdcThread(1, block.data(), 100'000, row_);
        values.insert(values.end(), block.begin(), block.begin() + n);
        current_segment_lengthArray[row_] += n;
        current_segment_lengthArray[other] += 10 * o.nch;
        other_frames += 10;
    }
    ASSERT_EQ(values.size(), 3u * 2 * kFrame); // the last word of a frame is no value
    ExpectPoints(values, 0);

    EXPECT_EQ(SegmentsN.load(), 3);
    EXPECT_EQ(panel_updates_, 2);
    std::int64_t other_in_segments = 0;
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(SegmentsNew[s][row_]);
        EXPECT_EQ(SegmentsNew[s][row_]->seg_length, kFrame) << s;
        // The first frame continued the recording's segment; each segment
        // starts at one time on every row.
        EXPECT_EQ(SegmentsNew[s][row_]->seg_start_time, s == 0 ? recording_start : 1'700'000'000) << s;
        ASSERT_TRUE(SegmentsNew[s][other]);
        EXPECT_EQ(SegmentsNew[s][other]->seg_start_time, SegmentsNew[s][row_]->seg_start_time) << s;
        other_in_segments += SegmentsNew[s][other]->seg_length;
    }
    // The other module's segments keep what it recorded: the first frame
    // continued its open segment, each later one closed it where it stood.
    EXPECT_GT(SegmentsNew[0][other]->seg_length, before);
    EXPECT_EQ(other_in_segments + current_segment_lengthArray[other].load() / o.nch, other_frames);
    EXPECT_EQ(current_segment_lengthArray[row_].load(), 2 * kFrame) << "the third frame, counted on";
    EXPECT_EQ(FamilyStop(row_), 0);
}

TEST_F(Kmx40, AFullSegmentTableKeepsTheFramesInTheLastSegment)
{
    Configure(0);
    while (SegmentsN.load() < MaxSegments) AddOneSegment();
    SegmentsNew[MaxSegments - 1][row_]->seg_length = 1234;
    current_segment_lengthArray[row_] = 12345;
    PrepareAndStart();
    const auto values = Read(3 * 2 * kFrame);
    ExpectPoints(values, 0);
    EXPECT_EQ(SegmentsN.load(), MaxSegments);
    // The first frame, which continues the open segment, restarted its count.
    EXPECT_EQ(current_segment_lengthArray[row_].load(), 0);
    FamilyStop(row_);
}

TEST_F(Kmx40, FramesWithABadStatusAreDropped)
{
    Configure(0);
    kmxsim::SetReceivePattern(kModule, {2 * kFrame + 1}); // one receive per frame
    PrepareAndStart();
    kmxsim::SetFrameStatus(kModule, KMX40_STATUS_LOST, 1);
    const auto values = Read(2 * kFrame);
    ASSERT_EQ(values.size(), 2u * kFrame);
    ExpectPoints(values, kFrame); // the first frame is gone
    FamilyStop(row_);

    // The one-shot read keeps a frame marked lost and drops an overrun one.
    std::vector<double> buffer(10'000);
    ASSERT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    kmxsim::SetFrameStatus(kModule, KMX40_STATUS_LOST, 1);
    auto got = ReadOneShot(row_, buffer, 1, 50);
    ExpectPoints(got, 0);
    kmxsim::SetFrameStatus(kModule, KMX40_STATUS_OVERRUN, 1);
    int n = 0;
    for (int pass = 0; pass < 50 && n == 0; ++pass) {
        AdvanceMs(1);
        n = FamilySimpleThread(1, row_);
        if (n > 0) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ExpectPoints({got.begin() + 2 * kFrame, got.end()}, 2 * kFrame); // the second frame is gone
    FamilyStop(row_);
}

// A module that starts its frames itself (here on the edge mode, whose
// frames the simulated module takes every millisecond): each frame it took
// that the record lacks is counted. A frame of a damaged status is dropped;
// frames its memory could not hold are lost, one at least for each loss the
// library tells, as it tells no count, and the frames it kept are still
// read, with no failing link; what it holds at the run's end is left.
TEST_F(Kmx40, FramesTheRecordLacksAreCounted)
{
    constexpr int kEdgeStart = 1;
    constexpr std::uint64_t kFrameWords = 2 * kFrame + 1;
    struct Case {
        const char* what;
        std::uint64_t memory_frames; // 0: the module's own memory
        int damaged_frames;
        std::size_t frames_read;
        FramesMissingStr missing;
    };
    const Case cases[] = {
        {"left in the memory", 0, 0, 4, {0, 6, 0}},
        {"one damaged", 0, 1, 4, {0, 5, 1}},
        {"the memory overflowed", 3, 0, 3, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(kEdgeStart);
        DevicesTree[row_].family_int[2] = 999; // a frame every millisecond
        if (c.memory_frames > 0) kmxsim::SetModuleBufferWords(kModule, c.memory_frames * kFrameWords);
        PrepareAndStart();
        kmxsim::SetFrameStatus(kModule, KMX40_STATUS_OVERRUN, c.damaged_frames);
        AdvanceMs(10); // ten frames of half a millisecond
        const auto values = ReadRun(row_, c.frames_read * 2 * kFrame, 100'000, 0);
        ASSERT_EQ(values.size(), c.frames_read * 2 * kFrame);
        ExpectPoints(values, static_cast<std::uint64_t>(c.damaged_frames) * kFrame);
        EXPECT_FALSE(FamilyReceiveFailing(row_));
        CountFramesLeftAtTheEnd();
        const FramesMissingStr missing = FamilyTakeFramesMissing(row_);
        EXPECT_EQ(missing.lost, c.missing.lost);
        EXPECT_EQ(missing.left, c.missing.left);
        EXPECT_EQ(missing.dropped, c.missing.dropped);
        FamilyStop(row_);
        kmxsim::SetModuleBufferWords(kModule, KMX40_MEMORY_WORDS);
    }

    // The runs of a series add up until the recording's count is taken.
    for (int run = 0; run < 2; ++run) {
        PrepareAndStart();
        AdvanceMs(10);
        ASSERT_EQ(ReadRun(row_, 4 * 2 * kFrame, 100'000, 0).size(), 4u * 2 * kFrame);
        CountFramesLeftAtTheEnd();
        FamilyStop(row_);
    }
    EXPECT_EQ(FamilyTakeFramesMissing(row_).left, 12u);
    EXPECT_EQ(FamilyTakeFramesMissing(row_).left, 0u) << "taken once";

    // Once the end's reads found no frame, the frames the module takes are
    // beyond the run.
    PrepareAndStart();
    AdvanceMs(10);
    ASSERT_EQ(ReadRun(row_, 10 * 2 * kFrame, 100'000, 0).size(), 10u * 2 * kFrame);
    std::vector<double> block(10'000);
    ASSERT_EQ(FamilyAdcThread(1, block.data(), 100'000, row_), 0);
    AdvanceMs(5);
    CountFramesLeftAtTheEnd();
    EXPECT_EQ(FamilyTakeFramesMissing(row_).left, 0u);
    FamilyStop(row_);
}

// A module that starts its frames on its own period (one a millisecond)
// took ten by the run's end, of which four were read. Asked then, it
// answers the six it holds: they are left, and none lost. One whose count
// did not answer within the limit tells nothing of what it holds: none of
// its frames is told missing, though its period says more were taken than
// read.
TEST_F(Kmx40, AModuleThatDidNotAnswerItsEndCountIsNotToldFramesMissing)
{
    // The program's clock is the module's, so that its period tells how
    // many frames it took.
    struct ProgramClockOfTheModules {
        util::ManualClockScope clock{0, 1'000'000'000};
        ProgramClockOfTheModules() { sim::OnClockAdvanced(util::AdvanceManualClock); }
        ~ProgramClockOfTheModules() { sim::OnClockAdvanced(nullptr); }
    } program_clock;
    struct Case {
        const char* what;
        bool answers;
        FramesMissingStr missing;
    };
    const Case cases[] = {
        {"answered", true, {0, 6, 0}},
        {"not answered", false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(Kmx40PeriodicFrames);
        DevicesTree[row_].family_int[2] = 999; // a frame every millisecond
        PrepareAndStart();
        AdvanceMs(10);
        ASSERT_EQ(ReadRun(row_, 4 * 2 * kFrame, 100'000, 0).size(), 4u * 2 * kFrame);
        ASSERT_TRUE(FamilyAsksFramesLeftAtEnd(row_));
        const std::uint64_t asked_ns = util::MonotonicNs();
        std::optional<std::uint32_t> left;
        if (c.answers) left = FamilyFramesLeftAtEnd(row_);
        FamilyCountFramesLeftAtEnd(row_, left, asked_ns);
        const FramesMissingStr missing = FamilyTakeFramesMissing(row_);
        EXPECT_EQ(missing.lost, c.missing.lost);
        EXPECT_EQ(missing.left, c.missing.left);
        EXPECT_EQ(missing.dropped, c.missing.dropped);
        FamilyStop(row_);
    }
}

TEST_F(Kmx40, OneShotReadTakesSmallReceives)
{
    Configure(0);
    std::vector<double> buffer(10'000);
    sim::ClearCallLog();
    ASSERT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    const auto got = ReadOneShot(row_, buffer, 4 * kFrame);
    ASSERT_EQ(got.size(), 4u * kFrame);
    ExpectPoints(got, 0);
    for (const auto& line : Logged("KMX40_Recv 40001 count="))
        EXPECT_NE(line.find("count=1000 marks=0"), std::string::npos) << line;
    FamilyStop(row_);
}

TEST_F(Kmx40, ContinuousStreamRunsWithoutFramesOrSegments)
{
    Configure(Kmx40ContinuousStream);
    PrepareAndStart();
    const auto values = Read(1000);
    ASSERT_GE(values.size(), 1000u);
    ExpectPoints(values, 0);
    EXPECT_EQ(SegmentsN.load(), 1);
    EXPECT_EQ(panel_updates_, 0);
    EXPECT_EQ(Logged("KMX40_WaitEvent").size(), 1u);
    FamilyStop(row_);
}

TEST_F(Kmx40, StopRunsTheIdleFrameAndANewRunWaitsForItsFirstFrame)
{
    Configure(0);
    kmxsim::SetReceivePattern(kModule, {20});
    PrepareAndStart();
    std::vector<double> out(1000);
    AdvanceMs(1);
    ASSERT_GT(FamilyAdcThread(1, out.data(), 1000, row_), 0); // stopped in the middle of a frame
    sim::ClearCallLog();
    EXPECT_EQ(FamilyStop(row_), 0);
    std::vector<std::string> calls;
    for (const auto& line : sim::CallLog()) calls.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> expected = {"KMX40_Stop", "KMX40_SetADC", "KMX40_Start", "KMX40_FrameStart",
                                               "KMX40_Recv", "KMX40_Stop"};
    EXPECT_EQ(calls, expected);
    EXPECT_NE(Logged("KMX40_SetADC").back().find("start_mode=0"), std::string::npos);
    EXPECT_NE(Logged("KMX40_Recv").back().find("count=10000"), std::string::npos);

    PrepareAndStart();
    sim::ClearCallLog();
    AdvanceMs(1);
    FamilyAdcThread(1, out.data(), 1000, row_);
    ASSERT_FALSE(sim::CallLog().empty());
    EXPECT_EQ(sim::CallLog().front().rfind("KMX40_WaitEvent", 0), 0u) << sim::CallLog().front();
    FamilyStop(row_);
}

} // namespace
