// Buffer sizing of a run, a refused allocation, and the expected size of a
// recording.
#include "adc_fixture.h"

namespace adc_test {
namespace {

using PrepareTest = EngineTest;

TEST_F(PrepareTest, BufferSizes)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    // Preview of two rows streaming 3 and 1 MB/s with 64 MiB to share.
    AddRow(2, 10, "_a");
    AddRow(2, 10, "_b");
    // A row's preview share is its stream over DataStream, so the total set here must match the
    // rows: 64 MiB * 3/4 = 48 MiB, and 64 MiB * 1/4 = 16 MiB.
    DevicesTree[0].data_stream = 3e6;
    DevicesTree[1].data_stream = 1e6;
    DataStream = 4e6;
    EXPECT_EQ(RowBufferSizesOf(0, 0, 0, 0).preview, 48 * MiB);
    EXPECT_EQ(RowBufferSizesOf(1, 0, 0, 0).preview, 16 * MiB);
    EXPECT_EQ(RowBufferSizesOf(0, 0, 0, 0).sample_buffer, 48 * MiB);

    struct Case {
        double stream;
        int nch;
        int write, ram, show;
        std::uint64_t frames;
        std::uint64_t sample_buffer, display_ring;
    };
    // Two seconds at 10 kB/s is only 20000 bytes, so the 131072 floor applies. The ring holds
    // 21845 whole frames: 21845 * 24 = 524280. The memory record takes 200,000,000 frames * 4
    // channels * 8 bytes.
    const Case cases[] = {
        // 10 kB/s to files: floors of 128 KiB and 512 KiB, the ring cut to
        // whole 24-byte frames (3 doubles).
        {1e4, 3, 1, 0, 1, 0, 131072, 524280},
        {1e4, 3, 1, 0, 0, 0, 131072, 0},          // no drawing: ring untouched
        {1e6, 4, 1, 0, 1, 0, 2'000'000, 2'000'000}, // two seconds of stream
        // To memory: the whole record, beyond 32 bits.
        {1e4, 4, 1, 1, 0, 200'000'000, 6'400'000'000, 0},
    };
    for (const Case& c : cases) {
        DevicesTree[0].data_stream = c.stream;
        DevicesTree[0].nch = c.nch;
        DevicesTree[0].kadrs_to_input = c.frames;
        const RowBufferSizes s = RowBufferSizesOf(0, c.write, c.ram, c.show);
        EXPECT_EQ(s.sample_buffer, c.sample_buffer) << c.stream << " " << c.nch;
        EXPECT_EQ(s.display_ring, c.display_ring) << c.stream << " " << c.nch;
    }
}

TEST_F(PrepareTest, RawCodesRingIsCutToWholeFrames)
{
    // A 3-channel row of 2-byte samples: 524288 bytes become 524286.
    AddRow(3, 10, "_a");
    // The row's hardware type decides the sample width, so the first 16-bit board in the catalogue
    // makes a frame 3 * 2 = 6 bytes, and 87381 * 6 = 524286.
    for (int i = 0; i < CatalogueSize; ++i)
        if (Hardware[i].data_format == FormatInt16 && Hardware[i].kind == KindBoard) {
            DevicesTree[0].type_index = i;
            break;
        }
    EXPECT_EQ(RowBufferSizesOf(0, 1, 0, 1).display_ring, 524286u);
}

TEST_F(PrepareTest, AnImpossibleMemoryRecordRefusesTheRun)
{
    // 1e15 frames * 4 channels * 8 bytes is 3.2e16 bytes: it still fits 64-bit arithmetic, so the
    // refusal comes from the allocation and not from a wrapped size.
    AddRow(4, 1'000'000'000'000'000, "_a");
    AddRow(1, 10, "_b");
    AdcSetting.ram_mode = 1;
    char text[4096] = {};
    EXPECT_EQ(InputPrepare(text, sizeof text, 1), 1);
    EXPECT_STREQ(text, "Not enough memory.");
    EXPECT_FALSE(hThread.joinable());
    // A refused row keeps neither a buffer nor a size, so the two stay consistent.
    EXPECT_FALSE(Memory[0].sample_buffer);
    EXPECT_EQ(Memory[0].sample_buffer_size, 0);
}

TEST_F(PrepareTest, PreparedRunHasItsBuffersAndAWaitingThread)
{
    // Must be set before InputPrepare, which sizes the display ring. The 16-byte frame divides
    // 524288 evenly, so nothing is cut and the ring holds 524288 / 8 = 65536 samples.
    g_show_at_write = 1;
    AddRow(2, 100, "_a");
    char text[4096] = {};
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0);
    EXPECT_TRUE(hThread.joinable());
    EXPECT_EQ(StartFlag.load(), 0);
    EXPECT_EQ(Memory[0].sample_buffer_size, 131072);
    EXPECT_EQ(Memory[0].display_ring_size, 524288);
    EXPECT_EQ(Memory[0].display_ring_len, 65536);
    EXPECT_EQ(complete.load(), 0);
    // StartFlag is still 0 here: stopping must also release a thread that waits for its start,
    // mark the run complete and join it.
    StopInput();
    EXPECT_EQ(complete.load(), 1);
    EXPECT_FALSE(hThread.joinable());
}

struct ExpectedCase {
    const char* name;
    int mode;
    double input_ms;
    int time_unit;
    std::uint64_t expected;
};

class ExpectedSizeTest : public EngineTest {};

TEST_F(ExpectedSizeTest, ByStartMode)
{
    AddRow(4, 0, "_a");
    // In microseconds: 10000 ms / 0.1 ms gives 100000 frames, times 4 channels is 400000 samples.
    DevicesTree[0].kadr_period = 100.0;
    AdcSetting.time_unit = 2;
    // All the repeat counts are set at once; the start mode alone picks which one multiplies the
    // result.
    ZapuskScheduleN = 3;
    ZapuskSynchroN = 5;
    ZapuskSynchroTimeMode = 1;
    ZapuskPeriodN = 4;
    ZapuskPeriodTimeMode = 1;
    // Already a count of samples, so it is multiplied by the 4 periods but not by the channels.
    ZapuskPeriodBlockSizeArray[0] = 12345;
    const ExpectedCase cases[] = {
        {"single run of 10 s", 0, 10000, 2, 400000},
        {"frames as the unit", 0, 10000, 0, 40000},
        {"fraction of a ms dropped", 0, 10000.7, 2, 400000},
        {"schedule of 3", 1, 10000, 2, 1200000},
        {"series of 5", 2, 10000, 2, 2000000},
        {"4 periods", 3, 10000, 2, 4 * 12345},
    };
    for (const ExpectedCase& c : cases) {
        ZapuskMode = c.mode;
        AdcSetting.input_time_ms = c.input_ms;
        AdcSetting.time_unit = c.time_unit;
        CalculateExpectedPoints();
        EXPECT_EQ(ExpectedAllPoints, c.expected) << c.name;
    }
    // A row that writes no file adds nothing, and it is the only row.
    DevicesTree[0].no_disk = 1;
    ZapuskMode = SingleRun;
    CalculateExpectedPoints();
    EXPECT_EQ(ExpectedAllPoints, 0u);
}

TEST_F(ExpectedSizeTest, UntilStoppedSharesTheFreeSpaceByStream)
{
    AddRow(1, 0, "_a");
    AddRow(1, 0, "_b");
    for (int r = 0; r < 2; ++r) DevicesTree[r].point_bytes = 2;
    DevicesTree[0].data_stream = 3e3;
    DevicesTree[1].data_stream = 1e3;
    DataStream = 4e3;
    ZapuskMode = Series;
    ZapuskSynchroTimeMode = 0;
    // Row 0 gets 3/4 of the 1e9 free bytes, 750,000,000, which is 375,000,000 samples of 2 bytes.
    EXPECT_EQ(ExpectedSamplesOfRow(0, 1e9), 375'000'000u);
    EXPECT_EQ(ExpectedSamplesOfRow(1, 1e9), 125'000'000u);
    ZapuskMode = Periodic;
    ZapuskPeriodTimeMode = 0;
    EXPECT_EQ(ExpectedSamplesOfRow(1, 1e9), 125'000'000u);
    ZapuskPeriodTimeMode = 1;
}

} // namespace
} // namespace adc_test
