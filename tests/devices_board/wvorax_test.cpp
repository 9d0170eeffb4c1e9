/*
 * Checks the simulated vorax board driver through its C interface: loading, descriptors, BIOS,
 * stream set-up, the sample ring and asynchronous input and output. Wvorax loads the driver over a
 * scenario of six boards and opens them by slot. WvoraxStream adds Start, which takes a board
 * through the whole set-up, and readers that follow the driver's reported write position around
 * the ring. Time is a manual clock, so sample positions can be worked out exactly, and sample
 * values are compared with ExpectedCode. The vx controls inject faults, edges and overruns and
 * show what the driver recorded.
 */
#include "board/wvorax.h"
#include "board/wvorax_sim_control.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace vx = sim::vorax;

// The first number on a line is the slot, which the tests use as a plain literal. The boards are
// of different families because descriptor layout, BIOS need, sample width and position offset
// differ between them. The base of slot 3 is read as hexadecimal.
constexpr const char* kScenario = "vorax_board 0 U70 7012345678901\n"
                                  "vorax_board 1 U71M 71002\n"
                                  "vorax_board 2 P12 123 type=14 dsp=2185\n"
                                  "vorax_board 3 P31 - base=2A0\n"
                                  "vorax_board 4 P21 21007 rev=5\n"
                                  "vorax_board 5 U72B 72001\n";

// VELMORA_TEST_BIN_DIR comes from the build. Names are given without an extension; LoadBios adds
// .bio itself, as the pbios31 case shows.
std::string BinPath(const char* name) { return std::string(VELMORA_TEST_BIN_DIR) + "/" + name; }

class Wvorax : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::UseManualClock(true);
        sim::SetScenarioText(kScenario);
        // The reset comes after the new scenario text and before the driver is loaded; tests with
        // their own scenario follow the same order.
        vx::Reset();
        dll = LoadAPIDLL("vorax.dll");
        ASSERT_NE(dll, -1);
    }
    void TearDown() override
    {
        sim::SetScenarioText("");
        vx::Reset();
        sim::UseManualClock(false);
    }

    // Creates and opens the board of a slot. It returns a value, so it has to use EXPECT, as
    // ASSERT works in void functions alone. A failure is therefore recorded while the test goes on
    // with the returned pointer.
    VoraxIfc Open(int slot)
    {
        int32_t err = -1;
        VoraxIfc ifc = CallCreateInstance(&dll, slot, &err);
        EXPECT_NE(ifc, nullptr);
        EXPECT_EQ(err, VORAX_OK);
        EXPECT_EQ(OpenVDevice(&ifc), 0);
        return ifc;
    }

    VoraxDll dll = -1;
};

// The code an ideal converter of the given full scale gives for a channel.
int16_t ExpectedCode(uint32_t serial, int channel, uint64_t frame, double frame_rate, double range_volts,
                     double code_fs, int limit)
{
    // Full scale is code_fs, but the converter reaches further, to limit. With 8000 and 8191 at 10
    // V, a signal of 2.5 V is code 2000 and 10 V is code 8000, with room up to about 10.24 V. The
    // clamp to -8192 and 8191 comes before the cast, so the value fits in int16_t.
    const double v = sim::SignalValue(serial, channel, frame, frame_rate);
    return static_cast<int16_t>(std::clamp(std::round(v / range_volts * code_fs), -limit - 1.0, double(limit)));
}

// Copies bytes instead of casting the pointer, because descriptor fields need not be aligned for
// their type: a P21 offset lies at byte 74. The caller has to keep offset plus the size of T
// inside the descriptor.
template <class T>
T At(const BoardDescriptor& d, std::size_t offset)
{
    T v{};
    std::memcpy(&v, d.bytes + offset, sizeof v);
    return v;
}

TEST_F(Wvorax, DriverLoadsOnlyByItsNameAndWhenPresent)
{
    EXPECT_EQ(LoadAPIDLL("other.dll"), -1);
    // The name is matched without regard to case.
    EXPECT_NE(LoadAPIDLL("VORAX.DLL"), -1);

    VoraxDll bad = -1;
    int32_t err = 0;
    EXPECT_EQ(CallCreateInstance(&bad, 0, &err), nullptr);
    EXPECT_EQ(err, VORAX_ERR_NO_DRIVER);

    // An instance needs a loaded driver, so after the unload a slot that has a board gives no
    // instance either.
    EXPECT_EQ(FreeAPIDLL(&dll), VORAX_OK);
    EXPECT_EQ(CallCreateInstance(&dll, 0, &err), nullptr);

    vx::SetDriverMissing(true);
    EXPECT_EQ(LoadAPIDLL("vorax.dll"), -1);

    // The missing driver can also be described in the scenario instead of being set by the
    // control.
    sim::SetScenarioText("vorax_driver missing\n");
    vx::Reset();
    EXPECT_EQ(LoadAPIDLL("vorax.dll"), -1);
}

TEST_F(Wvorax, DefaultSetHoldsTwoBoardsOfDifferentFamilies)
{
    sim::SetScenarioText("");
    vx::Reset();
    dll = LoadAPIDLL("vorax.dll");
    struct Case {
        int slot;
        int32_t board_type;
    } cases[] = {{0, VORAX_TYPE_U72B}, {1, VORAX_TYPE_P1X}};
    for (const auto& c : cases) {
        VoraxIfc ifc = Open(c.slot);
        SlotParams sp{};
        ASSERT_EQ(GetSlotParam(&ifc, &sp), VORAX_OK);
        EXPECT_EQ(sp.board_type, c.board_type) << c.slot;
        CloseVDevice(&ifc);
    }
    int32_t err = 0;
    // Slot 2 has no board in the default set; both it and the far higher number 128 give a null
    // instance.
    EXPECT_EQ(CallCreateInstance(&dll, 2, &err), nullptr);
    EXPECT_EQ(CallCreateInstance(&dll, 128, &err), nullptr);
}

TEST_F(Wvorax, SlotsReportTypesAndDescriptorsAtTheirOffsets)
{
    BoardDescriptor d{};
    SlotParams sp{};

    VoraxIfc u70 = Open(0);
    ASSERT_EQ(ReadPlataDescr(&u70, &d), VORAX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes), "7012345678901");
    GetSlotParam(&u70, &sp);
    EXPECT_EQ(sp.board_type, VORAX_TYPE_U70);

    VoraxIfc u71m = Open(1);
    ASSERT_EQ(ReadPlataDescr(&u71m, &d), VORAX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes), "71002");
    EXPECT_EQ(d.bytes[20], 'B');
    EXPECT_EQ(At<float>(d, 40), vx::FactoryOffset(1, 0));
    // Coefficients are 4-byte floats, so byte 12 of the scale block is channel 3. The block starts
    // at 56, right after four offsets from byte 40.
    EXPECT_EQ(At<float>(d, 56 + 12), vx::FactoryScale(1, 3));
    GetSlotParam(&u71m, &sp);
    EXPECT_EQ(sp.board_type, VORAX_TYPE_U71);

    VoraxIfc p12 = Open(2);
    ASSERT_EQ(ReadPlataDescr(&p12, &d), VORAX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes + 9), "P12");
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes + 15), "2185");
    // These P12 coefficients are 16-bit words derived from the serial. For 123 the offset is 123 %
    // 97 = 26 and the scale of the next channel is 0x4000 + 34 + 1 = 0x4023.
    EXPECT_EQ(At<uint16_t>(d, 40), 123 % 97);
    EXPECT_EQ(At<uint16_t>(d, 48 + 2), 0x4000 + 123 % 89 + 1);
    GetSlotParam(&p12, &sp);
    EXPECT_EQ(sp.board_type, VORAX_TYPE_P1X_NEW);

    VoraxIfc p31 = Open(3);
    GetSlotParam(&p31, &sp);
    EXPECT_EQ(sp.base, 0x2A0);
    EXPECT_EQ(sp.board_type, VORAX_TYPE_P31);

    VoraxIfc p21 = Open(4);
    ASSERT_EQ(ReadPlataDescr(&p21, &d), VORAX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes + 2), "21007");
    // Byte 28 of the offset block is channel 7. Eight floats from 46 end at 78, where the scales
    // begin.
    EXPECT_EQ(At<float>(d, 46 + 28), vx::FactoryOffset(4, 7));
    EXPECT_EQ(At<float>(d, 78), vx::FactoryScale(4, 0));
    int32_t revision = 0;
    EXPECT_EQ(inmdword(&p21, VORAX_P21_REVISION_REGISTER, &revision, 4, 0), VORAX_OK);
    EXPECT_EQ(revision, 5);
    // The revision register belongs to the P21; the same read on a U70 is refused.
    EXPECT_EQ(inmdword(&u70, VORAX_P21_REVISION_REGISTER, &revision, 4, 0), VORAX_ERR_UNSUPPORTED);

    VoraxIfc u72b = Open(5);
    ASSERT_EQ(ReadPlataDescr(&u72b, &d), VORAX_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes + 16), "72001");
    // Twelve channels here: 44 / 4 is channel 11, and twelve floats from 54 end at 102, the start
    // of the scales.
    EXPECT_EQ(At<float>(d, 54 + 44), vx::FactoryOffset(5, 11));
    EXPECT_EQ(At<float>(d, 102 + 44), vx::FactoryScale(5, 11));
    // Two boards of one model carry their own coefficients.
    EXPECT_NE(vx::FactoryOffset(5, 0), vx::FactoryOffset(1, 0));
}

TEST_F(Wvorax, ClosedBoardAnswersNothing)
{
    VoraxIfc ifc = Open(1);
    CloseVDevice(&ifc);
    BoardDescriptor d{};
    EXPECT_EQ(ReadPlataDescr(&ifc, &d), VORAX_ERR_NOT_OPEN);
    EXPECT_FALSE(vx::IsOpen(1));
    // This pointer leads to a local descriptor and was not handed out by CallCreateInstance, so
    // the open has to refuse it.
    VoraxIfc stranger = reinterpret_cast<VoraxIfc>(&d);
    EXPECT_EQ(OpenVDevice(&stranger), -1);
}

TEST_F(Wvorax, BiosLoadsOnlyTheBoardsOwnExistingFile)
{
    VoraxIfc u72b = Open(5);
    EXPECT_EQ(PlataTest(&u72b), VORAX_ERR_BIOS);
    EXPECT_EQ(LoadBios(&u72b, BinPath("u72").c_str()), VORAX_ERR_BIOS); // the U72's BIOS
    EXPECT_EQ(LoadBios(&u72b, BinPath("missing/u72m").c_str()), VORAX_ERR_BIOS);
    // Neither refused load may leave the board marked as loaded.
    EXPECT_FALSE(vx::BiosLoaded(5));
    EXPECT_EQ(LoadBios(&u72b, BinPath("u72m").c_str()), VORAX_OK);
    EXPECT_EQ(PlataTest(&u72b), VORAX_OK);

    // A path without a directory is taken from the working directory.
    const testing_support::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    std::ofstream(dir / "pbios31.bio") << "bios";
    const auto old = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is restored before the temporary
    // directory is deleted, so later relative paths do not depend on a removed directory.
    std::filesystem::current_path(dir);
    VoraxIfc p31 = Open(3);
    EXPECT_EQ(LoadBios(&p31, "pbios31"), VORAX_OK);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);

    VoraxIfc u71 = Open(1);
    // A U71 takes no BIOS: the load is unsupported and the board passes its test without one.
    EXPECT_EQ(LoadBios(&u71, BinPath("u70").c_str()), VORAX_ERR_UNSUPPORTED);
    EXPECT_EQ(PlataTest(&u71), VORAX_OK);
}

TEST_F(Wvorax, StreamBufferRefusesRequestsAboveTheBoardsLimit)
{
    VoraxIfc u72b = Open(5);
    std::vector<uint32_t> granted;
    // Sizes are halved from 40 million down to 1.25 million. The first two are refused and the
    // other four granted, which puts the limit of this board at 10 million or more and below 20
    // million.
    for (uint32_t size = 40'000'000; size >= 1'000'000; size /= 2) {
        uint32_t s = size;
        if (RequestBufferStream(&u72b, &s, 1) == VORAX_OK) granted.push_back(s);
    }
    EXPECT_EQ(granted, (std::vector<uint32_t>{10'000'000, 5'000'000, 2'500'000, 1'250'000}));

    vx::SetBufferLimit(5, 1'000'000);
    uint32_t s = 1'250'000;
    EXPECT_EQ(RequestBufferStream(&u72b, &s, 1), VORAX_ERR_BUFFER);
    // A refused request leaves the size as the caller gave it.
    EXPECT_EQ(s, 1'250'000u);
}

TEST_F(Wvorax, FillCorrectsRateAndDelayToTheBoardsClock)
{
    struct Case {
        int slot;
        int nch;
        double rate_khz, delay_ms;
        double want_rate, want_delay;
    } cases[] = {
        {0, 3, 300, 0.01, 16000.0 / 53, 0.01},      // U70, 16 MHz: 53.3 ticks -> 53
        {0, 3, 1000, 0.0, 400, 0.0025},             // above the fastest: 2.5 us, delay at least one period
        {0, 1, 0.05, 1, 0.1, 10},                   // below the slowest: 10000 us, and so the delay
        {3, 8, 500, 0.01, 500, 0.016},              // P31: frame interval at least 8 x 2 us
        {5, 4, 10000, 0.0001, 10000, 0.0001},       // U72B at 0.1 us
    };
    // The block goes in with the wished rate and delay and comes back with those the board can
    // make. At 16 MHz, 300 kHz is 53.3 ticks, so 53 ticks and 301.89 kHz are returned.
    for (const auto& c : cases) {
        VoraxIfc ifc = Open(c.slot);
        BoardAdcParams block{};
        block.nch = c.nch;
        block.adc_rate_khz = c.rate_khz;
        block.kadr_delay_ms = c.delay_ms;
        ASSERT_EQ(FillDAQparameters(&ifc, &block, VORAX_BLOCK_KIND_STREAM), VORAX_OK) << c.slot;
        EXPECT_NEAR(block.adc_rate_khz, c.want_rate, 1e-9) << c.slot << " " << c.rate_khz;
        EXPECT_NEAR(block.kadr_delay_ms, c.want_delay, 1e-12) << c.slot << " " << c.rate_khz;
    }
    VoraxIfc ifc = Open(0);
    BoardAdcParams block{};
    block.nch = 1;
    block.adc_rate_khz = 100;
    // Everything else in the block is valid, so the refusal is for the kind alone; below, the kind
    // is right and the channel count of zero is refused.
    EXPECT_EQ(FillDAQparameters(&ifc, &block, 4), VORAX_ERR_ARGUMENT);
    block.nch = 0;
    EXPECT_EQ(FillDAQparameters(&ifc, &block, VORAX_BLOCK_KIND_STREAM), VORAX_ERR_ARGUMENT);
}

// A stream of a U70: 3 channels at 10 us per conversion and 100 us per frame.
class WvoraxStream : public Wvorax {
protected:
    // Takes a board from closed to streaming and leaves ifc, data, sync, ring and nch for the
    // readers. The order is fixed: BIOS, buffer, correction of the block, parameters, init, start.
    // The words go unchecked into the channel array of the block, so there must be no more of them
    // than it holds.
    void Start(int slot, int step, int pages, std::vector<int32_t> words, int32_t kind = VORAX_BLOCK_KIND_STREAM)
    {
        ifc = Open(slot);
        // Among the slots used with Start, the U70 and the U72B need their BIOS first.
        if (slot == 0 || slot == 5) {
            ASSERT_EQ(LoadBios(&ifc, BinPath(slot == 0 ? "u70" : "u72m").c_str()), VORAX_OK);
        }
        uint32_t size = 2'000'000;
        ASSERT_EQ(RequestBufferStream(&ifc, &size, 1), VORAX_OK);
        BoardAdcParams block{};
        block.nch = static_cast<int32_t>(words.size());
        std::copy(words.begin(), words.end(), block.chan);
        block.adc_rate_khz = 100;
        // The delay counts from the last conversion of a frame to the first of the next. A frame
        // therefore lasts (channels - 1) x 10 us + 80 us: 100 us for three channels, 90 us for two
        // and 80 us for one.
        block.kadr_delay_ms = 0.08;
        block.irq_step = step;
        block.pages = pages;
        // The sync fields serve the U72 tests: the threshold field carries the range bits of the
        // channels, and the channel field carries the frame clock word.
        block.sync_threshold = u72_bits;
        block.sync_start = start_word;
        block.sync_channel = frame_clock_word;
        block.series_kadrs = series_frames;
        uint32_t words_asked = 2'000'000;
        ASSERT_EQ(FillDAQparameters(&ifc, &block, kind), VORAX_OK);
        // The corrected block is handed over, and the call returns the addresses of the ring and
        // of the position word. In words_asked the wish goes in and the granted ring size comes
        // out, irq_step x pages: 64 x 4 gives 256.
        ASSERT_EQ(SetParametersStream(&ifc, &block, kind, &words_asked, &data, &sync, 1), VORAX_OK);
        ring = words_asked;
        nch = block.nch;
        ASSERT_EQ(InitStartVDevice(&ifc), VORAX_OK);
        ASSERT_EQ(StartVDevice(&ifc), VORAX_OK);
    }

    // Reads the write position, counted in samples within the ring. The offset picks where the
    // driver keeps it, which is different for the P21. Asking has an effect too: the driver counts
    // an overrun at this moment if the reader has fallen behind.
    int32_t Position(uint32_t offset = VORAX_SYNC_OFFSET)
    {
        int32_t pos = -1;
        EXPECT_EQ(GetSyncData(&ifc, sync, offset, &pos), VORAX_OK);
        return pos;
    }

    // Reads whole frames as the program does: from the last read position to
    // the reported one, split where the ring wraps.
    std::vector<int16_t> ReadFrames()
    {
        // With a ring of 256, read at 250 and write at 10, 6 + 10 = 16 samples are available. For
        // three channels this is cut to 15, copied as pieces of 6 and 9, and the odd sample waits
        // for the next call. Equal positions mean nothing new, so the caller has to read before a
        // full ring has passed.
        const uint32_t write = static_cast<uint32_t>(Position());
        uint32_t avail = write >= read ? write - read : ring - read + write;
        avail -= avail % nch;
        std::vector<int16_t> out(avail);
        uint32_t done = 0;
        while (done < avail) {
            // A piece may end exactly at the ring's end and leave read equal to ring; it goes back
            // to 0 here, before the address for the next copy is formed.
            if (read == ring) read = 0;
            const uint32_t piece = std::min(avail - done, ring - read);
            EXPECT_EQ(GetDataFromBuffer(&ifc, static_cast<int16_t*>(data) + read, out.data() + done, 2 * piece, 0),
                      VORAX_OK);
            read += piece;
            done += piece;
        }
        return out;
    }

    // Reads every sample up to the reported position, partial frames too,
    // as samples of type T (the P21's 32-bit words, the others' codes).
    template <class T>
    std::vector<T> ReadAll(uint32_t offset = VORAX_SYNC_OFFSET)
    {
        // The arithmetic is that of ReadFrames, but nothing is held back, so a caller has to keep
        // track of the channel across calls. T must have the sample size of the board, as it sets
        // both the address step and the byte count.
        const uint32_t write = static_cast<uint32_t>(Position(offset));
        const uint32_t avail = write >= read ? write - read : ring - read + write;
        std::vector<T> out(avail);
        for (uint32_t done = 0; done < avail;) {
            if (read == ring) read = 0;
            const uint32_t piece = std::min(avail - done, ring - read);
            EXPECT_EQ(GetDataFromBuffer(&ifc, static_cast<T*>(data) + read, out.data() + done, sizeof(T) * piece, 0),
                      VORAX_OK);
            read += piece;
            done += piece;
        }
        return out;
    }

    VoraxIfc ifc = nullptr;
    void* data = nullptr;
    void* sync = nullptr;
    uint32_t ring = 0;
    // Next ring index to take, kept between reads. Start does not reset it, so a test that begins
    // a second stream after reading has to set it to 0.
    uint32_t read = 0;
    int nch = 0;
    // These four go into the parameter block inside Start and have to be set before it; later
    // changes do not reach the running stream.
    int32_t u72_bits = 0;
    int32_t start_word = 0;
    int32_t frame_clock_word = 0;
    int32_t series_frames = 0;
};

TEST_F(WvoraxStream, RingDeliversSamplesAtTheConfiguredRate)
{
    // Channel 0 at range 0, channel 1 at range 1 (gain bits 64), channel 5 single-ended.
    Start(0, 64, 4, {0, 1 | 64, 5 | 0x20});
    EXPECT_EQ(ring, 256u);
    EXPECT_EQ(Position(), 0);
    sim::AdvanceClockNs(1'000'000); // ten frames
    EXPECT_EQ(Position(), 30);
    // Conversions end 10 and 20 us into the frame, so 25 us add two samples and the third channel
    // is still missing.
    sim::AdvanceClockNs(25'000); // two conversions of the eleventh frame
    EXPECT_EQ(Position(), 32);

    std::vector<int16_t> got(32);
    // The size is in bytes: 32 samples of two bytes.
    ASSERT_EQ(GetDataFromBuffer(&ifc, data, got.data(), 64, 0), VORAX_OK);
    const uint32_t serial = vx::SerialNumber("7012345678901");
    const struct {
        int channel;
        double range_volts;
    } chans[] = {{0, 10.0}, {1, 2.5}, {5, 10.0}};
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(got[k], ExpectedCode(serial, chans[k % 3].channel, k / 3, 10'000.0, chans[k % 3].range_volts, 8000,
                                       8191))
            << "sample " << k;
}

TEST_F(WvoraxStream, ReadsAcrossTheWrapPointAreContinuous)
{
    Start(0, 64, 4, {0, 1, 2});
    const uint32_t serial = vx::SerialNumber("7012345678901");
    std::vector<int16_t> all;
    bool wrapped = false;
    while (all.size() < 3 * 300) {
        // Each pass adds 21 samples. As 256 is a multiple neither of 21 nor of 3, the ring's end
        // falls inside reads and inside frames.
        sim::AdvanceClockNs(700'000); // 7 frames per read, so reads end anywhere in the ring
        const uint32_t before = read;
        const auto got = ReadFrames();
        // A wrap shows as a smaller read index, or as a read that stopped exactly at the end.
        wrapped |= read < before || read == ring;
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_TRUE(wrapped);
    for (std::size_t k = 0; k < all.size(); ++k)
        ASSERT_EQ(all[k], ExpectedCode(serial, static_cast<int>(k % 3), k / 3, 10'000.0, 10.0, 8000, 8191))
            << "sample " << k;
    EXPECT_EQ(vx::Overruns(0), 0u);

    // A reader that falls a whole ring behind has lost samples.
    sim::AdvanceClockNs(10'000'000);
    Position();
    EXPECT_EQ(vx::Overruns(0), 1u);
    ReadFrames();
    vx::ForceOverrun(0);
    Position();
    EXPECT_EQ(vx::Overruns(0), 2u);
}

// Reads at any moment, mid-frame and across the ring's end, find every
// sample the code of its channel's signal at the channel's range, and each
// P21 word its tag and frame position beside the code: samples the library
// made ahead of the reads (made here on the test's thread, as far as its
// own thread makes them: a ring, all slots read) and those the reads had
// it make (and any part its own thread made meanwhile) alike.
TEST_F(WvoraxStream, EverySampleReadAtAnyMomentIsTheCodeOfItsChannel)
{
    struct Channel {
        int channel;
        double range_volts;
    };
    // The frame rate is the board clock over (channels - 1) conversions plus the delay: 2 x 160 +
    // 1280 = 1600 ticks for the U70, 160 + 1280 = 1440 for the P21 and 3 x 800 + 6400 = 8800 for
    // the U72B. A P21 channel word holds the range index from bit 6 up, so 3 | (2 << 6) is channel
    // 3 at 2.5 V.
    struct Case {
        int slot;
        const char* serial;
        std::vector<int32_t> words;
        int32_t u72_bits;
        double frame_hz; // the board's clock over its frame's ticks
        std::vector<Channel> channels;
        uint32_t sync_offset;
    } cases[] = {
        // 16 MHz: conversions of 160 ticks, a delay of 1280.
        {0, "7012345678901", {0, 1 | 64, 5 | 0x20}, 0, 16e6 / 1600.0, {{0, 10.0}, {1, 2.5}, {5, 10.0}},
         VORAX_SYNC_OFFSET},
        {4, "21007", {3 | (2 << 6), 6 | (7 << 6)}, 0, 16e6 / 1440.0, {{3, 2.5}, {6, 10.0 / 128}},
         VORAX_SYNC_OFFSET_P21},
        // 80 MHz: conversions of 800 ticks, a delay of 6400; the gain bits
        // of channel 1 at range 1 and channel 2 at range 2.
        {5, "72001", {0, 1, 2, 3}, 2 | 256, 80e6 / 8800.0, {{0, 3.0}, {1, 1.0}, {2, 0.3}, {3, 3.0}},
         VORAX_SYNC_OFFSET},
    };
    for (const bool made_ahead : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + (made_ahead ? ", made ahead" : ""));
        u72_bits = c.u72_bits;
        // The stream of the previous case has moved this index, and the new one begins at 0.
        read = 0;
        Start(c.slot, 64, 4, c.words, VORAX_BLOCK_KIND_EXTENDED);
        const bool p21 = c.slot == 4;
        const uint32_t serial = vx::SerialNumber(c.serial);
        const auto nch = static_cast<uint64_t>(c.channels.size());
        // Counts samples over all reads of a stream. A lost or repeated sample would shift each
        // later comparison to the wrong channel or frame.
        uint64_t k = 0;
        // Steps of a prime number of microseconds, each shorter than the
        // ring takes to fill.
        for (int round = 0; round < 12; ++round) {
            // One round advances 3922 us. The fastest ring here, four samples per 110 us, takes
            // about 7 ms to fill, so even the step of 2003 us stays within it and no overrun may
            // be counted.
            for (const uint64_t step_us : {37, 113, 251, 509, 1009, 2003}) {
                if (made_ahead) {
                    // The ring has just been read empty, so there is room to prepare one full ring
                    // of samples.
                    vx::MakeSamplesAhead(c.slot);
                    ASSERT_EQ(vx::SamplesMadeAhead(c.slot), ring);
                }
                sim::AdvanceClockNs(step_us * 1000);
                std::vector<uint32_t> got;
                if (p21) {
                    got = ReadAll<uint32_t>(c.sync_offset);
                } else {
                    // The cast to uint16_t keeps a negative code from filling the upper half with
                    // sign bits, so both widths go through the same check below.
                    for (int16_t code : ReadAll<int16_t>(c.sync_offset)) got.push_back(static_cast<uint16_t>(code));
                }
                for (const uint32_t sample : got) {
                    const Channel& ch = c.channels[k % nch];
                    const int16_t want =
                        ExpectedCode(serial, ch.channel, k / nch, c.frame_hz, ch.range_volts, 8000, 8191);
                    ASSERT_EQ(static_cast<int16_t>(sample & 0xFFFF), want) << "sample " << k;
                    if (p21) {
                        // The upper half of a P21 word is the tag combined with the position in
                        // the frame, here 0 or 1.
                        ASSERT_EQ(sample >> 16, uint32_t(VORAX_P21_TAG) | (k % nch)) << "sample " << k;
                    }
                    ++k;
                }
            }
        }
        EXPECT_GT(k, 3u * ring) << "reads across the ring's end";
        EXPECT_EQ(vx::Overruns(c.slot), 0u);
        // Closes the slot so that the second pass can open it again.
        CloseVDevice(&ifc);
    }
}

// Samples made ahead belong to their stream: a stream set up anew and
// started again has none of them, whatever was made for the one before.
TEST_F(WvoraxStream, AStreamSetUpAnewHoldsNoSamplesMadeForTheOneBefore)
{
    Start(0, 64, 4, {0, 1, 2});
    vx::MakeSamplesAhead(0);
    ASSERT_EQ(vx::SamplesMadeAhead(0), ring);
    ASSERT_EQ(StopVDevice(&ifc), VORAX_OK);
    CloseVDevice(&ifc);
    // Other channels and another frame length than before, so a left-over sample would not fit the
    // expected code. Nothing was read from the first stream, so read is still 0.
    Start(0, 64, 4, {5 | 0x20, 6 | 64});
    sim::AdvanceClockNs(1'000'000); // ten frames of 90 us and a tenth
    const auto got = ReadAll<int16_t>();
    // Eleven frames of 90 us take 990 us and give 22 samples; the first conversion of the twelfth
    // ends at 1000 us and makes 23.
    ASSERT_EQ(got.size(), 23u);
    const uint32_t serial = vx::SerialNumber("7012345678901");
    const struct {
        int channel;
        double range_volts;
    } chans[] = {{5, 10.0}, {6, 2.5}};
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], ExpectedCode(serial, chans[k % 2].channel, k / 2, 16e6 / 1440.0, chans[k % 2].range_volts,
                                       8000, 8191))
            << "sample " << k;
}

TEST_F(WvoraxStream, P21DeliversWordsAndReportsItsPositionAt992)
{
    Start(4, 64, 2, {3 | (2 << 6)}); // channel 3 at range 2 (2.5 V)
    sim::AdvanceClockNs(10 * 80'000); // one channel: the frame is the 80 us delay
    EXPECT_EQ(Position(VORAX_SYNC_OFFSET_P21), 10);
    // The usual offset stays at 0 on a P21, so a reader using it would see no progress.
    EXPECT_EQ(Position(VORAX_SYNC_OFFSET), 0);
    std::vector<uint32_t> got(10);
    // P21 samples are 32-bit words, so ten of them are 40 bytes.
    ASSERT_EQ(GetDataFromBuffer(&ifc, data, got.data(), 40, 0), VORAX_OK);
    const uint32_t serial = vx::SerialNumber("21007");
    for (uint32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(got[k] >> 16, uint32_t(VORAX_P21_TAG));
        EXPECT_EQ(static_cast<int16_t>(got[k] & 0xFFFF),
                  ExpectedCode(serial, 3, k, 12'500.0, 2.5, 8000, 8191));
    }
    // Copies must stay inside the ring.
    EXPECT_EQ(GetDataFromBuffer(&ifc, static_cast<uint32_t*>(data) + 120, got.data(), 40, 0), VORAX_ERR_ARGUMENT);
}

TEST_F(WvoraxStream, U72ChannelGainsComeFromTheEnabledChannelWord)
{
    u72_bits = 1024 | 512 | 2 | 4096 | 256; // channels 0, 1 (range 1), 2 (range 2)
    Start(5, 256, 4, {0, 1, 2}, VORAX_BLOCK_KIND_EXTENDED);
    sim::AdvanceClockNs(100'000);
    ASSERT_EQ(Position(), 3);
    std::vector<int16_t> got(3);
    ASSERT_EQ(GetDataFromBuffer(&ifc, data, got.data(), 6, 0), VORAX_OK);
    const uint32_t serial = vx::SerialNumber("72001");
    // The channel words carry no range bits here, so 3 V, 1 V and 0.3 V come from u72_bits, which
    // Start passes in the block.
    EXPECT_EQ(got[0], ExpectedCode(serial, 0, 0, 1e4, 3.0, 8000, 8191));
    EXPECT_EQ(got[1], ExpectedCode(serial, 1, 0, 1e4, 1.0, 8000, 8191));
    EXPECT_EQ(got[2], ExpectedCode(serial, 2, 0, 1e4, 0.3, 8000, 8191));
}

TEST_F(WvoraxStream, ExternalStartWaitsForTheEdge)
{
    start_word = 132; // external digital start of the U72 family
    Start(5, 256, 4, {0});
    sim::AdvanceClockNs(5'000'000);
    EXPECT_EQ(Position(), 0);
    vx::FireStartEdge(5);
    // Only the time after the edge counts: 800 us hold ten frames of 80 us, and the 5 ms before it
    // none.
    sim::AdvanceClockNs(800'000);
    EXPECT_EQ(Position(), 10);
    EXPECT_EQ(StopVDevice(&ifc), VORAX_OK);
    sim::AdvanceClockNs(900'000);
    // The position stays readable after the stop and no longer moves with the clock.
    EXPECT_EQ(Position(), 10);
}

// A U72B in a hardware series converts its frames per synchronisation pulse
// and waits for the next one; the stream goes on where it stopped.
TEST_F(WvoraxStream, HardwareSeriesConvertsItsFramesPerPulse)
{
    sim::SetScenarioText("vorax_board 5 U72B 72001 sync=10\n");
    // The new scenario has to be followed by a reset and a fresh driver handle, since Start opens
    // the board through dll.
    vx::Reset();
    dll = LoadAPIDLL("vorax.dll");
    start_word = 132;
    series_frames = 5;
    Start(5, 256, 4, {0});
    const uint32_t serial = vx::SerialNumber("72001");
    // Each advance adds to the ones before. With one channel, conversions end 10, 90, 170, 250 and
    // 330 us after a pulse, so 100 us after it two samples exist and 300 us after it four. The
    // position then stays at 5 until the next pulse.
    struct Step {
        std::uint64_t advance_ns;
        int32_t position;
    } steps[] = {
        {5'000'000, 0},   // before the first pulse
        {5'100'000, 2},   // 100 us after the pulse at 10 ms (80 us frames)
        {200'000, 4},
        {4'000'000, 5},   // five frames, then the board waits
        {5'800'000, 7},   // the pulse at 20 ms
        {10'000'000, 12}, // and the one at 30 ms
        {1'000'000, 15},
    };
    for (const Step& s : steps) {
        sim::AdvanceClockNs(s.advance_ns);
        EXPECT_EQ(Position(), s.position);
    }
    // A pulse from the line itself starts the next run at once.
    vx::FireStartEdge(5);
    // All five conversions of this run have ended by 330 us, so 15 becomes 20.
    sim::AdvanceClockNs(400'000);
    EXPECT_EQ(Position(), 20);
    const auto got = ReadFrames();
    ASSERT_EQ(got.size(), 20u);
    // The signal is evaluated at the running frame number k, so the waits between pulses take up
    // no frames.
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], ExpectedCode(serial, 0, k, 12'500.0, 3.0, 8000, 8191)) << "frame " << k;
}

// Without a series the external start begins an endless stream, and a frame
// clock word lets the scenario's frame clock pace the frames.
TEST_F(WvoraxStream, ScenarioPulsesStartAndFrameClockPaces)
{
    sim::SetScenarioText("vorax_board 5 U72B 72001 sync=2 frame_clock=1000\n");
    vx::Reset();
    dll = LoadAPIDLL("vorax.dll");
    start_word = 132;
    // Without this word the frames would follow the 80 us delay; with it the 1000 Hz frame clock
    // of the scenario sets one frame per millisecond.
    frame_clock_word = 64;
    Start(5, 256, 4, {0});
    sim::AdvanceClockNs(1'999'000);
    EXPECT_EQ(Position(), 0);
    sim::AdvanceClockNs(10'001'000); // 10 ms after the pulse at 2 ms: one frame per millisecond
    EXPECT_EQ(Position(), 10);
}

TEST_F(WvoraxStream, SettingsAreRefusedWhileStreaming)
{
    Start(0, 64, 4, {0});
    // A valid block, so the running stream is what causes the refusal.
    BoardAdcParams block{};
    block.nch = 1;
    block.adc_rate_khz = 100;
    block.irq_step = 64;
    block.pages = 4;
    uint32_t size = 2'000'000;
    void* d = nullptr;
    void* s = nullptr;
    EXPECT_EQ(SetParametersStream(&ifc, &block, VORAX_BLOCK_KIND_STREAM, &size, &d, &s, 1), VORAX_ERR_BUSY);
}

TEST_F(Wvorax, RingIsCutToTheReservedBuffer)
{
    VoraxIfc ifc = Open(1);
    uint32_t size = 100'000;
    ASSERT_EQ(RequestBufferStream(&ifc, &size, 1), VORAX_OK);
    BoardAdcParams block{};
    block.nch = 2;
    block.adc_rate_khz = 50;
    // The reserved 100,000 samples hold three whole pages of 29,952 and not a fourth, so 533 pages
    // are cut to 3 and the ring is 89,856 words. The step itself is kept.
    block.irq_step = 29'952;
    block.pages = 533;
    uint32_t words = 2'000'000;
    void* d = nullptr;
    void* s = nullptr;
    ASSERT_EQ(SetParametersStream(&ifc, &block, VORAX_BLOCK_KIND_STREAM, &words, &d, &s, 1), VORAX_OK);
    EXPECT_EQ(block.irq_step, 29'952);
    EXPECT_EQ(block.pages, 3);
    EXPECT_EQ(words, 3u * 29'952);

    // The block handed over is logged as the driver sent it.
    const auto calls = vx::Calls();
    // Searches from the end to get the latest call. The log shows 533 pages although the caller's
    // block now says 3, so it holds the block as it was before the correction.
    const auto it = std::find_if(calls.rbegin(), calls.rend(), [](auto& c) { return c.name == "SetParametersStream"; });
    ASSERT_NE(it, calls.rend());
    EXPECT_EQ(it->slot, 1);
    EXPECT_EQ(it->block().pages, 533);
    EXPECT_EQ(it->block().nch, 2);
}

TEST_F(Wvorax, OutputsAreRecordedAndInputsLoopBack)
{
    VoraxIfc u70 = Open(0);
    BoardIoRequest r{};
    r.command = VORAX_IO_DAC_OUT;
    r.data[0] = 1024;
    // On a U70 the mode selects the DAC output, 0 or 1; an output 2 does not exist.
    r.mode = 1;
    EXPECT_EQ(IoAsync(&u70, &r), VORAX_OK);
    EXPECT_EQ(vx::DacCode(0, 1), 1024);
    r.mode = 2;
    EXPECT_EQ(IoAsync(&u70, &r), VORAX_ERR_UNSUPPORTED);

    // Outputs drive the lines only once switched on.
    BoardIoRequest out{};
    out.command = VORAX_IO_TTL_OUT;
    out.data[0] = 0x1A5A5;
    EXPECT_EQ(IoAsync(&u70, &out), VORAX_OK);
    BoardIoRequest in{};
    in.command = VORAX_IO_TTL_IN;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    in.data[0] = 1;
    EXPECT_EQ(IoAsync(&u70, &in), VORAX_OK);
    EXPECT_EQ(in.data[0], 0);
    BoardIoRequest on{};
    on.command = VORAX_IO_TTL_ENABLE;
    on.mode = 1;
    EXPECT_EQ(IoAsync(&u70, &on), VORAX_OK);
    EXPECT_EQ(IoAsync(&u70, &in), VORAX_OK);
    // The value written before the enable was kept and appears once the lines are on, cut to 16
    // bits.
    EXPECT_EQ(in.data[0], 0xA5A5);

    VoraxIfc p21 = Open(4);
    BoardIoRequest dac{};
    dac.command = VORAX_IO_DAC_OUT;
    // A P21 takes both outputs in one request, and a flag marks those to set. Output 0 has no flag
    // and stays at 0.
    dac.data[1] = -409;
    dac.flags[1] = 1;
    EXPECT_EQ(IoAsync(&p21, &dac), VORAX_OK);
    EXPECT_EQ(vx::DacCode(4, 1), -409);
    EXPECT_EQ(vx::DacCode(4, 0), 0);

    VoraxIfc p31 = Open(3);
    uint16_t word = 0x12F0;
    EXPECT_EQ(outword(&p31, VORAX_ISA_DIGITAL_PORT, &word, 2, 0), VORAX_OK);
    // Cleared first, so the value read back must come from the port.
    word = 0;
    EXPECT_EQ(inword(&p31, VORAX_ISA_DIGITAL_PORT, &word, 2, 0), VORAX_OK);
    EXPECT_EQ(word, 0x12F0);
    EXPECT_EQ(inword(&u70, VORAX_ISA_DIGITAL_PORT, &word, 2, 0), VORAX_ERR_UNSUPPORTED);
    // The request is used again with the P21 values still in entry 1; the P31 takes entry 0.
    dac.mode = 1; // a single output whatever the mode word says
    dac.data[0] = 2047;
    EXPECT_EQ(IoAsync(&p31, &dac), VORAX_OK);
    EXPECT_EQ(vx::DacCode(3, 0), 2047);

    const auto calls = vx::Calls();
    const auto it = std::find_if(calls.rbegin(), calls.rend(), [](auto& c) { return c.name == "IoAsync"; });
    ASSERT_NE(it, calls.rend());
    EXPECT_EQ(it->io().command, VORAX_IO_DAC_OUT);
    EXPECT_EQ(it->io().data[0], 2047);
}

TEST_F(Wvorax, InjectedFaultsFailTheirCalls)
{
    int32_t err = 0;
    vx::SetFault(1, vx::Fault::CreateInstance, true);
    EXPECT_EQ(CallCreateInstance(&dll, 1, &err), nullptr);
    vx::SetFault(1, vx::Fault::CreateInstance, false);

    vx::SetFault(1, vx::Fault::Open, true);
    VoraxIfc ifc = CallCreateInstance(&dll, 1, &err);
    EXPECT_EQ(OpenVDevice(&ifc), -1);
    vx::SetFault(1, vx::Fault::Open, false);
    // The failed open did not spoil the instance: the same pointer opens once the fault is
    // cleared.
    ASSERT_EQ(OpenVDevice(&ifc), 0);

    struct Case {
        vx::Fault fault;
        int (*call)(VoraxIfc*);
    } cases[] = {
        {vx::Fault::SlotParam, [](VoraxIfc* i) { SlotParams p{}; return GetSlotParam(i, &p); }},
        {vx::Fault::Descriptor, [](VoraxIfc* i) { BoardDescriptor d{}; return ReadPlataDescr(i, &d); }},
        {vx::Fault::Test, [](VoraxIfc* i) { return PlataTest(i); }},
        {vx::Fault::Io, [](VoraxIfc* i) { BoardIoRequest r{}; r.command = VORAX_IO_TTL_IN; return IoAsync(i, &r); }},
    };
    // Each call has to succeed before its fault is set, so the failure after it comes from the
    // fault. Clearing it keeps the rows independent of each other.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(&ifc), VORAX_OK);
        vx::SetFault(1, c.fault, true);
        EXPECT_EQ(c.call(&ifc), VORAX_ERR_DEVICE);
        vx::SetFault(1, c.fault, false);
    }

    uint32_t size = 1000;
    ASSERT_EQ(RequestBufferStream(&ifc, &size, 1), VORAX_OK);
    BoardAdcParams block{};
    block.nch = 1;
    block.adc_rate_khz = 50;
    block.irq_step = 64;
    block.pages = 4;
    void* d = nullptr;
    void* s = nullptr;
    vx::SetFault(1, vx::Fault::SetParams, true);
    EXPECT_EQ(SetParametersStream(&ifc, &block, VORAX_BLOCK_KIND_STREAM, &size, &d, &s, 1), VORAX_ERR_DEVICE);
    vx::SetFault(1, vx::Fault::SetParams, false);
    // The failed set-up must leave no usable stream behind, so the start reports a missing buffer
    // rather than running.
    EXPECT_EQ(StartVDevice(&ifc), VORAX_ERR_BUFFER); // not set up
    ASSERT_EQ(SetParametersStream(&ifc, &block, VORAX_BLOCK_KIND_STREAM, &size, &d, &s, 1), VORAX_OK);
    vx::SetFault(1, vx::Fault::Start, true);
    EXPECT_EQ(StartVDevice(&ifc), VORAX_ERR_DEVICE);
    // A start that fails must not leave the board marked as streaming.
    EXPECT_FALSE(vx::IsStreaming(1));
}

} // namespace
