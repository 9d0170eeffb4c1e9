// Board driver library: rate correction through the driver, the DAC outputs
// and digital lines, and the hardware series of the U72B.
#include <algorithm>

#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/vorax.h"
#include "drivers/vorax_models.h"
#include "platform/utility/clock.h"

using namespace vorax;

namespace {

// Length in words offered to the driver for the stream; `MakeBoardRateTest` sets it afresh for
// every block, because the call takes it by address.
constexpr std::uint32_t kStreamWords = 2'000'000;
constexpr std::uint32_t kP21DacSettleMs = 10;

// Isa codes channels with `IsaChannelWord` and ignores the row's single-ended setting in the
// words; Common follows that setting with bit 0x20.
enum class RateVariant { Common, Isa };

// The row's block for a rate test (channels and synchronisation as the run
// would set them, without the model's own words).
void FillRateTestBlock(int row, RateVariant v, BoardAdcParams& b)
{
    const VoraxDriverState& s = VoraxState;
    const DeviceTreeStr& d = DevicesTree[row];
    const bool single_ended = v == RateVariant::Common && d.single_ended != 0;
    b.s_type = 1;
    b.auto_init = 1;
    b.adc_rate_khz = d.adc_rate;
    b.kadr_delay_ms = d.kadr_delay;
    b.reserved_rate = 0.0;
    b.sync_start = d.sync_mode;
    // These boards number the modes one lower, with mode 0 moved to the end: 0 becomes 3, 1
    // becomes 0, 2 becomes 1.
    if (IsP1x(TypeCode(row))) b.sync_start = d.sync_mode == 0 ? 3 : d.sync_mode - 1;
    b.sync_kind = 0;
    b.sync_direction = d.sync_analog_mode;
    // The gain of the synchronisation channel is taken from the range of the
    // channel numbered by sync_range.
    const std::int32_t sync_gain_range = d.sync_range >= 0 && d.sync_range < MaxDeviceChannels ? d.range[d.sync_range] : -1;
    // A `sync_gain_range` of -1 falls outside the gain table and adds no bits. Channel 5 with
    // range 2, single-ended, gives 5 | 128 | 32 = 165.
    b.sync_channel = CommonChannelWord(d.sync_channel, sync_gain_range, single_ended);
    b.sync_threshold = ThresholdCode(d);
    b.nch = d.nch;
    // Positions are packed: with channels 0, 3 and 7 on, they fill `chan[0]` to `chan[2]`. Later
    // entries keep what the block held before.
    ForEachFrameChannel(d, [&](int position, int c) {
        // The ISA channel number is not cut to four bits here: channel 17 with range 1 gives 0x11
        // | 0x100 | 0x8000 = 0x8111.
        b.chan[position] = v == RateVariant::Isa ? IsaChannelWord(c, d.range[c], false)
                                                  : CommonChannelWord(c, d.range[c], single_ended);
    });
    // The single values must already belong to this row, so `CalcPagesAndStep` has to run before
    // this function.
    b.fifo = static_cast<std::int32_t>(s.FIFO);
    b.irq_step = static_cast<std::int32_t>(s.IrqStep);
    b.pages = s.pages;
    b.irq_enable = 1;
    b.adc_enable = 1;
}

// The row's rate test of one block, made at once on the calling thread:
// what the tests and the family's own fitting without a window use.
int TestRate(RateVariant v, double* rateKhz, double* delayMs, int row)
{
    if (!IsRow(row)) return 1;
    BoardRateTest t = BoardRateTestOf(row, v == RateVariant::Isa);
    AddBoardRateBlock(t, row);
    MakeBoardRateTest(t);
    // One block was added, so index 0 exists for a valid row. On refusal the outputs and the row's
    // parameter block stay as they were, though the ring geometry has already been recalculated.
    if (t.results[0] != 0) return 1;
    TakeBoardRateTest(row, t, 0);
    if (rateKhz) *rateKhz = t.blocks[0].adc_rate_khz;
    if (delayMs) *delayMs = t.blocks[0].kadr_delay_ms;
    return 0;
}

// Points at the row's own entry in the shared state, not at a copy; null for a row number out of
// range.
VoraxIfc* IfcOf(int row) { return IsRow(row) ? &VoraxState.hIfcArray[row] : nullptr; }

int IoResult(int rc) { return rc == 0 ? 0 : 1; }

BoardIoRequest DacWrite(std::int32_t code, std::int32_t mode)
{
    BoardIoRequest r{};
    r.command = VORAX_IO_DAC_OUT;
    r.data[0] = code;
    r.mode = mode;
    return r;
}

} // namespace

BoardRateTest BoardRateTestOf(int row, bool isa)
{
    BoardRateTest t;
    // The handle is copied into the record so that the call thread need not read the shared state;
    // it stays null for an invalid row.
    if (IsRow(row)) t.ifc = VoraxState.hIfcArray[row];
    t.isa = isa;
    return t;
}

void AddBoardRateBlock(BoardRateTest& t, int row)
{
    if (!IsRow(row)) return;
    // The ring geometry follows the rate asked, as the run would set it.
    CalcPagesAndStep(row);
    // Starting from a copy of the row's block keeps the fields the test does not fill, and leaves
    // the row itself unchanged until `TakeBoardRateTest`.
    BoardAdcParams b = VoraxState.ap_array[row];
    FillRateTestBlock(row, t.isa ? RateVariant::Isa : RateVariant::Common, b);
    t.blocks.push_back(b);
    // Counts as refused until the driver has taken it, and keeps `results` parallel to `blocks`.
    t.results.push_back(1);
}

void MakeBoardRateTest(BoardRateTest& t)
{
    for (std::size_t i = 0; i < t.blocks.size(); ++i) {
        BoardAdcParams& b = t.blocks[i];
        std::uint32_t words = kStreamWords;
        // The driver corrects `b` in place. The second call is made only if the first succeeds.
        // All blocks share `t.data` and `t.sync`, so a later block's pointers replace an earlier
        // one's.
        const bool taken =
            FillDAQparameters(&t.ifc, &b, VORAX_BLOCK_KIND_STREAM) == 0 &&
            SetParametersStream(&t.ifc, &b, VORAX_BLOCK_KIND_STREAM, &words, &t.data, &t.sync, 1) == 0;
        t.results[i] = taken ? 0 : 1;
    }
}

void TakeBoardRateTest(int row, const BoardRateTest& t, std::size_t block)
{
    if (!IsRow(row) || block >= t.blocks.size()) return;
    VoraxDriverState& s = VoraxState;
    const BoardAdcParams& b = t.blocks[block];
    s.ap_array[row] = b;
    // A null pointer means the test brought back no ring, and the previous one is kept.
    if (t.data) s.data = t.data;
    if (t.sync) s.sync = t.sync;
    // For ISA boards the geometry set by `CalcPagesAndStep` stands; the others take over the step
    // and pages of the corrected block.
    if (!t.isa) {
        s.IrqStep = static_cast<std::uint32_t>(b.irq_step);
        s.pages = static_cast<std::uint16_t>(b.pages);
    }
}

int TestAndCorrectU70Rate(double* rateKhz, double* delayMs, int row)
{
    return TestRate(RateVariant::Common, rateKhz, delayMs, row);
}

int TestAndCorrectP31Rate(double* rateKhz, double* delayMs, int row)
{
    return TestRate(RateVariant::Isa, rateKhz, delayMs, row);
}

int VoraxTestRate(int row)
{
    if (!IsRow(row) || DevicesTree[row].opened == 0) return 0;
    double rate = 0.0;
    double delay = 0.0;
    const int rc = IsIsaBoard(row) ? TestAndCorrectP31Rate(&rate, &delay, row)
                                   : TestAndCorrectU70Rate(&rate, &delay, row);
    // When the driver refuses, the row keeps the rate and delay it asked for, and the caller still
    // gets 0.
    if (rc == 0) {
        DevicesTree[row].adc_rate = rate;
        DevicesTree[row].kadr_delay = delay;
    }
    return 0;
}

int U70_SetDac(int channel, int code, int row)
{
    VoraxIfc* ifc = IfcOf(row);
    if (!ifc) return 1;
    // A request of the call's own: a write left to its call thread shares
    // nothing with another board's.
    BoardIoRequest r{};
    switch (TypeCode(row)) {
    case TypeCodeP31: {
        // The P31 takes an enabling request before the value, and a failure there ends the call
        // with nothing written. `channel` plays no part for this board.
        r.command = VORAX_IO_DAC_ENABLE;
        r.flags[0] = 0;
        r.mode = 0;
        if (IoAsync(ifc, &r) != 0) return 1;
        r.command = VORAX_IO_DAC_OUT;
        r.data[0] = code;
        r.mode = 0;
        return IoResult(IoAsync(ifc, &r));
    }
    case TypeCodeP21: {
        // `channel` indexes the request's arrays below, so it is checked before anything is
        // stored.
        if (channel < 0 || channel >= VORAX_MAX_CHANNELS) return 1;
        // Only the asked output is flagged.
        r.command = VORAX_IO_DAC_OUT;
        r.data[channel] = code;
        r.flags[channel] = 1;
        // The result is held back so that the wait follows a failed write too.
        const int rc = IoAsync(ifc, &r);
        util::SleepMs(kP21DacSettleMs); // the output settles before the next write
        return IoResult(rc);
    }
    default:
        r.command = VORAX_IO_DAC_OUT;
        r.data[0] = code;
        r.mode = channel;
        return IoResult(IoAsync(ifc, &r));
    }
}

int U70_FonSetDac(int channel, int code, int row)
{
    VoraxIfc* ifc = IfcOf(row);
    if (!ifc) return 1;
    // One request only, without the P31 enabling step or the P21 wait of `U70_SetDac`, so the
    // acquisition thread is not held for them.
    BoardIoRequest r = DacWrite(code, TypeCode(row) == TypeCodeP31 ? 1 : channel);
    return IoResult(IoAsync(ifc, &r));
}

int U70_SetTtl(int word, int row)
{
    VoraxIfc* ifc = IfcOf(row);
    if (!ifc) return 1;
    if (TypeCode(row) == TypeCodeP31) {
        // The port takes two bytes, so only the low 16 bits go out: 0x12345 is written as 0x2345.
        std::uint16_t low = static_cast<std::uint16_t>(word);
        outword(ifc, VORAX_ISA_DIGITAL_PORT, &low, 2, 0);
        return 0;
    }
    // Output is enabled by a request of its own before the word is sent; the value returned is
    // that of the second request.
    BoardIoRequest enable{};
    enable.command = VORAX_IO_TTL_ENABLE;
    enable.mode = 1;
    IoAsync(ifc, &enable);
    BoardIoRequest out{};
    out.command = VORAX_IO_TTL_OUT;
    out.data[0] = word;
    return IoResult(IoAsync(ifc, &out));
}

int U70_ReadTtl(int row, std::int32_t* word)
{
    VoraxIfc* ifc = IfcOf(row);
    if (!ifc || !word) return 1;
    if (TypeCode(row) == TypeCodeP31) {
        // Two bytes are read but only the low eight bits are kept: 0x01A5 gives 0xA5.
        std::uint16_t port = 0;
        // A failed read leaves the last word read in place.
        if (inword(ifc, VORAX_ISA_DIGITAL_PORT, &port, 2, 0) == 0) *word = port & 0xFF;
        return 0;
    }
    BoardIoRequest in{};
    in.command = VORAX_IO_TTL_IN;
    // `data[0]` serves both ways: it goes in as 1 and is read back as the input word.
    in.data[0] = 1;
    if (IoAsync(ifc, &in) != 0) return 1;
    *word = in.data[0];
    return 0;
}

int U70_GetTtl(int row)
{
    // Seeded with the present value, so a failed read stores the same word again instead of a
    // zero.
    std::int32_t word = AdcSetting.ttl_in;
    const int rc = U70_ReadTtl(row, &word);
    AdcSetting.ttl_in = word;
    return rc;
}

void TestForHardwareSeries()
{
    // Cleared first, then raised by the first row that qualifies; one such row is enough for the
    // whole recording.
    GlobalHardwareSeriesEnabled = 0;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        // Skipped rows keep their `series_on` as it was; only U72B rows in use are decided here.
        if (d.used == 0 || TypeCode(row) != TypeCodeU72B) continue;
        DevicesTreeOption[row].series_on = 0;
        // Of the table's codes, 132 and 140 count as synchronised, that is `start_sync` 2 and 3; 0
        // and 1 need the analog word to be nonzero.
        const std::int32_t start = TableAt(u72_synchro_start_B, d.start_sync);
        // Mode and channel share one word: mode 2 with channel 3 gives 132 | 3 = 135.
        const std::int32_t analog = TableAt(U72SArray, d.sync_analog_mode) | d.sync_channel;
        const bool synchronised = start == 132 || start == 140 || analog != 0;
        if (synchronised && d.family_mode[2] != 0 && ZapuskMode == Series) {
            DevicesTreeOption[row].series_on = 1;
            GlobalHardwareSeriesEnabled = 1;
        }
    }
}

int VoraxDacThread(int, int) { return 0; }
