// KMX40 frame-mode module driver.
#include "drivers/kmx40.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "platform/utility/clock.h"

Kmx40DriverState Kmx40State;
Kmx40Hooks Kmx40Calls;

const double Kmx40Speeds[6] = {500000, 200000, 100000, 50000, 25000, 10000};

namespace {

// Loaded from the working directory, which start-up makes the program
// directory.
constexpr const char* kFpgaFile = "kmx40_fpga.rbf";
constexpr int kWaitEventMs = 1;
// The acquisition looks for a frame event without waiting, as it receives
// (KmxAcquisitionRecvTimeoutMs): a frame is read as it comes only when no
// device of the run holds the thread.
constexpr int kRunWaitEventMs = 0;
constexpr int kDummyFrameWords = 10'000;
constexpr int kServiceRequestWords = 1'000;
constexpr double kInputRanges[5] = {10.0, 5.0, 2.0, 1.0, 0.5}; // volts by range index
constexpr double kMemoryWords = 16776704.0;                    // Kmx40MemoryWords as a double
constexpr double kMinPeriodUs = 0.1;
// Frames the acquisition drops by their processing status.
constexpr std::uint8_t kRunDropBits = KMX40_STATUS_OVERRUN | KMX40_STATUS_LOST;
constexpr std::uint8_t kServiceDropBits = KMX40_STATUS_OVERRUN;

KMX40_DESC& Desc(int row) { return Kmx40State.hkmx40[row]; }

double Speed(std::int32_t index) { return Kmx40Speeds[std::clamp(index, 0, 5)]; }

std::int32_t Channels(std::int32_t channels) { return std::max(channels, 1); }

std::int32_t TruncToInt(double value)
{
    if (!(value > 0)) return 0;
    return static_cast<std::int32_t>(std::min(std::trunc(value), double{std::numeric_limits<std::int32_t>::max()}));
}

// The row's channels and frame settings into the descriptor (before SetADC).
void FillDescriptor(int row, int frameStartMode)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX40_DESC& desc = Desc(row);
    const int channels = std::clamp(d.nch_max, 0, Kmx40Channels);
    for (int c = 0; c < channels; ++c) {
        KMX40_CHANNEL& ch = desc.channel[c];
        ch.enabled = d.chan_on[c] != 0 ? 1 : 0;
        ch.range = d.range[c];
        ch.mode = static_cast<std::uint8_t>(d.chan_int_a[c]);
        ch.int_b = static_cast<std::uint8_t>(d.chan_int_b[c]);
        ch.level_a = d.chan_real_a[c];
        ch.level_b = d.chan_real_b[c];
    }
    desc.frame_size = d.family_mode[0];
    desc.prehistory = d.family_mode[1];
    desc.frame_start_mode = static_cast<std::uint8_t>(frameStartMode);
    desc.sync_source = static_cast<std::uint8_t>(d.sync_mode);
    desc.adc_div1 = static_cast<std::uint16_t>(d.family_int[5]);
    desc.adc_div2 = d.family_int[4];
    desc.frame_div = d.family_int[2];
    desc.frame_flags = d.family_int[3];
    desc.extra_mode = static_cast<std::uint8_t>(d.family_mode[2]);
}

// The row's settings, with its frame start mode, into the module.
int FillAndSet(int row)
{
    FillDescriptor(row, DevicesTree[row].sync_analog_mode);
    return KMX40_SetADC(&Desc(row));
}

// One frame taken and thrown away, which leaves the module idle with the
// descriptor's settings; the results do not matter.
void DummyFrame(int row)
{
    KMX40_DESC& desc = Desc(row);
    KMX40_SetADC(&desc);
    KMX40_Start(&desc);
    KMX40_FrameStart(&desc);
    KMX40_Recv(&desc, KmxBuffer1().data(), nullptr, kDummyFrameWords, KmxRecvTimeoutMs);
    KMX40_Stop(&desc);
}

// Outside a frame: waits briefly for the next frame event. 1 when a
// frame's words are coming, 0 when none is yet, or the library's negative
// code when the wait failed (a lost link shows here first, as no receive
// is made outside a frame).
int WaitForFrame(int row, bool segments)
{
    Kmx40DriverState& s = Kmx40State;
    if (s.in_frame[row].load() != 0) return 1;
    KMX40_DESC& desc = Desc(row);
    int event = KMX40_EVENT_NONE;
    const int wait_ms = segments ? kRunWaitEventMs : kWaitEventMs;
    if (const int rc = KMX40_WaitEvent(&desc, &event, nullptr, wait_ms); rc < 0) return rc;
    if (event != KMX40_EVENT_FRAME) return 0;
    if (segments && desc.frame_start_mode != Kmx40ContinuousStream) {
        if (Kmx40Calls.open_frame_segment)
            Kmx40Calls.open_frame_segment(row, Kmx40State.first_frame[row].load() != 0, DevicesTree[row].family_mode[0]);
        Kmx40StartCountsStr& counts = s.run_frames[row].counts;
        ++counts.read;
        counts.dropping = false;
    }
    s.first_frame[row] = 0;
    s.in_frame[row] = 1;
    s.frame_words[row] = 0;
    return 1;
}

// Counts the received words into the frame. At the frame's end the next
// frame is started (when the program starts frames) and the frame's last
// word, which carries no value, is dropped. Returns the words to convert.
int CountFrameWords(int row, int count)
{
    Kmx40DriverState& s = Kmx40State;
    KMX40_DESC& desc = Desc(row);
    if (desc.frame_start_mode == Kmx40ContinuousStream) return count;
    if (s.frame_words[row].fetch_add(count) + count < desc.frame_words) return count;
    if (desc.frame_start_mode == Kmx40ProgramStartsFrames) KMX40_FrameStart(&desc);
    s.in_frame[row] = 0;
    return count - 1;
}

// Converts `count` words of KmxBuffer1() into volts; 0 for an error or a
// frame whose status has one of `dropBits` (or is bad as a whole).
int ConvertFrame(int row, double* output, int count, std::uint8_t dropBits)
{
    std::uint8_t status = 0;
    if (KMX40_ProcessData(&Desc(row), KmxBuffer1().data(), output, &count, 1, &status, 0) != KMX_OK) return 0;
    if (status == KMX40_STATUS_BAD || (status & dropBits) != 0) return 0;
    return count;
}

// A frame of the run whose values do not all reach the record, counted once.
void NoteDroppedFrame(int row)
{
    Kmx40StartCountsStr& counts = Kmx40State.run_frames[row].counts;
    if (Desc(row).frame_start_mode == Kmx40ContinuousStream || std::exchange(counts.dropping, true)) return;
    ++counts.dropped;
}

// One receive of the run. A receive that tells of frames the module's memory
// could not hold has still the frames it kept to give: the loss is counted
// and they are received at once. Neither is a failing link.
int ReceiveOfRun(int row, std::uint32_t* words, std::uint32_t* marks, int ask)
{
    int count = KMX40_Recv(&Desc(row), words, marks, ask, KmxAcquisitionRecvTimeoutMs);
    if (count == KMX_ERR_OVERFLOW) {
        ++Kmx40State.run_frames[row].counts.overflows;
        count = KMX40_Recv(&Desc(row), words, marks, ask, KmxAcquisitionRecvTimeoutMs);
        if (count == KMX_ERR_OVERFLOW) count = 0;
    }
    KmxNoteReceive(row, count);
    return count;
}

// The module's clock may run slower than the program's by this share: a
// count derived from its frame period holds for any module within it.
constexpr double kClockTolerance = 1e-4;

// Frames a module that starts one every frame period surely took whole
// between its start and the run's end.
std::uint64_t FramesSurelyTaken(const Kmx40StartStr& start, std::uint64_t end_ns)
{
    if (end_ns <= start.start_ns || !(start.period_ns > 0) || !(start.frame_ns >= 0)) return 0;
    const double elapsed = static_cast<double>(end_ns - start.start_ns) * (1.0 - kClockTolerance);
    if (elapsed < start.frame_ns) return 0;
    return static_cast<std::uint64_t>(std::floor((elapsed - start.frame_ns) / start.period_ns)) + 1;
}

// What the module's last start lacks (its frames dropped apart, which add
// up over the starts).
FramesMissingStr MissingOfStart(const Kmx40RunFramesStr& f)
{
    const Kmx40StartCountsStr& counts = f.counts;
    FramesMissingStr missing;
    // Each overflow the library told of lost a frame at least; it tells no
    // count.
    missing.lost = counts.overflows;
    missing.dropped = counts.dropped;
    if (!counts.end_counted) return missing;
    missing.left = counts.left_events + (counts.left_partly ? 1u : 0u);
    // A module starting its frames on its own period took a known number of
    // them by the run's end: those neither read nor waiting were lost.
    if (f.start.period_ns > 0) {
        const std::uint64_t kept = counts.read + counts.left_events;
        const std::uint64_t taken = FramesSurelyTaken(f.start, counts.end_ns);
        if (taken > kept) missing.lost = std::max(missing.lost, taken - kept);
    }
    return missing;
}

// Adds what the last start lacks to the recording's figures and begins the
// next start afresh.
void FoldStart(Kmx40RunFramesStr& f)
{
    const FramesMissingStr missing = MissingOfStart(f);
    f.before.lost += missing.lost;
    f.before.left += missing.left;
    f.before.dropped += missing.dropped;
    f.start = Kmx40StartStr{};
    f.counts = Kmx40StartCountsStr{};
}

} // namespace

int Kmx40Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX40_DESC& desc = Desc(row);
    const int rc = KmxOpenModule(row, desc, KMX40_Init, KMX40_Open, KMX40_Close, [&] {
        return KMX40_FPGAIsLoaded(&desc) == KMX_OK ? KMX_OK : KMX40_LoadFPGA(&desc, kFpgaFile, 0, 0);
    });
    if (rc != 0) return rc;
    FillDescriptor(row, Kmx40ProgramStartsFrames);
    DummyFrame(row);
    return 0;
}

int Kmx40Close(int row) { return KmxCloseModule(row, Kmx40State.hkmx40, KMX40_Close); }

int TestRateKmx40(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    if (d.kadr_period < kMinPeriodUs) d.kadr_period = kMinPeriodUs;
    KMX40_DESC& desc = Desc(row);
    double achieved = 0.0;
    KMX40_FillAdcFreq(&desc, 1'000'000.0 / d.kadr_period, 0, &achieved);
    d.family_int[5] = desc.adc_div1;
    d.family_int[4] = desc.adc_div2;
    // No rate found: the period stays as asked rather than becoming infinite.
    if (achieved > 0.0) d.kadr_period = 1'000'000.0 / achieved;
    d.adc_rate = 0.0;
    return 0;
}

int Kmx40_start(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    KMX40_DESC& desc = Desc(row);
    Kmx40RunFramesStr& f = Kmx40State.run_frames[row];
    FoldStart(f);
    const bool periodic = desc.frame_start_mode == Kmx40PeriodicFrames;
    f.start.period_ns = periodic ? (desc.frame_div + 1.0) * 1e3 : 0.0;
    f.start.frame_ns = periodic ? desc.frame_size * DevicesTree[row].kadr_period * 1e3 : 0.0;
    const int rc = KMX40_Start(&desc);
    f.start.start_ns = util::MonotonicNs();
    if (desc.frame_start_mode == Kmx40ProgramStartsFrames) KMX40_FrameStart(&desc);
    Kmx40State.frame_words[row] = 0;
    Kmx40State.first_frame[row] = 1;
    return rc;
}

int Kmx40_stop(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    const int rc = KMX40_Stop(&Desc(row));
    FillDescriptor(row, Kmx40ProgramStartsFrames);
    DummyFrame(row);
    return rc;
}

int Kmx40EndInput(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    Kmx40State.run_frames[row].counts.input_ended_ns = util::MonotonicNs();
    return KMX40_Stop(&Desc(row));
}

int Kmx40StopAfterEnd(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    FillDescriptor(row, Kmx40ProgramStartsFrames);
    DummyFrame(row);
    return KMX_OK;
}

int Kmx40PrepareProc(int row, int) { return KmxPrepare(row, FillAndSet); }

namespace {

// One read of the run: the values of the frame under way, or of the next
// one. `dropped` tells a read whose frame gave no values for its status.
int ReadOfRun(double* output, int maxWords, int row, bool& dropped)
{
    Kmx40DriverState& s = Kmx40State;
    std::int32_t& kept = s.remainder[row];
    const int wait = GetWaitMode(row);
    // Failing waits and receives alike tell the engine that the link is
    // gone, so that the module is declared lost rather than waited for.
    Kmx40StartCountsStr& counts = s.run_frames[row].counts;
    const std::uint64_t asked_ns = s.in_frame[row].load() == 0 ? util::MonotonicNs() : 0;
    if (const int frame = WaitForFrame(row, true); frame <= 0) {
        if (frame == 0) counts.none_since_ns = asked_ns;
        counts.found_none = frame == 0;
        KmxNoteReceive(row, frame);
        return 0;
    }
    counts.found_none = false;
    const int ask = KmxReceiveLimit(maxWords, kept);
    if (ask <= 0) return 0;
    std::uint32_t* marks = wait ? KmxBufferStart().data() + kept : nullptr;
    int count = ReceiveOfRun(row, KmxBuffer1().data() + kept, marks, ask);
    if (count <= 0) return 0;
    // The frame's words are counted before the kept words go in front.
    count = KmxTakeFrames(row, CountFrameWords(row, count), wait, kept, DevicesTree[row].nch);
    if (count <= 0) return 0;
    const int values = ConvertFrame(row, output, count, kRunDropBits);
    if (values == 0) NoteDroppedFrame(row);
    dropped = values == 0;
    return values;
}

} // namespace

int Kmx40AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    Kmx40DriverState& s = Kmx40State;
    if (flag == 0) {
        s.in_frame[row] = 0; // a frame cut off by the last stop is not continued
        return KmxResetReceive(s, row);
    }
    if (!output) return 0;
    // A frame dropped for its status gives no values, yet the frames the
    // module took after it wait behind it: the read goes on to them, so that
    // the run's end, which reads until a read gives nothing, does not leave
    // them in the module. At most the frames its memory holds are passed.
    const std::int32_t turns = std::max(Kmx40FramesWaitingAtMost(row), 1);
    for (std::int32_t turn = 0; turn < turns; ++turn) {
        bool dropped = false;
        const int values = ReadOfRun(output, maxWords, row, dropped);
        if (!dropped) return values;
    }
    return 0;
}

std::int32_t Kmx40FramesWaitingAtMost(int row)
{
    if (!IsRow(row)) return 0;
    const KMX40_DESC& desc = Desc(row);
    const int mode = desc.frame_start_mode;
    if (mode == Kmx40ProgramStartsFrames || mode == Kmx40ContinuousStream) return 0;
    return Kmx40MemoryWords / std::max(desc.frame_words, 1) + 1;
}

bool Kmx40AsksFramesLeftAtEnd(int row)
{
    return Kmx40FramesWaitingAtMost(row) != 0 && !Kmx40State.run_frames[row].counts.found_none;
}

std::uint32_t Kmx40FramesLeftInMemory(int row)
{
    const std::int32_t most = Kmx40FramesWaitingAtMost(row);
    std::uint32_t events = 0;
    for (; events < static_cast<std::uint32_t>(most); ++events) {
        int event = KMX40_EVENT_NONE;
        if (KMX40_WaitEvent(&Desc(row), &event, nullptr, 0) < 0 || event != KMX40_EVENT_FRAME) break;
    }
    return events;
}

void Kmx40CountFramesLeftAtEnd(int row, std::optional<std::uint32_t> left, std::uint64_t asked_ns)
{
    if (Kmx40FramesWaitingAtMost(row) == 0) return;
    Kmx40StartCountsStr& counts = Kmx40State.run_frames[row].counts;
    // A module whose input ended took no frame after that moment.
    const auto until_input_end = [&counts](std::uint64_t ns) {
        return counts.input_ended_ns != 0 ? std::min(ns, counts.input_ended_ns) : ns;
    };
    if (counts.found_none) {
        // The end's reads took every frame there was: those the module took
        // since are beyond the run.
        counts.end_counted = true;
        counts.end_ns = until_input_end(counts.none_since_ns);
        counts.left_events = 0;
        counts.left_partly = false;
        return;
    }
    if (!left) return;
    // Every frame taken by the ask was read, or its event still waited.
    counts.end_counted = true;
    counts.end_ns = until_input_end(asked_ns);
    counts.left_events = *left;
    counts.left_partly = Kmx40State.in_frame[row].load() != 0 && !counts.dropping;
}

FramesMissingStr Kmx40TakeFramesMissing(int row)
{
    if (!IsRow(row)) return {};
    Kmx40RunFramesStr& f = Kmx40State.run_frames[row];
    FoldStart(f);
    return std::exchange(f.before, FramesMissingStr{});
}

int Kmx40_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx40State, row, buffer, FillAndSet, Kmx40SimpleThread);
}

int Kmx40SimpleThread(int flag)
{
    Kmx40DriverState& s = Kmx40State;
    const int row = s.service_row;
    if (!IsRow(row)) return 0;
    if (flag == 0) {
        s.in_frame[row] = 0;
        return KmxResetService(s, DevicesTree[row].nch, kServiceRequestWords);
    }
    if (!s.service_output || WaitForFrame(row, false) <= 0) return 0;
    const int count = KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
        const int received = KMX40_Recv(&Desc(row), words, marks, n, timeout_ms);
        return received > 0 ? CountFrameWords(row, received) : received;
    });
    if (count <= 0) return 0;
    return ConvertFrame(row, s.service_output, count, kServiceDropBits);
}

// ---- Calculators of the hardware setup -------------------------------------

double KMX40_CalcFreq(int row, double freq, std::int32_t* div1, std::int32_t* div2)
{
    if (!IsRow(row)) return 0.0;
    KMX40_DESC& desc = Desc(row);
    double achieved = 0.0;
    KMX40_FillAdcFreq(&desc, freq, 0, &achieved);
    if (div1) *div1 = desc.adc_div1;
    if (div2) *div2 = desc.adc_div2;
    return achieved;
}

double KMX40_CalcFrameFreq(int row, double freq, std::int32_t* frame_div)
{
    if (!IsRow(row)) return 0.0;
    KMX40_DESC& desc = Desc(row);
    double achieved = 0.0;
    KMX40_FillFrameFreq(&desc, freq, &achieved);
    if (frame_div) *frame_div = desc.frame_div;
    return achieved;
}

double KMX40_CalcFreqByDiv(int, std::int32_t div1, std::int32_t div2)
{
    const std::int64_t divisor = (std::int64_t{div1} + 1) * (std::int64_t{div2} + 1);
    return divisor == 0 ? 0.0 : static_cast<double>(10'000'000 / divisor);
}

double KMX40_CalcFrameFreqByDiv(int, std::int32_t frame_div)
{
    const auto divisor = static_cast<std::uint32_t>(frame_div) + 1u;
    return divisor == 0 ? 0.0 : static_cast<double>(1'000'000u / divisor);
}

void KMX40_TestAndCorrectFrameSize(std::int32_t channels, std::int32_t* frame, std::int32_t* prehistory)
{
    if (!frame || !prehistory) return;
    const std::int32_t limit = Kmx40MemoryWords / Channels(channels);
    if (*frame > limit) *frame = limit;
    else if (*frame < 0) *frame = 0;
    if (*prehistory > *frame) *prehistory = *frame;
    else if (*prehistory < 0) *prehistory = 0;
}

double KMX40_TestAndCorrectThreshold(std::int32_t range, double level)
{
    if (range < 0 || range >= 5) return level;
    const double r = kInputRanges[range];
    if (level > r) return r;
    if (level < -r) return -r;
    return level;
}

std::int32_t KMX40_GetMaxFrameSize(std::int32_t prehistory, std::int32_t channels, double freq, std::int32_t speed)
{
    const std::int32_t n = Channels(channels);
    const double s = Speed(speed);
    if (freq * n <= s || freq <= 0) return Kmx40MemoryWords / n;
    // The module records while the interface drains it: e points leave for
    // every point per channel that comes in.
    const double e = s / freq;
    return TruncToInt(e * (kMemoryWords - static_cast<double>(prehistory) * n) / (n * (n - e)));
}

double KMX40_GetMaxFreq(std::int32_t frame, std::int32_t prehistory, std::int32_t channels, std::int32_t speed)
{
    if (frame == 0) return 10'000'000.0;
    const std::int32_t n = Channels(channels);
    const double r = Speed(speed) * (kMemoryWords / n + frame - prehistory) / (static_cast<double>(n) * frame);
    if (!(r > 0)) return 0.0;
    const double k = std::trunc(10'000'000.0 / r);
    return 10'000'000.0 / (k + 1);
}

int KMX40_CheckFrameSize(std::int32_t channels, double freq, std::int32_t speed, std::int32_t* frame,
                         std::int32_t prehistory)
{
    if (!frame) return -1;
    const std::int32_t n = Channels(channels);
    const std::int32_t limit = Kmx40MemoryWords / n;
    if (*frame < 0 || prehistory < 0 || prehistory > *frame || *frame > limit || prehistory > limit) return -1;
    const double s = Speed(speed);
    if (freq * n <= s) return 1;
    if (freq <= 0) return -1;
    const double e = s / freq;
    const double largest = e * (kMemoryWords - static_cast<double>(n) * prehistory) / (n * (n - e));
    if (largest >= *frame) return 1;
    *frame = TruncToInt(largest);
    return 0;
}

int KMX40_CheckHstSize(std::int32_t channels, double freq, std::int32_t speed, std::int32_t* prehistory,
                       std::int32_t* largest)
{
    if (!prehistory) return -1;
    const std::int32_t n = Channels(channels);
    if (*prehistory < 0 || *prehistory > Kmx40MemoryWords / n || freq <= 0) return -1;
    const double g = kMemoryWords * (Speed(speed) / freq) / (static_cast<double>(n) * n);
    int result = 1;
    if (*prehistory > g) {
        *prehistory = TruncToInt(g);
        result = 0;
    }
    if (largest) *largest = TruncToInt(g);
    return result;
}

void Kmx40MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    Kmx40DriverState& s = Kmx40State;
    KmxMoveFamilyRow(s, s.hkmx40, from, to);
    s.frame_words[to] = s.frame_words[from].load();
    s.in_frame[to] = s.in_frame[from].load();
    s.first_frame[to] = s.first_frame[from].load();
}
