// Board driver library: the parameter block of a run, the ring geometry,
// and the reads from the driver's sample ring.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/vorax.h"
#include "drivers/vorax_models.h"
#include "drivers/receive_notes.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "platform/utility/clock.h"

using namespace vorax;

namespace {

constexpr std::uint32_t kStreamWords = 2'000'000;
constexpr std::int32_t kBufferMsMin = 20;
constexpr std::int32_t kBufferMsMax = 2000;
constexpr std::uint32_t kStepCap = 1'000'000;
constexpr std::uint32_t kStepCapSmallModules = 131'072;
constexpr std::uint32_t kRingBytes = 32'000'000; // two bytes a sample: the block buffer holds the ring
constexpr std::uint32_t kIsaStep = 1024;
constexpr std::uint32_t kP13FastRate = 100'000;  // samples per second

constexpr std::array<std::uint32_t, 3> kP1xFifoByRevision = {1024, 3072, 7168};

std::uint32_t RingLength(std::uint32_t ring_half) { return 2 * ring_half; }

// The calling thread's buffer for a P21's 32-bit words, made at its first
// use (only the pages a copy writes take memory); null when no memory is
// left for it. Each thread has its own: a copy call a held read's thread
// still waits in writes into this buffer when it answers, while the
// thread that took the input over copies the other P21s meanwhile.
std::byte* BoardWordsOfThisThread()
{
    thread_local std::unique_ptr<std::byte[]> words;
    if (!words) {
        try {
            words = std::make_unique_for_overwrite<std::byte[]>(DataAdcTempBytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return words.get();
}

// Sample rate of the row, samples per second, truncated to 32 bits; 0 for a
// frame period that gives no finite rate.
std::uint32_t SampleRate(const DeviceTreeStr& d)
{
    const double r = 1'000'000.0 * d.nch / d.kadr_period;
    if (!std::isfinite(r) || r <= 0.0) return 0;
    return r >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(r);
}

std::uint32_t P1xFifo(std::int32_t revision)
{
    // A processor none of the known names: the smallest FIFO is safe.
    const std::uint32_t fifo = TableAt(kP1xFifoByRevision, revision);
    return fifo != 0 ? fifo : kP1xFifoByRevision[0];
}

// The modules: a step holding VoraxBufferSizeMs of samples, aligned.
void ModuleGeometry(int row, std::uint32_t rate, std::uint32_t& step, std::uint16_t& pages)
{
    VoraxBufferSizeMs = std::clamp(VoraxBufferSizeMs, kBufferMsMin, kBufferMsMax);
    const std::int32_t code = TypeCode(row);
    const double period = DevicesTree[row].kadr_period;
    std::uint64_t s = static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(VoraxBufferSizeMs) / 1000;
    s = std::min<std::uint64_t>(s, kStepCap);
    if (!IsU72(code)) s = std::min<std::uint64_t>(s, kStepCapSmallModules);
    const std::uint32_t align = IsU72(code) ? 256 : 64;
    // A step of no samples (a very slow rate) counts as one aligned step.
    if (s == 0) s = align;
    pages = static_cast<std::uint16_t>(kRingBytes / (2 * s));
    if (IsU72(code) && static_cast<double>(s) * period < 50'000.0) {
        const double fitted = 50'000.0 / period;
        s = std::isfinite(fitted) && fitted > 0 ? static_cast<std::uint64_t>(std::min(fitted, 4e9)) : align;
    }
    s = s / align * align;
    step = static_cast<std::uint32_t>(std::max<std::uint64_t>(s, align));
}

void ChannelWordsCommon(int row, BoardAdcParams& b)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const bool isa = IsIsaBoard(row);
    ForEachFrameChannel(d, [&](int position, int c) {
        b.chan[position] = isa ? IsaChannelWord(c, d.range[c], true)
                               : CommonChannelWord(c, d.range[c], d.single_ended != 0);
    });
}

void ChannelWordsP21(const DeviceTreeStr& d, BoardAdcParams& b)
{
    ForEachFrameChannel(d, [&](int position, int c) {
        b.chan[position] = c | (TableAt(gain_p21_bits, d.range[c]) << 6) | (d.single_ended ? 0x20 : 0);
    });
}

// The U72 family: a bare channel number per position; channels and gains
// go into byte 76 as bits.
void ChannelWordsU72(const DeviceTreeStr& d, BoardAdcParams& b)
{
    b.sync_threshold = 0;
    ForEachFrameChannel(d, [&](int position, int c) {
        b.chan[position] = c;
        b.sync_threshold |= TableAt(u72_chan_bits, c) | TableAt(u72_gain_bits, 3 * c + d.range[c]);
    });
}

// Bytes the preparation, the one-shot read and the rate tests all set alike.
void FillRateFields(const DeviceTreeStr& d, BoardAdcParams& b)
{
    b.s_type = 1;
    b.auto_init = 1;
    b.adc_rate_khz = d.adc_rate;
    b.kadr_delay_ms = d.kadr_delay;
    b.reserved_rate = 0.0;
}

void FillGeometry(int row, BoardAdcParams& b)
{
    const VoraxDriverState& s = VoraxState;
    b.fifo = static_cast<std::int32_t>(s.FIFOArray[row]);
    b.irq_step = static_cast<std::int32_t>(s.IrqStepArray[row]);
    b.pages = s.pagesArray[row];
    b.irq_enable = 1;
    b.adc_enable = 1;
}

// The parameter block of a run up to the model's own words.
void FillRunBlock(int row, int first_run, BoardAdcParams& b)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    FillRateFields(d, b);
    b.sync_start = d.sync_mode;
    if (d.sync_mode == 3) {
        b.sync_kind = d.sync_analog_mode;
        const std::int32_t flag = d.sync_analog_mode != 0 ? d.sync_cross_mode : d.sync_level_mode;
        b.sync_direction = flag == 0 ? 1 : 0;
    } else {
        b.sync_kind = 0;
        b.sync_direction = 0;
    }
    b.sync_channel = IsIsaBoard(row) ? IsaChannelWord(d.sync_channel, d.sync_range, true)
                                     : CommonChannelWord(d.sync_channel, d.sync_range, d.single_ended != 0);
    if (first_run == 0) b.sync_start = 0;
    // The P1x count their start word from 3 (no synchronisation) down.
    if (IsP1x(code)) b.sync_start = b.sync_start == 0 ? 3 : b.sync_start - 1;
    b.sync_threshold = ThresholdCode(d);
    b.nch = d.nch;
    if (code == TypeCodeU73 && AdcSetting.board_series_params == 1) {
        b.sync_channel = d.family_mode[0];
        b.sync_threshold = d.family_mode[1] >= 0 && d.family_mode[1] < 32 ? 1 << d.family_mode[1] : 0;
    }
    ChannelWordsCommon(row, b);
    FillGeometry(row, b);
}

// The model's own words of the parameter block; returns the block kind.
std::int32_t FillModelWords(int row, int first_run, BoardAdcParams& b)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    if (code == TypeCodeP21) {
        b.sync_start = first_run == 0 ? 0 : TableAt(P21SynchroArray, d.sync_mode);
        ChannelWordsP21(d, b);
        b.irq_enable = 0;
        return VORAX_BLOCK_KIND_STREAM;
    }
    if (IsU72(code)) {
        const auto& start = code == TypeCodeU72B ? u72_synchro_start_B : u72_synchro_start;
        b.sync_start = first_run == 0 ? 1 : TableAt(start, d.start_sync);
        b.sync_channel = TableAt(u72_synchro_sync, d.kadr_sync);
        ChannelWordsU72(d, b);
        if (code == TypeCodeU72B) {
            b.sync_kind = TableAt(U72SArray, d.sync_analog_mode) | d.sync_channel;
            b.sync_direction = static_cast<std::int32_t>(8192.0 * d.sync_threshold / 3.0);
            b.start_delay = d.family_mode[0];
            b.series_kadrs = DevicesTreeOption[row].series_on ? static_cast<std::int32_t>(d.kadrs_to_input) : 0;
        }
        return VORAX_BLOCK_KIND_EXTENDED;
    }
    // Digital frame synchronisation leaves no room for an inter-frame delay.
    const bool digital_frame_sync = b.sync_start == 2;
    if ((code == TypeCodeU71 || code == TypeCodeU71M || code == TypeCodeU73) && digital_frame_sync) b.kadr_delay_ms = 0.0;
    return VORAX_BLOCK_KIND_STREAM;
}

// Copies m samples from ring position `from` to `out`: 16-bit samples
// directly, the P21's 32-bit words through the board read buffer keeping
// the low half of each. Returns false when the driver refused the copy.
bool CopyPiece(int row, void* ring, std::uint32_t from, std::uint32_t m, std::int16_t* out, std::uint32_t& phase)
{
    VoraxIfc& ifc = VoraxState.hIfcArray[row];
    auto* base = static_cast<std::byte*>(ring);
    if (TypeCode(row) != TypeCodeP21)
        return GetDataFromBuffer(&ifc, base + 2 * std::size_t{from}, out, 2 * m, 0) == 0;
    std::byte* words = BoardWordsOfThisThread();
    if (!words) return false;
    if (GetDataFromBuffer(&ifc, base + 4 * std::size_t{from}, words, 4 * m, 0) != 0) return false;
    std::uint32_t written = 0;
    for (std::uint32_t h = 0; h < 2 * m; ++h, ++phase) {
        if (phase % 2 != 0) continue;
        std::memcpy(out + written++, words + 2 * std::size_t{h}, sizeof(std::int16_t));
    }
    return true;
}

// Samples of the ring between the read position and the reported write
// position; 0 for a position outside the ring.
std::uint32_t Available(std::uint32_t write, std::uint32_t read, std::uint32_t ring)
{
    if (write > ring || read > ring) return 0;
    return write >= read ? write - read : ring - read + write;
}

// Copies n samples from `read` on, in one piece or two when the copy passes
// the ring's end, advancing `read` (and `out_index` when given). Returns the
// samples copied.
std::uint32_t CopyFromRing(int row, void* ring_data, std::uint32_t ring, std::uint32_t n, std::uint32_t& read,
                           std::int16_t* out, std::uint32_t* out_index, std::uint32_t& phase)
{
    if (read == ring) read = 0;
    const std::uint32_t first = read + n > ring ? ring - read : n;
    const std::uint32_t pieces[2] = {first, n - first};
    std::uint32_t done = 0;
    for (std::uint32_t m : pieces) {
        if (m == 0) continue;
        if (read == ring) read = 0;
        std::int16_t* to = out + (out_index ? *out_index : done);
        if (!CopyPiece(row, ring_data, read, m, to, phase)) break;
        done += m;
        read += m;
        if (read > ring) read -= ring;
        if (out_index) {
            *out_index += m;
            if (*out_index >= ring) *out_index -= ring;
        }
    }
    return done;
}

// Most samples one copy may take: the P21's words pass the board read buffer.
std::uint32_t CopyLimit(int row)
{
    return TypeCode(row) == TypeCodeP21 ? static_cast<std::uint32_t>(DataAdcTempBytes / 4) : UINT32_MAX;
}

// Whether the board makes its samples at its own frame rate without pause,
// so its clock bounds what it has written: a U72 or U72B on an internal
// frame clock (an external one is 2 and above), any other board without a
// synchronisation, and none in a hardware series.
bool PacedByItsOwnClock(int row)
{
    if (DevicesTreeOption[row].series_on || VoraxState.ap_array[row].series_kadrs != 0) return false;
    return IsU72(TypeCode(row)) ? DevicesTree[row].kadr_sync < 2 : DevicesTree[row].sync_mode == 0;
}

// The least the reader is behind the driver at `now_ns`: what was left
// unread at the last answer and what the board has made since. Once that is
// a whole ring, samples were overwritten unread, and the position alone
// would pass a loss off as a short wait.
bool FellARingBehind(int row, std::uint64_t now_ns, std::uint32_t ring)
{
    const VoraxDriverState& s = VoraxState;
    const std::uint64_t since = s.asked_ns[row];
    if (since == 0 || now_ns <= since || ring == 0 || !PacedByItsOwnClock(row)) return false;
    const double seconds = static_cast<double>(now_ns - since) / 1e9;
    const double made = static_cast<double>(SampleRate(DevicesTree[row])) * seconds;
    return static_cast<double>(s.left_unread[row]) + made >= static_cast<double>(ring);
}

// After the end of the input the board still writes until it is stopped:
// what is still to be read up to the end, with what the board has made
// since the end was taken, must stay within the ring.
bool FellARingBehindAtEnd(int row, std::uint64_t now_ns, std::uint32_t ring)
{
    const VoraxDriverState& s = VoraxState;
    if (ring == 0 || !PacedByItsOwnClock(row) || now_ns <= s.ended_ns[row]) return false;
    const double seconds = static_cast<double>(now_ns - s.ended_ns[row]) / 1e9;
    const double made = static_cast<double>(SampleRate(DevicesTree[row])) * seconds;
    const std::uint32_t to_read = Available(s.end_index[row], s.read_index[row], ring);
    return static_cast<double>(to_read) + made >= static_cast<double>(ring);
}

// What a read left unread. The watch on a board on its own clock begins at
// its start (VoraxStart); on another, with the first samples, since a board
// waiting for its start makes none.
void NoteLeftUnread(int row, std::uint64_t answered_ns, std::uint32_t unread, std::uint32_t available)
{
    VoraxDriverState& s = VoraxState;
    if (s.asked_ns[row] == 0 && available == 0) return;
    s.asked_ns[row] = answered_ns;
    s.left_unread[row] = unread;
}

// Asks the driver where the board writes now, into the row's write index;
// false when it does not answer (the row is noted failing) or the reader
// fell a ring behind (the row is marked overrun). `answered_ns`: when the
// answer came.
bool AskWritePosition(int row, std::uint32_t ring, std::uint64_t& answered_ns)
{
    VoraxDriverState& s = VoraxState;
    std::int32_t position = 0;
    if (GetSyncData(&s.hIfcArray[row], s.syncArray[row], SyncOffset(TypeCode(row)), &position) != 0) {
        NoteReceiveFailing(row, true);
        return false;
    }
    answered_ns = util::MonotonicNs();
    s.write_index[row] = static_cast<std::uint32_t>(position);
    // Judged at the answer, not the question: the board writes on while a
    // busy machine holds the call, and the samples are copied after it.
    if (FellARingBehind(row, answered_ns, ring)) {
        // A ring lost while the board did not answer stays the failing
        // board's: the failing note is left as it is.
        s.overran[row] = true;
        return false;
    }
    NoteReceiveFailing(row, false);
    return true;
}

// Asks for the position at the end of the input a few times: a call the
// driver refuses once may answer the next time, and the backlog is then
// still read.
constexpr int kEndPositionAsks = 3;

// A board that will not say where it writes at the end of the input: its
// record ends where it last said it wrote, which is still read unless the
// board has written a ring over it since. It stays noted failing, and what
// it made after that answer is told lost. False when nothing can be read.
bool EndWhereTheBoardLastAnswered(int row, std::uint32_t ring)
{
    VoraxDriverState& s = VoraxState;
    if (s.asked_ns[row] == 0) return false;
    s.end_index[row] = s.write_index[row];
    s.ended_ns[row] = s.asked_ns[row];
    if (FellARingBehindAtEnd(row, util::MonotonicNs(), ring)) return false;
    s.ending[row] = true;
    return true;
}

} // namespace

int CalcPagesAndStep(int row)
{
    if (!IsRow(row)) return 0;
    VoraxDriverState& s = VoraxState;
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    const std::uint32_t rate = SampleRate(d);
    std::uint32_t step = 0;
    if (code == TypeCodeP21 || IsIsaBoard(row)) {
        step = kIsaStep; // pages stay as the last calculation left them
    } else if (code == TypeCodeP13 && rate > kP13FastRate) {
        step = kIsaStep;
        s.pages = 256;
    } else if (IsP1x(code)) {
        step = P1xFifo(d.revision);
        s.pages = 32;
    } else {
        ModuleGeometry(row, rate, step, s.pages);
    }
    s.IrqStep = s.FIFO = step;
    s.IrqStepArray[row] = s.FIFOArray[row] = step;
    s.pagesArray[row] = s.pages;
    return 0;
}

void VoraxPrepareVars(int row)
{
    // The engine points data_ptr at the block buffer itself.
    if (!GlobalHardwareInitDisable.load()) CalcPagesAndStep(row);
}

void VoraxPrepareProc(int row, int firstRun)
{
    if (!IsRow(row)) return;
    complete = 0;
    // Between the runs of a hardware series the board keeps streaming.
    if (GlobalHardwareInitDisable.load()) return;
    VoraxDriverState& s = VoraxState;
    BoardAdcParams& b = s.ap_array[row];
    FillRunBlock(row, firstRun, b);
    const std::int32_t kind = FillModelWords(row, firstRun, b);
    VoraxIfc& ifc = s.hIfcArray[row];
    std::uint32_t words = kStreamWords;
    FillDAQparameters(&ifc, &b, kind);
    SetParametersStream(&ifc, &b, kind, &words, &s.dataArray[row], &s.syncArray[row], 1);
    s.IrqStepArray[row] = static_cast<std::uint32_t>(b.irq_step);
    s.pagesArray[row] = static_cast<std::uint16_t>(b.pages);
    EnableCorrection(&ifc, static_cast<std::uint16_t>(DevicesTree[row].correction_on));
    InitStartVDevice(&ifc);
    DevicesTreeOption[row].max_block_bytes = s.IrqStepArray[row] * s.pagesArray[row];
}

int VoraxStart(int row)
{
    if (!IsRow(row)) return VORAX_ERR_ARGUMENT;
    VoraxDriverState& s = VoraxState;
    const int result = StartVDevice(&s.hIfcArray[row]);
    // A board on its own clock converts from here on: the watch on its ring
    // begins now, not with the first samples read, which a busy machine can
    // hold back by more than a ring.
    if (result == 0 && PacedByItsOwnClock(row)) {
        s.asked_ns[row] = util::MonotonicNs();
        s.left_unread[row] = 0;
    }
    return result;
}
int VoraxStop(int row) { return IsRow(row) ? StopVDevice(&VoraxState.hIfcArray[row]) : VORAX_ERR_ARGUMENT; }

int VoraxAdcThread(int flag, std::int16_t* out, std::uint32_t maxWords, int row)
{
    if (!IsRow(row)) return 0;
    VoraxDriverState& s = VoraxState;
    if (flag == 0) {
        // A hardware series continues in the same ring from run to run.
        if (!GlobalHardwareInitDisable.load()) s.write_index[row] = s.read_index[row] = 0;
        s.ring_half[row] = s.IrqStepArray[row] * s.pagesArray[row] / 2;
        s.half_word_phase[row] = 0;
        s.asked_ns[row] = 0;
        s.left_unread[row] = 0;
        s.overran[row] = false;
        s.ending[row] = false;
        ResetReceiveNotes(row);
        return 0;
    }
    const std::uint32_t nch = static_cast<std::uint32_t>(std::max(DevicesTree[row].nch, 0));
    // After an overrun the ring holds samples out of their time.
    if (!out || nch == 0 || !s.syncArray[row] || !s.dataArray[row] || s.overran[row]) return 0;
    const std::uint32_t ring = RingLength(s.ring_half[row]);
    std::uint64_t answered_ns = 0;
    if (s.ending[row]) {
        // The record ends where the board was when the input ended; once it
        // is read up to there, nothing is left that the board could write
        // over, however long it writes on before it is stopped.
        if (Available(s.end_index[row], s.read_index[row], ring) == 0) return 0;
        if (FellARingBehindAtEnd(row, util::MonotonicNs(), ring)) {
            s.overran[row] = true;
            return 0;
        }
        s.write_index[row] = s.end_index[row];
    } else if (!AskWritePosition(row, ring, answered_ns)) {
        return 0;
    }
    const std::uint32_t available = Available(s.write_index[row], s.read_index[row], ring);
    std::uint32_t n = std::min({available, maxWords, CopyLimit(row)});
    if (n < nch) {
        if (!s.ending[row]) NoteLeftUnread(row, answered_ns, available, available);
        return 0;
    }
    n -= n % nch;
    const std::uint32_t copied =
        CopyFromRing(row, s.dataArray[row], ring, n, s.read_index[row], out, nullptr, s.half_word_phase[row]);
    // A copy the driver refused is a failing board; the position call that
    // answers next clears it.
    if (copied < n) NoteReceiveFailing(row, true);
    if (!s.ending[row]) NoteLeftUnread(row, answered_ns, available - copied, available);
    return static_cast<int>(copied);
}

bool VoraxEndInputHere(int row)
{
    if (!IsRow(row)) return false;
    VoraxDriverState& s = VoraxState;
    if (!s.syncArray[row] || !s.dataArray[row] || s.overran[row]) return false;
    if (s.ending[row]) return true;
    const std::uint32_t ring = RingLength(s.ring_half[row]);
    std::uint64_t answered_ns = 0;
    for (int ask = 1; !AskWritePosition(row, ring, answered_ns); ++ask) {
        if (s.overran[row]) return false;
        if (ask == kEndPositionAsks) return EndWhereTheBoardLastAnswered(row, ring);
    }
    s.end_index[row] = s.write_index[row];
    s.ended_ns[row] = answered_ns;
    s.ending[row] = true;
    return true;
}

bool VoraxRingOverran(int row)
{
    if (!IsRow(row)) return false;
    // A board whose calls fail is told as a failing device: the time its
    // ring went unread meanwhile is the failure's, not a slow reader's.
    if (ReceiveNotedFailing(row)) return false;
    VoraxDriverState& s = VoraxState;
    // Found as soon as it is sure, not only when the board is read next: the
    // run then ends at once rather than after every other device's reads.
    const std::uint32_t ring = RingLength(s.ring_half[row]);
    const std::uint64_t now = util::MonotonicNs();
    // Once its end is taken, its reads up to it tell: a board read to its end
    // loses nothing more.
    if (!s.overran[row] && !s.ending[row] && FellARingBehind(row, now, ring)) s.overran[row] = true;
    return s.overran[row];
}

int Vorax_InitGetAdcKadrs(int, std::int16_t* buffer, int row)
{
    if (!IsRow(row)) return 0;
    VoraxDriverState& s = VoraxState;
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    s.service_row = row;
    DataType = FormatInt16;
    CalcPagesAndStep(row);
    DefineDataSizes(d.nch);
    s.service_output = buffer;

    BoardAdcParams& b = s.ap_array[row];
    FillRateFields(d, b);
    b.sync_start = IsP1x(code) ? 3 : 0;
    b.sync_kind = b.sync_direction = b.sync_channel = b.sync_threshold = 0;
    b.nch = d.nch;
    ChannelWordsCommon(row, b);
    b.fifo = static_cast<std::int32_t>(s.FIFO);
    b.irq_step = static_cast<std::int32_t>(s.IrqStep);
    b.pages = s.pages;
    b.irq_enable = b.adc_enable = 1;
    std::int32_t kind = VORAX_BLOCK_KIND_STREAM;
    if (code == TypeCodeP21) {
        ChannelWordsP21(d, b);
        b.irq_enable = 0;
        kind = VORAX_BLOCK_KIND_EXTENDED;
    } else if (IsU72(code)) {
        b.sync_start = 1;
        ChannelWordsU72(d, b);
        kind = VORAX_BLOCK_KIND_EXTENDED;
    }

    VoraxIfc& ifc = s.hIfcArray[row];
    std::uint32_t words = kStreamWords;
    FillDAQparameters(&ifc, &b, kind);
    SetParametersStream(&ifc, &b, kind, &words, &s.data, &s.sync, 1);
    s.IrqStep = static_cast<std::uint32_t>(b.irq_step);
    s.pages = static_cast<std::uint16_t>(b.pages);
    complete = 0;
    VoraxSimpleThread(0);
    EnableCorrection(&ifc, static_cast<std::uint16_t>(d.correction_on));
    InitStartVDevice(&ifc);
    return 0;
}

int VoraxSimpleThread(int flag)
{
    VoraxDriverState& s = VoraxState;
    const int row = s.service_row;
    if (!IsRow(row)) return 0;
    if (flag == 0) {
        s.service_ring_half = s.IrqStep * s.pages / 2;
        s.service_write_index = s.service_read_index = s.service_out_index = 0;
        s.service_half_word_phase = 0;
        s.service_type_index = DevicesTree[row].type_index;
        return 0;
    }
    if (StopEvent.load() != 0) return 0;
    const std::uint32_t nch = static_cast<std::uint32_t>(std::max(DevicesTree[row].nch, 0));
    if (!s.service_output || nch == 0 || !s.sync || !s.data) return 0;
    std::int32_t position = 0;
    if (GetSyncData(&s.hIfcArray[row], s.sync, SyncOffset(TypeCode(row)), &position) != 0) return 0;
    s.service_write_index = static_cast<std::uint32_t>(position);
    const std::uint32_t ring = RingLength(s.service_ring_half);
    std::uint32_t n = std::min(Available(s.service_write_index, s.service_read_index, ring), CopyLimit(row));
    if (n < nch) return 0;
    n -= n % nch;
    return static_cast<int>(CopyFromRing(row, s.data, ring, n, s.service_read_index, s.service_output,
                                         &s.service_out_index, s.service_half_word_phase));
}
