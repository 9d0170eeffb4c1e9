// The board family against the simulated board driver library: discovery,
// opening by model, buffer geometry, the parameter block of a run, reads
// from the driver ring, the one-shot read, rate tests, outputs and the
// hardware series.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "board/sim_codes.h"
#include "board/wvorax_sim_control.h"
#include "shared/main_state.h"
#include "driver_fixture.h"
#include "drivers/vorax.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "tests/support/board_driver.h"

namespace {

namespace vx = sim::vorax;

constexpr const char* kBoards = "vorax_board 0 U70 7012345678901\n"
                                "vorax_board 1 U71M 71002\n"
                                "vorax_board 2 P12 123 type=14 dsp=2185\n"
                                "vorax_board 3 P31 - base=2A0\n"
                                "vorax_board 4 P21 21007 rev=5\n"
                                "vorax_board 5 U72B 72001\n"
                                "vorax_board 6 U73 73005\n"
                                "vorax_board 7 P33 - base=300\n"
                                "vorax_board 8 P12 2007\n";

// Slots of the boards above.
constexpr int kU70 = 0, kU71M = 1, kP12 = 2, kP31 = 3, kP21 = 4, kU72B = 5, kU73 = 6, kP33 = 7, kP12Fast = 8;

// The simulated boards' clock when it follows the program's: the next
// reading moves the program's clock on by `g_hold_ns` first, as a call the
// library answers only after a busy machine held it.
std::atomic<std::uint64_t> g_hold_ns{0};
std::uint64_t ProgramClockWithAHeldCall()
{
    util::AdvanceManualClock(g_hold_ns.exchange(0));
    return util::MonotonicNs();
}

class Vorax : public DriverTest {
protected:
    std::string Scenario() const override { return kBoards; }

    void SetUp() override
    {
        DriverTest::SetUp();
        board_driver_.emplace();
        GlobalHardwareInitDisable = 0;
        StopEvent = 0;
    }

    void TearDown() override
    {
        DriverTest::TearDown();
        board_driver_.reset();
    }

    // Switches on `channels` at `range`, single-ended, and sets the rate.
    static void Configure(int row, const std::vector<int>& channels, int range, double rate_khz, double delay_ms)
    {
        DeviceTreeStr& d = DevicesTree[row];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c : channels) {
            d.chan_on[c] = 1;
            d.range[c] = static_cast<std::uint8_t>(range);
        }
        d.single_ended = 1;
        d.adc_rate = rate_khz;
        d.kadr_delay = delay_ms;
        CheckDeviceTreeVars();
        // A frame: nch - 1 conversions, then the delay.
        d.kadr_period = (channels.size() - 1) * 1000.0 / rate_khz + 1000.0 * delay_ms;
    }

    // The program's clock, which the driver's watch on a ring reads, and the
    // simulated boards' move on together.
    static void Elapse(std::uint64_t ns)
    {
        sim::AdvanceClockNs(ns);
        util::AdvanceManualClock(ns);
    }

    static void PrepareAndStart(int row)
    {
        VoraxPrepareVars(row);
        VoraxPrepareProc(row, 1);
        VoraxAdcThread(0, nullptr, DataAdcTempN, row);
        ASSERT_EQ(VoraxStart(row), 0);
    }

    // The last call of `name` for the board in `slot`.
    static vx::Call LastCall(const char* name, int slot)
    {
        vx::Call found;
        for (const auto& c : vx::Calls())
            if (c.name == name && c.slot == slot) found = c;
        return found;
    }

    // The code the simulated converter gives for the board's channel.
    static std::int16_t Expected(const char* serial, int channel, std::uint64_t frame, double frame_hz,
                                 double range_volts, double code_fs)
    {
        const double v = sim::SignalValue(sim::SerialNumberOf(serial), channel, frame, frame_hz);
        const int bits = static_cast<int>(std::ceil(std::log2(code_fs)));
        const std::int32_t hi = (1 << bits) - 1;
        return static_cast<std::int16_t>(sim::ConverterCode(v, range_volts, code_fs, -hi - 1, hi));
    }

    // The fast P12 (revision 0: a ring of 1024 x 32 samples) on four
    // channels, 200 000 samples a second: a quarter of its ring is made in
    // kQuarterRingNs.
    static constexpr int kFastChannels[] = {0, 1, 5, 7};
    static constexpr std::uint64_t kQuarterRingNs = 1024 * 32 / 4 * 5'000;
    int OpenTheFastP12()
    {
        DiscoverAndOpen();
        const int row = RowOf("2007");
        Configure(row, {std::begin(kFastChannels), std::end(kFastChannels)}, 1, 200, 0.005);
        return row;
    }
    // Asserts that `samples` are the fast P12's, sample for sample, from its
    // sample `first` on.
    static void ExpectTheFastP12sSamples(std::span<const std::int16_t> samples, std::size_t first)
    {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t k = first + i;
            ASSERT_EQ(samples[i], Expected("2007", kFastChannels[k % 4], k / 4, 50'000, 5.0 / 4, 8000)) << "sample " << i;
        }
    }

    std::optional<testing_support::BoardDriver> board_driver_;
};

TEST_F(Vorax, SearchFindsEveryModelWithItsCatalogueRowAndSerialAndOpensIt)
{
    DiscoverAndOpen();
    struct Case {
        const char* serial;
        int type_index;
        const char* name;
    };
    const Case cases[] = {
        {"701234567", 1, "U70"},  // cut to 9 characters
        {"71002", 22, "U71M"},    // revision letter B
        {"123", 5, "P12"},        // board type 14, told by the descriptor
        {"2A0", 24, "P31"},       // base address in hexadecimal
        {"21007", 7, "P21"},
        {"72001", 10, "U72B"},
        {"73005", 9, "U73"},
        {"300", 26, "P33"},       // its board type is no crate type
        {"2007", 5, "P12"},
    };
    for (const auto& c : cases) {
        const int row = RowOf(c.serial);
        ASSERT_GE(row, 0) << c.serial;
        EXPECT_EQ(DevicesTree[row].type_index, c.type_index) << c.serial;
        EXPECT_STREQ(CatalogueOf(DevicesTree[row]).full_name, c.name);
        EXPECT_EQ(DevicesTree[row].opened, 1) << c.serial;
    }
    EXPECT_EQ(DevicesTree[RowOf("71002")].slot, kU71M);
    EXPECT_EQ(DevicesTree[RowOf("21007")].revision, 5);
    EXPECT_EQ(DevicesTree[RowOf("123")].revision, 2);  // signal processor "2185"
    EXPECT_EQ(DevicesTree[RowOf("2007")].revision, 0); // "2184"

    // Factory coefficients of the module being opened; the P1x keep words.
    const DeviceTreeStr& u71m = DevicesTree[RowOf("71002")];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u71m.factory_offset[i], vx::FactoryOffset(kU71M, i));
        EXPECT_EQ(u71m.factory_scale[i], vx::FactoryScale(kU71M, i));
    }
    const DeviceTreeStr& u72b = DevicesTree[RowOf("72001")];
    EXPECT_EQ(u72b.factory_scale[11], vx::FactoryScale(kU72B, 11));
    EXPECT_EQ(DevicesTree[RowOf("123")].factory_offset[3], 123 % 97 + 3);
}

TEST_F(Vorax, ProbeAnswersByLibrarySlotAndModel)
{
    std::int32_t type_index = -1;
    char name[64] = {};
    char serial[16] = {};
    EXPECT_EQ(GetVoraxBoardName(9, &type_index, name, serial), 1); // empty slot
    vx::SetFault(kU70, vx::Fault::Open, true);
    EXPECT_EQ(GetVoraxBoardName(kU70, &type_index, name, serial), 2);
    vx::SetFault(kU70, vx::Fault::Open, false);
    EXPECT_FALSE(vx::IsOpen(kU70)); // closed again after the probe
    CloseVoraxDll();
    EXPECT_EQ(GetVoraxBoardName(kU70, &type_index, name, serial), 1);

    // The P34 is known but cannot be opened, so the search leaves it out.
    sim::SetScenarioText("vorax_board 0 P34 - base=340\n");
    vx::Reset();
    OpenVoraxDll();
    EXPECT_EQ(GetVoraxBoardName(0, &type_index, name, serial), 2);
}

TEST_F(Vorax, OpeningFailuresCloseTheBoardAndAnswerByModel)
{
    DiscoverAndOpen();
    struct Case {
        int slot;
        const char* serial;
        vx::Fault fault;
        int result;
    };
    const Case cases[] = {
        {kU71M, "71002", vx::Fault::Descriptor, 1},
        {kP12, "123", vx::Fault::Test, 1},
        {kP31, "2A0", vx::Fault::Test, 2}, // the ISA boards tell a failing board apart
        {kP33, "300", vx::Fault::Bios, 2},
    };
    for (const auto& c : cases) {
        const int row = RowOf(c.serial);
        CloseModule(row);
        vx::SetFault(c.slot, c.fault, true);
        EXPECT_EQ(DeviceOpen(row), c.result) << c.serial;
        EXPECT_FALSE(vx::IsOpen(c.slot)) << c.serial;
        vx::SetFault(c.slot, c.fault, false);
        EXPECT_EQ(DeviceOpen(row), 0) << c.serial;
    }
    // A refused stream buffer is 1 for the ISA boards too.
    const int p31 = RowOf("2A0");
    CloseModule(p31);
    vx::SetBufferLimit(kP31, 1000);
    EXPECT_EQ(DeviceOpen(p31), 1);
}

TEST_F(Vorax, U72BufferHalvesDownToOneAndAQuarterMillionWords)
{
    DiscoverAndOpen();
    const int row = RowOf("72001");
    const std::uint32_t limits[] = {1'250'000, 1'249'999};
    for (std::uint32_t limit : limits) {
        CloseModule(row);
        vx::SetBufferLimit(kU72B, limit);
        vx::ClearCalls();
        const int rc = DeviceOpen(row);
        std::vector<std::string> asked;
        for (const auto& c : vx::Calls())
            if (c.name == "RequestBufferStream") asked.push_back(c.args);
        ASSERT_EQ(asked.size(), 6u);
        EXPECT_EQ(asked.front(), "size=40000000 flag=1");
        EXPECT_EQ(asked.back(), "size=1250000 flag=1");
        EXPECT_EQ(rc, limit == 1'250'000 ? 0 : 1);
    }
}

TEST_F(Vorax, SlotsOfOtherOpenBoardsAreNotProbed)
{
    DiscoverAndOpen();
    const int u72b = RowOf("72001");
    CloseModule(u72b);
    vx::ClearCalls();
    ASSERT_EQ(DeviceOpen(u72b), 0);
    EXPECT_EQ(DevicesTree[u72b].slot, kU72B);
    for (const auto& c : vx::Calls())
        EXPECT_TRUE(c.name != "CallCreateInstance" || c.slot == kU72B) << c.args;
    // The ISA board in slot 3 stayed open through it.
    EXPECT_TRUE(vx::IsOpen(kP31));
}

TEST(VoraxGeometry, StepPagesAndFifoByModelRateAndBufferTime)
{
    struct Case {
        int type_index;
        int nch;
        double kadr_period_us;
        std::int32_t buffer_ms;
        int revision;
        std::uint32_t step;
        std::uint16_t pages;
        std::int32_t buffer_ms_after;
    };
    const Case cases[] = {
        {1, 3, 100, 1000, 0, 29'952, 533, 1000},       // U70
        {9, 1, 60'000, 1000, 0, 64, 16'960, 1000},     // U73: low 16 bits of the page count
        {9, 1, 60'000, 5000, 0, 64, 41'248, 2000},     // buffer time clamped and stored
        {1, 3, 100, 10, 0, 576, 26'666, 20},
        {8, 4, 0.4, 1000, 0, 999'936, 16, 1000},       // U72: only the 1 000 000 cap
        {8, 1, 1000, 20, 0, 256, 13'568, 20},          // U72: at least 50 ms of frames
        {3, 4, 39.9, 1000, 1, 1024, 256, 1000},        // P13 above 100 000 samples/s
        {3, 4, 40, 1000, 1, 3072, 32, 1000},           // P13 at 100 000: its FIFO
        {4, 1, 100, 1000, 2, 7168, 32, 1000},          // P11
        {2, 8, 0.1, 1000, 0, 131'072, 122, 1000},      // U71: the small-module cap
    };
    for (const auto& c : cases) {
        DevicesTree[0] = DeviceTreeStr{};
        DevicesTree[0].type_index = c.type_index;
        DevicesTree[0].nch = c.nch;
        DevicesTree[0].kadr_period = c.kadr_period_us;
        DevicesTree[0].revision = c.revision;
        VoraxBufferSizeMs = c.buffer_ms;
        CalcPagesAndStep(0);
        EXPECT_EQ(VoraxState.IrqStepArray[0], c.step) << c.type_index << " " << c.kadr_period_us;
        EXPECT_EQ(VoraxState.FIFOArray[0], c.step);
        EXPECT_EQ(VoraxState.pagesArray[0], c.pages) << c.type_index << " " << c.kadr_period_us;
        EXPECT_EQ(VoraxState.IrqStep, c.step);
        EXPECT_EQ(VoraxBufferSizeMs, c.buffer_ms_after);
    }
    // The P21 and the ISA boards keep the page count of the last calculation.
    DevicesTree[0].type_index = 7;
    CalcPagesAndStep(0);
    EXPECT_EQ(VoraxState.IrqStepArray[0], 1024u);
    EXPECT_EQ(VoraxState.pagesArray[0], 122);
    DevicesTree[0] = DeviceTreeStr{};
    VoraxBufferSizeMs = 1000;
}

TEST_F(Vorax, RunBlockCarriesChannelsSynchronisationAndModelWords)
{
    DiscoverAndOpen();
    // ISA board: channel 20 is 4 | gain | 0x8000; sync channel the same way.
    const int p31 = RowOf("2A0");
    Configure(p31, {1, 20}, 1, 100, 0.1);
    DevicesTree[p31].sync_channel = 18;
    DevicesTree[p31].sync_range = 2;
    VoraxPrepareVars(p31);
    VoraxPrepareProc(p31, 1);
    BoardAdcParams b = LastCall("FillDAQparameters", kP31).block();
    EXPECT_EQ(b.nch, 2);
    EXPECT_EQ(b.chan[0], 1 | 256);
    EXPECT_EQ(b.chan[1], 4 | 256 | 0x8000);
    EXPECT_EQ(b.sync_channel, 2 | 512 | 0x8000);
    EXPECT_EQ(b.irq_step, 1024);
    EXPECT_EQ(LastCall("FillDAQparameters", kP31).args, "kind=2");
    EXPECT_EQ(DevicesTreeOption[p31].max_block_bytes,
              VoraxState.IrqStepArray[p31] * VoraxState.pagesArray[p31]);

    // Analog synchronisation with its level flag and threshold code.
    const int u70 = RowOf("701234567");
    Configure(u70, {0, 3}, 2, 100, 0.01);
    DeviceTreeStr& d = DevicesTree[u70];
    d.sync_mode = 3;
    d.sync_analog_mode = 0;
    d.sync_level_mode = 0;
    d.sync_channel = 3;
    d.sync_range = 1;
    d.sync_threshold = 1.25; // 8000 x 1.25 / (10 / 4)
    d.single_ended = 0;
    d.correction_on = 1;
    VoraxPrepareVars(u70);
    VoraxPrepareProc(u70, 1);
    b = LastCall("FillDAQparameters", kU70).block();
    EXPECT_EQ(b.sync_start, 3);
    EXPECT_EQ(b.sync_kind, 0);
    EXPECT_EQ(b.sync_direction, 1);
    EXPECT_EQ(b.sync_channel, 3 | 64);
    EXPECT_EQ(b.sync_threshold, 4000);
    EXPECT_EQ(b.chan[0], 0 | 128);
    EXPECT_EQ(b.chan[1], 3 | 128);
    EXPECT_EQ(b.irq_enable, 1);
    EXPECT_TRUE(vx::CorrectionEnabled(kU70));

    // P21: its own gain coding, no interrupt word, start by its table.
    const int p21 = RowOf("21007");
    Configure(p21, {2}, 5, 100, 0.01);
    DevicesTree[p21].sync_mode = 1;
    VoraxPrepareVars(p21);
    VoraxPrepareProc(p21, 1);
    b = LastCall("FillDAQparameters", kP21).block();
    EXPECT_EQ(b.chan[0], 2 | (5 << 6) | 0x20);
    EXPECT_EQ(b.sync_start, 2);
    EXPECT_EQ(b.irq_enable, 0);
}

TEST_F(Vorax, U72BBlockAndTheStartWordOfLaterRuns)
{
    DiscoverAndOpen();
    const int u72b = RowOf("72001");
    Configure(u72b, {0, 2}, 1, 100, 0.01);
    DeviceTreeStr& d = DevicesTree[u72b];
    d.start_sync = 3;
    d.kadr_sync = 2;
    d.sync_analog_mode = 2;
    d.sync_channel = 1;
    d.sync_threshold = 1.5;
    d.family_mode[0] = 77;
    d.kadrs_to_input = 0x1'0000'0005ull;
    DevicesTreeOption[u72b].series_on = 1;
    VoraxPrepareVars(u72b);
    VoraxPrepareProc(u72b, 1);
    const vx::Call call = LastCall("FillDAQparameters", kU72B);
    EXPECT_EQ(call.args, "kind=3");
    const BoardAdcParams b = call.block();
    EXPECT_EQ(b.sync_start, 140);
    EXPECT_EQ(b.sync_channel, 66);
    EXPECT_EQ(b.chan[0], 0);
    EXPECT_EQ(b.chan[1], 2);
    EXPECT_EQ(b.sync_threshold, 1024 | 8 | 4096 | 32768);
    EXPECT_EQ(b.sync_kind, 132 | 1);
    EXPECT_EQ(b.sync_direction, 4096);
    EXPECT_EQ(b.start_delay, 77);
    EXPECT_EQ(b.series_kadrs, 5); // the low 32 bits

    // Later runs that are not synchronised again.
    struct Case {
        const char* serial;
        int slot;
        std::int32_t start_word;
    };
    const Case cases[] = {{"72001", kU72B, 1}, {"123", kP12, 3}, {"701234567", kU70, 0}};
    for (const auto& c : cases) {
        const int row = RowOf(c.serial);
        DevicesTree[row].sync_mode = 2;
        Configure(row, {0}, 0, 100, 0.01);
        VoraxPrepareVars(row);
        VoraxPrepareProc(row, 0);
        EXPECT_EQ(LastCall("FillDAQparameters", c.slot).block().sync_start, c.start_word) << c.serial;
    }
}

TEST_F(Vorax, ReadsWholeFramesOfExactCodesAcrossTheRingEnd)
{
    // Its ring is passed many times.
    const int row = OpenTheFastP12();
    PrepareAndStart(row);
    ASSERT_EQ(VoraxState.ring_half[row], 1024u * 32 / 2);
    std::vector<std::int16_t> block(3001);
    std::vector<std::int16_t> all;
    for (int pass = 0; pass < 60; ++pass) {
        AdvanceMs(10);
        for (int n; (n = VoraxAdcThread(1, block.data(), 3001, row)) > 0;) {
            EXPECT_EQ(n % 4, 0);
            all.insert(all.end(), block.begin(), block.begin() + n);
        }
    }
    ASSERT_GT(all.size(), 3u * 32768);
    EXPECT_EQ(vx::Overruns(kP12Fast), 0u);
    ExpectTheFastP12sSamples(all, 0);
    EXPECT_EQ(VoraxStop(row), 0);
}

// A board on its own clock converts from its start: a first read that comes
// more than its ring later (a busy machine holding the reader back from the
// start) finds the ring overwritten and says so, rather than read the
// position as a little new; just under a ring later it reads it all.
TEST_F(Vorax, AFirstReadOverARingAfterTheStartFindsTheRingOverwritten)
{
    const int row = OpenTheFastP12();
    constexpr double kRing = 1024.0 * 32;        // P12 with revision 0
    for (const double rings : {0.9, 1.1}) {
        SCOPED_TRACE(rings);
        PrepareAndStart(row);
        const auto ns = static_cast<std::uint64_t>(rings * kRing / 200'000.0 * 1e9);
        sim::AdvanceClockNs(ns);
        util::AdvanceManualClock(ns);
        std::vector<std::int16_t> block(40'000);
        const int n = VoraxAdcThread(1, block.data(), 40'000, row);
        EXPECT_EQ(VoraxRingOverran(row), rings > 1.0);
        if (rings < 1.0) EXPECT_NEAR(n, rings * kRing, 4.0) << "every sample made so far";
        else EXPECT_EQ(n, 0) << "samples out of their time";
        EXPECT_EQ(VoraxStop(row), 0);
    }
}

// A ring overwritten while the board is not read is found by the time gone
// by alone, before the board is read again: the run can end at once,
// whatever else keeps the reader busy.
TEST_F(Vorax, ARingOverwrittenIsFoundBeforeTheBoardIsReadAgain)
{
    const int row = OpenTheFastP12();
    for (const std::uint64_t unread_ns : {3 * kQuarterRingNs, 5 * kQuarterRingNs}) {
        SCOPED_TRACE(unread_ns);
        PrepareAndStart(row);
        Elapse(kQuarterRingNs);
        std::vector<std::int16_t> block(40'000);
        ASSERT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 8192);
        Elapse(unread_ns);
        EXPECT_EQ(FamilyBufferOverflowed(row), unread_ns > 4 * kQuarterRingNs);
        EXPECT_EQ(VoraxStop(row), 0);
    }
}

// The board writes on while a busy machine holds its position call, and
// the samples are copied after the answer: a call held past the ring's time
// since the last read comes back to a ring the board overwrote, and its
// samples are not passed off as new ones; held less, every sample is read.
TEST_F(Vorax, APositionCallHeldPastTheRingsTimeFindsTheRingOverwritten)
{
    sim::FollowClock(&ProgramClockWithAHeldCall, &util::SleepMs);
    const int row = OpenTheFastP12();
    constexpr double kRing = 1024.0 * 32;        // P12 with revision 0
    std::vector<std::int16_t> block(40'000);
    for (const double rings : {0.9, 1.1}) {
        SCOPED_TRACE(rings);
        util::AdvanceManualClock(1'000'000);
        PrepareAndStart(row);
        util::AdvanceManualClock(1'000'000);
        ASSERT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 200) << "what the first millisecond made";
        const std::uint64_t overruns = vx::Overruns(kP12Fast);
        g_hold_ns = static_cast<std::uint64_t>(rings * kRing / 200'000.0 * 1e9);
        const int n = VoraxAdcThread(1, block.data(), 40'000, row);
        const bool overwritten = vx::Overruns(kP12Fast) > overruns;
        EXPECT_EQ(overwritten, rings > 1.0);
        EXPECT_EQ(VoraxRingOverran(row), overwritten);
        if (overwritten) EXPECT_EQ(n, 0) << "samples out of their time";
        else EXPECT_NEAR(n, rings * kRing, 4.0) << "every sample made while the call was held";
        EXPECT_EQ(VoraxStop(row), 0);
    }
    sim::UseManualClock(true);
}

// A board whose position call the driver refuses is a failing device, as a
// crate module whose receives fail: however long its ring goes unread
// meanwhile, it is not told as an overflow, nor its end taken. Once the
// call answers again within the ring's time, the backlog is read.
TEST_F(Vorax, ABoardWhosePositionCallFailsIsAFailingDeviceNotAnOverflow)
{
    const int row = OpenTheFastP12();
    std::vector<std::int16_t> block(40'000);
    Elapse(1'000'000);
    PrepareAndStart(row);
    Elapse(kQuarterRingNs);
    ASSERT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 8192);
    EXPECT_FALSE(FamilyReceiveFailing(row));

    // Refused for a quarter of the ring's time: the backlog is read after.
    vx::SetFault(kP12Fast, vx::Fault::Position, true);
    Elapse(kQuarterRingNs);
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 0);
    EXPECT_TRUE(FamilyReceiveFailing(row));
    vx::SetFault(kP12Fast, vx::Fault::Position, false);
    Elapse(kQuarterRingNs);
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 2 * 8192);
    EXPECT_FALSE(FamilyReceiveFailing(row));

    // Refused for two rings' time, and at the end of the input.
    vx::SetFault(kP12Fast, vx::Fault::Position, true);
    Elapse(8 * kQuarterRingNs);
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 0);
    EXPECT_FALSE(FamilyBufferOverflowed(row));
    EXPECT_FALSE(FamilyEndInput(row));
    EXPECT_TRUE(FamilyReceiveFailing(row));
    EXPECT_FALSE(FamilyBufferOverflowed(row));
    // Answering again, it finds its ring overwritten meanwhile: still the
    // failing board's loss.
    vx::SetFault(kP12Fast, vx::Fault::Position, false);
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 0);
    EXPECT_TRUE(FamilyReceiveFailing(row));
    EXPECT_FALSE(FamilyBufferOverflowed(row));
    EXPECT_EQ(VoraxStop(row), 0);
}

// A board that refuses its position call at the end of the input: its
// record ends where it last said it wrote. What it wrote up to there and
// was not yet read is read, sample for sample, unless the board has written
// a ring over it since; the board stays a failing device.
TEST_F(Vorax, ABoardRefusingItsPositionAtTheEndIsReadUpToItsLastAnswer)
{
    const int row = OpenTheFastP12();
    for (const std::uint64_t refused_ns : {kQuarterRingNs, 4 * kQuarterRingNs}) {
        SCOPED_TRACE(refused_ns);
        Elapse(1'000'000);
        PrepareAndStart(row);
        Elapse(kQuarterRingNs);
        std::vector<std::int16_t> block(40'000);
        ASSERT_EQ(VoraxAdcThread(1, block.data(), 1000, row), 1000) << "a block, the rest left in the ring";

        vx::SetFault(kP12Fast, vx::Fault::Position, true);
        Elapse(refused_ns);
        const bool readable = refused_ns < 3 * kQuarterRingNs;
        EXPECT_EQ(FamilyEndInput(row), readable);
        std::vector<std::int16_t> rest;
        if (readable)
            for (int n; (n = VoraxAdcThread(1, block.data(), 3000, row)) > 0;)
                rest.insert(rest.end(), block.begin(), block.begin() + n);
        vx::SetFault(kP12Fast, vx::Fault::Position, false);
        EXPECT_TRUE(FamilyReceiveFailing(row));
        EXPECT_FALSE(FamilyBufferOverflowed(row));
        if (readable) {
            ASSERT_EQ(rest.size(), 8192u - 1000u) << "every sample up to the last answer, and none after";
            ExpectTheFastP12sSamples(rest, 1000);
        }
        EXPECT_EQ(VoraxStop(row), 0);
    }
}

// A board whose end is taken loses nothing more once it is read up to that
// end, however long it writes on before it is stopped (another device's end
// call answering late). Not yet read up to it when it writes a ring over
// what is left, it has lost those samples: an overflow, and nothing
// written over is read as the record's.
TEST_F(Vorax, AfterItsEndABoardLosesOnlyWhatItsRingHeldUnread)
{
    const int row = OpenTheFastP12();
    Elapse(1'000'000);
    std::vector<std::int16_t> block(40'000);
    for (const bool read_to_end : {true, false}) {
        SCOPED_TRACE(read_to_end ? "read to its end" : "read in part");
        PrepareAndStart(row);
        Elapse(kQuarterRingNs);
        ASSERT_TRUE(FamilyEndInput(row));
        const std::size_t to_read = read_to_end ? 8192 : 3000;
        for (std::size_t read = 0; read < to_read;) {
            const int n = VoraxAdcThread(1, block.data(), 3000, row);
            ASSERT_GT(n, 0) << "read " << read << " of " << to_read;
            read += static_cast<std::size_t>(n);
        }
        Elapse(8 * kQuarterRingNs);
        EXPECT_EQ(VoraxAdcThread(1, block.data(), 3000, row), 0);
        EXPECT_EQ(FamilyBufferOverflowed(row), !read_to_end);
        EXPECT_EQ(VoraxStop(row), 0);
    }
}

// A board whose copy out of the ring the driver refuses is a failing
// device, not an overflow, and loses nothing it still holds: once the copy
// answers again, every sample is read in its order. Refused at the end of
// the input, it stays failing.
TEST_F(Vorax, ABoardWhoseCopyIsRefusedIsFailingAndKeepsItsSamples)
{
    const int row = OpenTheFastP12();
    std::vector<std::int16_t> block(40'000);
    Elapse(1'000'000);
    PrepareAndStart(row);
    Elapse(kQuarterRingNs);
    vx::SetFault(kP12Fast, vx::Fault::Copy, true);
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 0);
    EXPECT_TRUE(FamilyReceiveFailing(row));
    EXPECT_FALSE(FamilyBufferOverflowed(row));

    vx::SetFault(kP12Fast, vx::Fault::Copy, false);
    Elapse(kQuarterRingNs);
    const int n = VoraxAdcThread(1, block.data(), 40'000, row);
    ASSERT_EQ(n, 2 * 8192) << "what both quarters made";
    ExpectTheFastP12sSamples(std::span(block).first(static_cast<std::size_t>(n)), 0);
    EXPECT_FALSE(FamilyReceiveFailing(row));

    Elapse(kQuarterRingNs);
    vx::SetFault(kP12Fast, vx::Fault::Copy, true);
    EXPECT_TRUE(FamilyEndInput(row));
    EXPECT_EQ(VoraxAdcThread(1, block.data(), 40'000, row), 0);
    vx::SetFault(kP12Fast, vx::Fault::Copy, false);
    EXPECT_TRUE(FamilyReceiveFailing(row));
    EXPECT_FALSE(FamilyBufferOverflowed(row));
    EXPECT_EQ(VoraxStop(row), 0);
}

TEST_F(Vorax, ReadTakesOnlyWholeFramesAndKeepsTheRest)
{
    DiscoverAndOpen();
    const int row = RowOf("2007");
    Configure(row, {0, 1, 2, 3}, 0, 200, 0.005); // a conversion every 5 us
    PrepareAndStart(row);
    std::vector<std::int16_t> out(100);
    sim::AdvanceClockNs(50'000); // 10 conversions
    EXPECT_EQ(VoraxAdcThread(1, out.data(), 100, row), 8);
    EXPECT_EQ(VoraxAdcThread(1, out.data(), 100, row), 0);
    sim::AdvanceClockNs(10'000);
    EXPECT_EQ(VoraxAdcThread(1, out.data(), 100, row), 4);
    EXPECT_EQ(out[0], Expected("2007", 0, 2, 50'000, 5.0, 8000));
    sim::AdvanceClockNs(100'000);
    EXPECT_EQ(VoraxAdcThread(1, out.data(), 7, row), 4); // the word limit, whole frames
}

TEST_F(Vorax, P21KeepsTheLowHalfOfEachWord)
{
    DiscoverAndOpen();
    const int row = RowOf("21007");
    Configure(row, {3, 6}, 3, 100, 0.01); // 50 000 frames/s
    PrepareAndStart(row);
    std::vector<std::int16_t> out(1000);
    AdvanceMs(5);
    const int n = VoraxAdcThread(1, out.data(), 1000, row);
    ASSERT_EQ(n, 500);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], Expected("21007", i % 2 ? 6 : 3, i / 2, 50'000, 10.0 / 8, 8000)) << i;
}

// Two P21s, and a copy call of the first that is slow to answer: it has
// written its words when the test lets it answer.
class VoraxTwoP21 : public Vorax {
protected:
    std::string Scenario() const override { return "vorax_board 0 P21 21007 rev=5\nvorax_board 1 P21 21008 rev=5\n"; }

    void TearDown() override
    {
        vx::OnCopyWritten(nullptr);
        Vorax::TearDown();
    }

    static void HoldTheFirstP21sCopy(int slot)
    {
        if (slot != 0 || held_.exchange(true)) return;
        while (!let_go_.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    static inline std::atomic<bool> held_{false};
    static inline std::atomic<bool> let_go_{false};
};

// A P21's copy goes through a buffer of 32-bit words whose low halves are
// kept. A copy held on one thread (a read the input was taken away from)
// answers with its own words, whatever another thread copied from another
// P21 meanwhile.
TEST_F(VoraxTwoP21, ACopyHeldOnOneThreadKeepsItsWordsWhileAnotherP21IsCopied)
{
    DiscoverAndOpen();
    const int first = RowOf("21007");
    const int second = RowOf("21008");
    for (const int row : {first, second}) {
        Configure(row, {3, 6}, 3, 100, 0.01); // 50 000 frames/s
        PrepareAndStart(row);
    }
    AdvanceMs(5);
    held_ = false;
    let_go_ = false;
    vx::OnCopyWritten(HoldTheFirstP21sCopy);
    std::vector<std::int16_t> first_out(1000);
    std::vector<std::int16_t> second_out(1000);
    int first_n = 0;
    std::thread held_read([&] { first_n = VoraxAdcThread(1, first_out.data(), 1000, first); });
    while (!held_.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const int second_n = VoraxAdcThread(1, second_out.data(), 1000, second);
    let_go_ = true;
    held_read.join();
    ASSERT_EQ(first_n, 500);
    ASSERT_EQ(second_n, 500);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(first_out[i], Expected("21007", i % 2 ? 6 : 3, i / 2, 50'000, 10.0 / 8, 8000)) << i;
        ASSERT_EQ(second_out[i], Expected("21008", i % 2 ? 6 : 3, i / 2, 50'000, 10.0 / 8, 8000)) << i;
    }
}

TEST_F(Vorax, HardwareSeriesKeepsTheBoardStreamingAndTheReadPosition)
{
    DiscoverAndOpen();
    const int row = RowOf("2007");
    Configure(row, {0, 1}, 0, 200, 0.005);
    PrepareAndStart(row);
    std::vector<std::int16_t> out(1000);
    sim::AdvanceClockNs(50'000);
    ASSERT_EQ(VoraxAdcThread(1, out.data(), 1000, row), 10);
    GlobalHardwareInitDisable = 1;
    vx::ClearCalls();
    VoraxPrepareVars(row);
    VoraxPrepareProc(row, 0);
    VoraxAdcThread(0, nullptr, DataAdcTempN, row);
    EXPECT_TRUE(vx::Calls().empty());
    sim::AdvanceClockNs(20'000);
    ASSERT_EQ(VoraxAdcThread(1, out.data(), 1000, row), 4);
    EXPECT_EQ(out[0], Expected("2007", 0, 5, 100'000, 5.0, 8000)); // continues at frame 5
    GlobalHardwareInitDisable = 0;
}

TEST_F(Vorax, OneShotReadFillsTheBufferAsARingOfCodes)
{
    DiscoverAndOpen();
    const int row = RowOf("2007");
    Configure(row, {2, 4}, 0, 200, 0.005); // 100 000 frames/s
    DevicesTree[row].sync_mode = 1;        // ignored by the one-shot read
    std::vector<std::int16_t> buffer(1024 * 32);
    DataType = FormatDouble;
    ASSERT_EQ(Vorax_InitGetAdcKadrs(100, buffer.data(), row), 0);
    EXPECT_EQ(DataType, FormatInt16);
    EXPECT_EQ(LastCall("FillDAQparameters", kP12Fast).block().sync_start, 3);
    ASSERT_EQ(VoraxStart(row), 0);
    int total = 0;
    for (int pass = 0; pass < 12; ++pass) {
        AdvanceMs(30); // 6000 samples a pass: the ring of 32 768 wraps
        total += VoraxSimpleThread(1);
    }
    EXPECT_EQ(total, 12 * 6000);
    // The buffer holds the newest samples at their ring positions.
    for (int k = total - 30000; k < total; ++k) {
        const int c = k % 2 ? 4 : 2;
        ASSERT_EQ(buffer[k % 32768], Expected("2007", c, k / 2, 100'000, 5.0, 8000)) << k;
    }
    StopEvent = 1;
    AdvanceMs(1);
    EXPECT_EQ(VoraxSimpleThread(1), 0);
    StopEvent = 0;
    VoraxStop(row);
}

TEST_F(Vorax, RateTestReturnsWhatTheDriverMakes)
{
    DiscoverAndOpen();
    const int u70 = RowOf("701234567");
    Configure(u70, {0, 1}, 0, 333, 0.1);
    double rate = 0, delay = 0;
    ASSERT_EQ(TestAndCorrectU70Rate(&rate, &delay, u70), 0);
    EXPECT_DOUBLE_EQ(rate, 16'000.0 / 48); // whole ticks of the converter clock
    EXPECT_NEAR(delay, 0.1, 1e-12);
    ASSERT_EQ(VoraxTestRate(u70), 0);
    EXPECT_DOUBLE_EQ(DevicesTree[u70].adc_rate, 16'000.0 / 48);

    vx::SetFault(kU70, vx::Fault::FillParams, true);
    DevicesTree[u70].adc_rate = 333;
    EXPECT_EQ(TestAndCorrectU70Rate(&rate, &delay, u70), 1);
    VoraxTestRate(u70);
    EXPECT_EQ(DevicesTree[u70].adc_rate, 333); // refused: the row keeps its values

    // A P13-style start word and the ISA board's uncut channel number.
    const int p12 = RowOf("123");
    Configure(p12, {0}, 0, 100, 0.01);
    DevicesTree[p12].sync_mode = 0;
    ASSERT_EQ(TestAndCorrectU70Rate(&rate, &delay, p12), 0);
    EXPECT_EQ(LastCall("FillDAQparameters", kP12).block().sync_start, 3);
    const int p31 = RowOf("2A0");
    Configure(p31, {20}, 2, 100, 0.1);
    ASSERT_EQ(TestAndCorrectP31Rate(&rate, &delay, p31), 0);
    EXPECT_EQ(LastCall("FillDAQparameters", kP31).block().chan[0], 20 | 512 | 0x8000);
}

TEST_F(Vorax, DacAndDigitalLinesByModel)
{
    DiscoverAndOpen();
    const int u70 = RowOf("701234567");
    const int p31 = RowOf("2A0");
    const int p21 = RowOf("21007");

    EXPECT_EQ(U70_SetDac(1, 1234, u70), 0);
    EXPECT_EQ(vx::DacCode(kU70, 1), 1234);
    EXPECT_EQ(U70_FonSetDac(0, -55, u70), 0);
    EXPECT_EQ(vx::DacCode(kU70, 0), -55);
    EXPECT_EQ(U70_SetDac(0, 700, p31), 0);
    EXPECT_EQ(vx::DacCode(kP31, 0), 700);
    EXPECT_EQ(U70_FonSetDac(0, 701, p31), 0);
    EXPECT_EQ(vx::DacCode(kP31, 0), 701);

    // The P21 writes only the output asked for, and waits for it to settle.
    const std::uint64_t before = util::MonotonicNs();
    EXPECT_EQ(U70_SetDac(0, 300, p21), 0);
    EXPECT_EQ(U70_SetDac(1, 400, u70), 0);
    EXPECT_EQ(U70_SetDac(1, 500, p21), 0);
    EXPECT_EQ(vx::DacCode(kP21, 0), 300);
    EXPECT_EQ(vx::DacCode(kP21, 1), 500);
    EXPECT_EQ(util::MonotonicNs() - before, 20'000'000u);

    // A failed switch-on of the P31's DAC writes nothing.
    vx::SetFault(kP31, vx::Fault::Io, true);
    EXPECT_EQ(U70_SetDac(0, 999, p31), 1);
    EXPECT_EQ(vx::DacCode(kP31, 0), 701);
    vx::SetFault(kP31, vx::Fault::Io, false);

    // Digital lines: the simulated inputs are wired to the outputs.
    struct Case {
        int row;
        int word;
        std::int32_t read_back;
    };
    const Case cases[] = {{u70, 0x1234, 0x1234}, {p31, 0x1234, 0x34}};
    for (const auto& c : cases) {
        AdcSetting.ttl_in = -1;
        EXPECT_EQ(U70_SetTtl(c.word, c.row), 0);
        EXPECT_EQ(U70_GetTtl(c.row), 0);
        EXPECT_EQ(AdcSetting.ttl_in, c.read_back);
    }
    vx::SetFault(kU70, vx::Fault::Io, true);
    EXPECT_EQ(U70_GetTtl(u70), 1);
    EXPECT_EQ(U70_SetTtl(1, u70), 1);
}

TEST(VoraxSeries, U72BRunsASeriesOnlyWhenSynchronisedAndAskedTo)
{
    struct Case {
        std::int32_t start_sync, analog_mode, sync_channel, hardware_sync, zapusk_mode;
        bool series;
    };
    const Case cases[] = {
        {2, 0, 0, 1, 2, true},  {3, 0, 0, 1, 2, true},  {3, 0, 0, 1, 1, false}, {1, 0, 0, 1, 2, false},
        {0, 0, 2, 1, 2, true},  {0, 1, 0, 1, 2, true},  {2, 0, 0, 0, 2, false},
    };
    DevicesN = 2;
    for (const auto& c : cases) {
        for (int r = 0; r < 2; ++r) {
            DevicesTree[r] = DeviceTreeStr{};
            DevicesTree[r].type_index = r == 0 ? 10 : 8; // a U72B and a U72
            DevicesTree[r].used = 1;
            DevicesTree[r].start_sync = c.start_sync;
            DevicesTree[r].sync_analog_mode = c.analog_mode;
            DevicesTree[r].sync_channel = c.sync_channel;
            DevicesTree[r].family_mode[2] = c.hardware_sync;
            DevicesTreeOption[r].series_on = 1;
        }
        ZapuskMode = c.zapusk_mode;
        TestForHardwareSeries();
        EXPECT_EQ(GlobalHardwareSeriesEnabled.load(), c.series ? 1 : 0) << c.start_sync << " " << c.sync_channel;
        EXPECT_EQ(DevicesTreeOption[0].series_on, c.series ? 1 : 0);
        EXPECT_EQ(DevicesTreeOption[1].series_on, 1); // the U72 is not looked at
    }
    for (int r = 0; r < 2; ++r) DevicesTree[r] = DeviceTreeStr{};
    DevicesN = 0;
    ZapuskMode = SingleRun;
    GlobalHardwareSeriesEnabled = 0;
}

} // namespace
