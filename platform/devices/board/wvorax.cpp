// The simulated board driver library. Boards come from the scenario; a
// streaming board's write position is brought up to the present whenever
// the program asks for it, from the simulation clock. Its samples come from
// the signal functions, made ahead on the library's own thread (see the
// producer below) or, where that has not got so far, when the position is
// asked.
#include "board/wvorax.h"

#include "board/board_models.h"
#include "board/sim_codes.h"
#include "board/wvorax_sim.h"
#include "sim/producer_thread.h"
#include "sim/sim_core.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using sim::vorax::Fault;
using sim::vorax::Model;

namespace sim::vorax {

// The call record of a test program (wvorax_sim.h); null in the program.
[[gnu::weak]] bool CallsRecorded();
[[gnu::weak]] void RecordCall(std::string_view name, int slot, std::string_view args,
                              std::span<const unsigned char> record);

namespace {

// The handle LoadAPIDLL gives out. FreeAPIDLL and CallCreateInstance compare the caller's handle
// with it and refuse any other value.
constexpr VoraxDll kDllToken = 0x7A11;

// Guards the boards and the flags below; the interface calls and the producer thread take it. It
// is recursive, so code that already holds it through LibraryMutex can still call the interface on
// the same thread.
std::recursive_mutex g_mutex;
bool g_initialised = false;
bool g_driver_missing = false;
bool g_loaded = false;
// The slots own the boards. An interface given to the program is a bare pointer to one of them, so
// each call has to find it here again (Resolve) before using it.
std::array<std::unique_ptr<VoraxBoard>, VORAX_SLOTS> g_boards;

// Used when the scenario has no vorax_board line at all. A scenario whose lines are all refused
// leaves the slots empty instead.
constexpr std::string_view kDefaultBoards = "vorax_board 0 U72B 5T012345\n"
                                            "vorax_board 1 P12 2007 dsp=2186\n";

std::string Upper(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The whole text must be the number: "12x" fails because parsing stops before its end. In base 16
// the digits stand without a prefix, so "300" is accepted and "0x300" is not.
template <class T>
bool ParseNumber(std::string_view text, T& out, int base = 10)
{
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc{} && p == end;
}

bool ParsePositive(std::string_view text, double& out)
{
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // from_chars also accepts "inf" and "nan", which the isfinite test turns away.
    return ec == std::errc{} && p == end && std::isfinite(out) && out > 0.0;
}

bool ParsePeriodMs(std::string_view text, std::uint64_t& ns)
{
    double ms = 0.0;
    // The ceiling of 1e9 ms keeps the product at 1e15 ns, well inside 64 bits. A period below one
    // nanosecond is cut to 0 and refused, since 0 means "no pulses" to NextPulse. A value of 0.5
    // gives 500000 ns.
    if (!ParsePositive(text, ms) || ms > 1e9) return false;
    ns = static_cast<std::uint64_t>(ms * 1e6);
    return ns > 0;
}

// A "vorax_board" line; false when it cannot be understood.
bool AddBoard(const sim::ScenarioLine& line)
{
    if (line.args.size() < 3) return false;
    int slot = -1;
    const Model* model = FindModel(line.args[1]);
    // The slot is checked against its range before it indexes g_boards. A slot that is already
    // filled refuses the line, so the first valid line for a slot wins.
    if (!ParseNumber(line.args[0], slot) || slot < 0 || slot >= VORAX_SLOTS || !model || g_boards[slot]) return false;
    auto b = std::make_unique<VoraxBoard>();
    b->slot = slot;
    b->model = model;
    b->serial = line.args[2] == "-" ? std::string{} : line.args[2];
    b->board_type = model->board_type;
    // Boards on the other buses get bases spaced by slot, 0xE200 for slot 2. A "base" option below
    // may still replace the value.
    b->base = model->bus == Bus::Isa ? 0x300 : 0xE000 + 0x100 * slot;
    b->buffer_limit = model->buffer_limit;
    for (std::size_t i = 3; i < line.args.size(); ++i) {
        const std::string& opt = line.args[i];
        const auto eq = opt.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = opt.substr(0, eq);
        const std::string_view value = std::string_view(opt).substr(eq + 1);
        bool ok = true;
        if (key == "type") ok = ParseNumber(value, b->board_type);
        else if (key == "base") ok = ParseNumber(value, b->base, 16);
        else if (key == "rev") ok = ParseNumber(value, b->revision);
        else if (key == "dsp") b->dsp_name = std::string(value);
        else if (key == "buffer") ok = ParseNumber(value, b->buffer_limit);
        else if (key == "sync") ok = ParsePeriodMs(value, b->sync_period_ns);
        else if (key == "frame_clock") ok = ParsePositive(value, b->frame_clock_hz);
        else ok = false;
        if (!ok) return false;
    }
    // Worked out after the options, because an ISA board takes its number from its base, which
    // "base=" may have changed. The number seeds the signals and the factory coefficients, so two
    // ISA boards differ through their bases.
    b->serial_number = model->bus == Bus::Isa ? static_cast<std::uint32_t>(b->base) : SerialNumberOf(b->serial);
    // The board enters its slot only here, so a line refused halfway through its options leaves
    // the slot empty.
    g_boards[slot] = std::move(b);
    return true;
}

void LoadScenario()
{
    // The slots must be emptied before the lines are read, or AddBoard would refuse each slot
    // still filled from the last load.
    for (auto& b : g_boards) b.reset();
    g_driver_missing = false;
    for (const auto& l : sim::ScenarioLines("vorax_driver"))
        if (!l.args.empty() && l.args[0] == "missing") g_driver_missing = true;
    auto lines = sim::ScenarioLines("vorax_board");
    if (lines.empty()) lines = sim::ParseScenario(kDefaultBoards);
    for (const auto& l : lines) {
        if (AddBoard(l)) continue;
        std::string text = "wvorax: scenario line ignored: vorax_board";
        for (const auto& a : l.args) text += " " + a;
        sim::LogCall(text);
    }
    g_initialised = true;
}

void EnsureInitialised()
{
    if (!g_initialised) LoadScenario();
}

// The record of one call, formatted only for a test program that keeps one:
// `args` makes the scalar arguments as text.
struct NoArgs {
    std::string operator()() const { return {}; }
};

template <class Args = NoArgs>
void Record(std::string_view name, const VoraxBoard* b, Args&& args = {}, const void* record = nullptr,
            std::size_t size = 0)
{
    // The recorder is a weak symbol, so its address is null when nothing defines it. The test
    // comes before args() is called, so the text of the arguments is not built unless it is kept.
    // A call without a board is recorded under slot -1.
    if (CallsRecorded == nullptr || !CallsRecorded()) return;
    const auto* bytes = static_cast<const unsigned char*>(record);
    RecordCall(name, b ? b->slot : -1, args(), {bytes, bytes ? size : 0});
}

// The board behind an interface address, when the driver is loaded and the
// interface is one of ours.
VoraxBoard* Resolve(VoraxIfc* ifc)
{
    EnsureInitialised();
    // The program's pointer is compared with the slots and not followed, so a value that matches
    // none gives null. The address ifc itself is read. While the driver is not loaded no interface
    // resolves, whatever it holds.
    if (!ifc || !*ifc || !g_loaded) return nullptr;
    for (auto& b : g_boards)
        if (b.get() == *ifc) return b.get();
    return nullptr;
}

bool Failing(const VoraxBoard& b, Fault f) { return (b.faults & FaultBit(f)) != 0; }

VoraxBoard* Board(int slot)
{
    EnsureInitialised();
    return slot >= 0 && slot < VORAX_SLOTS ? g_boards[slot].get() : nullptr;
}

// Timing of a block: the conversion period and the frame period in clock
// ticks. Corrects the block's rate and delay to the values made.
struct Timing {
    std::uint64_t conv_ticks;
    std::uint64_t frame_ticks;
};

// Rounds the asked rate and delay to whole clock ticks and writes the values reached back into the
// block. Every refusal comes before the first write, so a refused block keeps what the caller put
// there.
bool Quantise(const Model& m, BoardAdcParams& block, Timing& t)
{
    const int nch = block.nch;
    const double rate = block.adc_rate_khz;
    const double delay = block.kadr_delay_ms;
    if (nch < 1 || nch > VORAX_MAX_CHANNELS || !std::isfinite(rate) || rate <= 0 || !std::isfinite(delay) ||
        delay < 0)
        return false;
    const double clock = static_cast<double>(m.clock_hz);
    // The millionth of a tick absorbs floating-point error: a limit meant as 40 ticks but computed
    // as 40.0000000001 must not be rounded up to 41. The upper limit below is treated the same way
    // in the other direction.
    const double lo = std::ceil(m.min_period_us * clock / 1e6 - 1e-6);
    const double hi = std::floor(m.max_period_us * clock / 1e6 + 1e-6);
    // A 40 MHz clock asked for 300 kHz gives 133.33 ticks, rounded to 133, and the block then
    // reports 300.75 kHz. The lower bound is at least 1 so that the period cannot be zero;
    // std::clamp needs the upper bound to be no smaller than that.
    const double conv = std::clamp(std::round(clock / (rate * 1000.0)), std::max(lo, 1.0), hi);
    t.conv_ticks = static_cast<std::uint64_t>(conv);
    // A frame lasts at most ten seconds.
    const double longest = 10.0 * clock;
    const double d = std::min(std::round(delay * 1e-3 * clock), longest);
    // The two branches read the delay differently. With 4 channels, 100 ticks a conversion and a
    // delay of 250 ticks, an ISA frame is max(250, 400) = 400 ticks, while the others get 3 * 100
    // + 250 = 550.
    if (m.bus == Bus::Isa) {
        // The ISA boards take the whole frame interval as their delay.
        t.frame_ticks = std::max(static_cast<std::uint64_t>(d), static_cast<std::uint64_t>(nch) * t.conv_ticks);
        block.kadr_delay_ms = static_cast<double>(t.frame_ticks) / clock * 1e3;
    } else {
        // Here the delay runs from the start of a frame's last conversion to the next frame, so it
        // cannot be shorter than that conversion. A delay of 50 ticks with 100-tick conversions
        // becomes 100, and the channels follow without a gap.
        const auto delay_ticks = std::max(static_cast<std::uint64_t>(d), t.conv_ticks);
        t.frame_ticks = static_cast<std::uint64_t>(nch - 1) * t.conv_ticks + delay_ticks;
        block.kadr_delay_ms = static_cast<double>(delay_ticks) / clock * 1e3;
    }
    block.adc_rate_khz = clock / conv / 1000.0;
    return true;
}

// The write position lies at a different place for the P21 layout. GetSyncData reads wherever the
// program points it, so this offset has to agree with the one the program uses for its model.
std::size_t SyncOffset(const VoraxBoard& b)
{
    return b.model->layout == Layout::P21 ? VORAX_SYNC_OFFSET_P21 : VORAX_SYNC_OFFSET;
}

void StorePosition(VoraxBoard& b, std::int32_t position)
{
    // Copied as bytes because the sync area is a plain byte array and need not be aligned for an
    // int32 at this offset.
    std::memcpy(b.sync_area.data() + SyncOffset(b), &position, sizeof position);
}

// What the samples of a stream depend on: a copy lets them be made away from
// the board, outside the library's lock.
struct StreamShape {
    const Model* model = nullptr;
    std::uint32_t serial_number = 0;
    int nch = 0;
    std::array<ChannelRange, VORAX_MAX_CHANNELS> chan{};
    std::uint64_t frame_ticks = 0;
};

// Filled by position, so the order here must follow the order of the members in StreamShape.
StreamShape ShapeOf(const VoraxBoard& b) { return {b.model, b.serial_number, b.nch, b.chan, b.frame_ticks}; }

// Samples [from, to) of a stream, one after the other from `out` as the ring
// holds them: each sample as the board's converter gives it, the P21's in a
// 32-bit word with its tag and frame position.
void MakeSamples(const StreamShape& s, std::uint64_t from, std::uint64_t to, std::byte* out)
{
    const Model& m = *s.model;
    // Each channel is sampled once a frame, so its signal runs at the frame rate: 40 MHz over 400
    // ticks is 100 kHz. The conversion period does not enter, and all positions of a frame show
    // the same instant.
    const double frame_rate = static_cast<double>(m.clock_hz) / static_cast<double>(s.frame_ticks);
    const std::int32_t limit_hi = CodeLimitHigh(m.code_full_scale);
    const auto codes = [&](int pos, std::uint64_t first_frame, std::span<std::int32_t> column) {
        const ChannelRange cr = s.chan[static_cast<std::size_t>(pos)];
        // The range narrows the full scale: 5 V with a divisor of 2 gives 2.5 V. The limits are
        // those of two's complement, one code further on the negative side, as in -8192..8191.
        const sim::Converter converter{m.full_scale_v / m.divisors[cr.range], m.code_full_scale, -limit_hi - 1,
                                       limit_hi};
        sim::SignalCodes(s.serial_number, cr.channel, first_frame, frame_rate, converter, column);
    };
    const auto nch = static_cast<std::size_t>(s.nch);
    if (m.sample_bytes == 4) {
        auto* words = reinterpret_cast<std::uint32_t*>(out);
        const auto put = [&](std::uint64_t i, int pos, std::uint64_t, std::span<const std::int32_t> column) {
            // The upper half of a P21 word carries the tag and the position in the frame, the same
            // for a whole column, so it is built once for each column.
            const std::uint32_t tag = static_cast<std::uint32_t>(VORAX_P21_TAG | pos) << 16;
            sim::PutColumn(words + i, nch, column, [tag](std::size_t, std::int32_t code) {
                // The step through 16 bits keeps a negative code out of the upper half: -1 becomes
                // 0x0000FFFF, where a direct widening to 0xFFFFFFFF would overwrite the tag.
                return tag | static_cast<std::uint16_t>(static_cast<std::int16_t>(code));
            });
        };
        sim::InterleavedSamples(from, to, s.nch, codes, put);
    } else {
        auto* samples = reinterpret_cast<std::int16_t*>(out);
        const auto put = [&](std::uint64_t i, int, std::uint64_t, std::span<const std::int32_t> column) {
            sim::PutColumn(samples + i, nch, column,
                           [](std::size_t, std::int32_t code) { return static_cast<std::int16_t>(code); });
        };
        sim::InterleavedSamples(from, to, s.nch, codes, put);
    }
}

std::size_t SampleBytes(const VoraxBoard& b) { return static_cast<std::size_t>(b.model->sample_bytes); }

// Stream positions count on without end and are folded into the ring here. With a ring of 1000
// two-byte samples, position 2300 lies at byte 600. ring_len must not be zero.
std::byte* RingAt(VoraxBoard& b, std::uint64_t k) { return b.buffer.get() + k % b.ring_len * SampleBytes(b); }

// Where samples [from, to) of the stream (at most a ring of them) pass the
// ring's end: the first that lands at its start, or `to`.
std::uint64_t RingWrap(const VoraxBoard& b, std::uint64_t from, std::uint64_t to)
{
    // With a ring of 1000, samples 900 to 1100 split at 1000; samples 200 to 500 do not reach the
    // end and give 500, which tells the caller there is no second part.
    return std::min(to, from + (b.ring_len - from % b.ring_len));
}

// Samples [from, to) of the stream into the ring.
void WriteSamples(VoraxBoard& b, std::uint64_t from, std::uint64_t to)
{
    const StreamShape shape = ShapeOf(b);
    const std::uint64_t wrap = RingWrap(b, from, to);
    MakeSamples(shape, from, wrap, RingAt(b, from));
    if (to > wrap) MakeSamples(shape, wrap, to, RingAt(b, wrap));
}

// Samples [from, to) made elsewhere, at `made`, into the ring.
void CopyIntoRing(VoraxBoard& b, std::uint64_t from, std::uint64_t to, const std::byte* made)
{
    const std::uint64_t wrap = RingWrap(b, from, to);
    // The first run fills the ring up to its end and the second goes on from its start. `made` is
    // one unbroken block, so the second run begins where the first stopped reading.
    std::memcpy(RingAt(b, from), made, (wrap - from) * SampleBytes(b));
    if (to > wrap) std::memcpy(RingAt(b, wrap), made + (wrap - from) * SampleBytes(b), (to - wrap) * SampleBytes(b));
}

// Samples converted in the present burst by the time now.
std::uint64_t BurstSamples(const VoraxBoard& b, std::uint64_t now)
{
    // A burst that starts after `now` has no samples yet; without the test the unsigned difference
    // would wrap to a huge time.
    const std::uint64_t elapsed = now > b.start_ns ? now - b.start_ns : 0;
    std::uint64_t done = sim::ConversionsDone(sim::TicksIn(elapsed, b.model->clock_hz), b.frame_ticks, b.conv_ticks,
                                              static_cast<std::uint64_t>(b.nch));
    // A hardware series stops by itself: 100 frames of 4 channels never count more than 400
    // samples, however long ago the burst began.
    if (b.series_frames > 0) done = std::min(done, b.series_frames * static_cast<std::uint64_t>(b.nch));
    return done;
}

// The time the burst's last conversion is done: the earliest moment the
// board can take the next synchronisation pulse.
std::uint64_t BurstEndNs(const VoraxBoard& b)
{
    const std::uint64_t frames = b.series_frames;
    const double ticks = static_cast<double>(frames - 1) * static_cast<double>(b.frame_ticks) +
                         static_cast<double>(b.nch) * static_cast<double>(b.conv_ticks);
    return b.start_ns + static_cast<std::uint64_t>(ticks * 1e9 / static_cast<double>(b.model->clock_hz));
}

// The next scenario pulse at or after `from`, if the scenario pulses the input.
bool NextPulse(VoraxBoard& b, std::uint64_t from, std::uint64_t now, std::uint64_t& at)
{
    if (b.sync_period_ns == 0) return false;
    // Pulse k comes k periods after the stream's start, counted from 1. The division rounds up:
    // with a 10 ms period and `from` at 25 ms, k is 3 and the pulse comes at 30 ms. Pulses that
    // fell within a burst are passed over, and starting from pulses_used + 1 keeps one pulse from
    // starting two bursts.
    std::uint64_t k = std::max<std::uint64_t>(b.pulses_used + 1,
                                              from > b.stream_start_ns
                                                  ? (from - b.stream_start_ns + b.sync_period_ns - 1) / b.sync_period_ns
                                                  : 1);
    at = b.stream_start_ns + k * b.sync_period_ns;
    // A pulse still to come is not marked as used, so a later call finds it again.
    if (at > now) return false;
    b.pulses_used = k;
    return true;
}

} // namespace

void BeginBurst(VoraxBoard& b, std::uint64_t at_ns)
{
    b.waiting_edge = false;
    b.start_ns = at_ns;
    // Fill adds skip back to this base, so a new burst starts exactly at the present write
    // position and its first conversion becomes the next sample of the stream. Should skip exceed
    // written, the unsigned wrap cancels in that addition.
    b.burst_base = b.written - b.skip;
}

namespace {

// Moves the write position to `target`, making only those samples that are not in the ring yet. A
// target at or behind the present position changes nothing, so the position never runs backwards.
void WriteUpTo(VoraxBoard& b, std::uint64_t target)
{
    if (target <= b.written) return;
    // More unread samples than the ring holds means the oldest are lost. With a ring of 1000,
    // nothing read and a target of 1500, the reader's mark moves to 500, the oldest sample still
    // held, and one overrun is counted however many samples went.
    if (target - b.consumed > b.ring_len) {
        ++b.overruns;
        b.consumed = target - b.ring_len;
    }
    // Samples the library's thread made ahead are in the ring already.
    const std::uint64_t from = std::max(b.written, target > b.ring_len ? target - b.ring_len : 0);
    // Samples that would be overwritten within this same step are not made at all. With 200
    // written, a ring of 1000 and a target of 1500, work starts at 500; if the producer has
    // reached 900, only 900 to 1500 are left to make.
    const std::uint64_t made = std::max(from, b.made_ahead);
    if (made < target) WriteSamples(b, made, target);
    b.made_ahead = std::max(b.made_ahead, target);
    b.written = target;
    // The program sees an index into the ring, not a count: 1500 in a ring of 1000 reads as 500.
    // The samples are stored before the position that announces them.
    StorePosition(b, static_cast<std::int32_t>(target % b.ring_len));
}

// Brings the ring up to the present. In a hardware series each burst ends
// after its frames and the board waits for the next pulse.
void Fill(VoraxBoard& b)
{
    if (!b.streaming || b.ring_len == 0) return;
    // A non-zero silent_ns freezes the board at that time: it still counts as streaming, but its
    // position stops moving.
    const std::uint64_t now = b.silent_ns != 0 ? std::min(sim::NowNs(), b.silent_ns) : sim::NowNs();
    // One pass handles one burst. Several pulses may have come since the last call, so the loop
    // goes on until a burst is unfinished or the next pulse lies in the future.
    for (;;) {
        if (b.waiting_edge) {
            // Before the first sample any pulse since the start will do. Afterwards the board is
            // deaf until its last burst is over, so the search begins at that burst's end.
            const std::uint64_t from = b.written == 0 ? b.stream_start_ns : BurstEndNs(b);
            std::uint64_t at = 0;
            if (!NextPulse(b, from, now, at)) return;
            BeginBurst(b, at);
        }
        WriteUpTo(b, b.burst_base + BurstSamples(b, now) + b.skip);
        // Without a series there is a single burst that never ends, so one pass is enough.
        if (b.series_frames == 0 || BurstSamples(b, now) < b.series_frames * static_cast<std::uint64_t>(b.nch))
            return;
        b.waiting_edge = true; // this run of the series is complete
    }
}

// One counter serves all boards, so no two resets share a number. ProduceLocked relies on this to
// recognise that a stream was restarted while it was making samples for it.
std::uint64_t g_next_generation = 1;

// Returns a stream to position zero and stops it. The new generation makes the producer drop a
// chunk it is still working on. The channels, timing, ring length and buffer stay, so StartVDevice
// can reset and run again with the same parameters.
void ResetStream(VoraxBoard& b)
{
    b.generation = g_next_generation++;
    b.streaming = false;
    b.waiting_edge = false;
    b.written = b.consumed = b.skip = b.made_ahead = 0;
    b.silent_ns = 0;
    b.pulses_used = b.burst_base = 0;
    b.sync_area.fill(std::byte{0});
}

// ---- the producer: samples made ahead on the library's own thread ----
//
// A real board fills its ring without the reader's help. So that the
// simulation costs the reading thread no more than that, a streaming
// board's samples are made ahead on the library's own thread: up to a
// second of them past those the board has converted by now, into ring
// slots whose samples the reader has taken. Bringing the ring up to the
// present then only moves the write position over them. Samples are a pure
// function of their position: whoever made them, and whenever, the ring
// holds the same.

constexpr std::uint64_t kProduceChunkSamples = 1u << 16; // made per turn, outside the lock

std::uint64_t SamplesPerSecond(const VoraxBoard& b)
{
    // 4 channels on a 40 MHz clock with frames of 400 ticks make 400000 samples a second. The
    // lower bound of 1 avoids a division by zero before a board has its timing.
    return static_cast<std::uint64_t>(b.nch) * b.model->clock_hz / std::max<std::uint64_t>(b.frame_ticks, 1);
}

// The end of what may be made ahead.
std::uint64_t AheadLimit(const VoraxBoard& b)
{
    // Sample k + ring_len takes the slot of sample k, so going past consumed + ring_len would
    // overwrite unread data. With 500 consumed, 1200 written and a ring of 1000, making ahead
    // stops at 1500 even if a second holds far more. At least one sample is allowed, so very slow
    // streams also advance.
    return std::min(b.consumed + b.ring_len, b.written + std::max<std::uint64_t>(SamplesPerSecond(b), 1));
}

std::uint64_t NextToMake(const VoraxBoard& b) { return std::max(b.made_ahead, b.written); }

bool WantsSamples(const VoraxBoard& b)
{
    // False as well once a board is as far ahead as it may go, which is how the producer runs out
    // of work. The ring length is tested because the ring arithmetic divides by it.
    return b.streaming && b.buffer && b.ring_len > 0 && NextToMake(b) < AheadLimit(b);
}

// The streaming board with the fewest samples ready, or -1.
int NeediestBoardLocked()
{
    int slot = -1;
    std::uint64_t fewest = UINT64_MAX;
    for (const auto& b : g_boards) {
        // Need is measured as the samples ready beyond the write position. On a tie the lower slot
        // is kept, because an equal count does not replace it.
        if (!b || !WantsSamples(*b) || NextToMake(*b) - b->written >= fewest) continue;
        fewest = NextToMake(*b) - b->written;
        slot = b->slot;
    }
    return slot;
}

// One turn of the producer: the next chunk of the neediest board, made
// outside the lock and stored unless the stream changed or the reader's ask
// made those samples meanwhile.
bool ProduceLocked(std::unique_lock<std::recursive_mutex>& lock, std::vector<std::byte>& made)
{
    const int slot = NeediestBoardLocked();
    if (slot < 0) return false;
    // This reference is good only until the unlock, since the board may be closed, restarted or
    // replaced meanwhile. The range, the generation and the shape are therefore copied first, and
    // the samples go into `made` instead of the ring.
    const VoraxBoard& b = *g_boards[static_cast<std::size_t>(slot)];
    const std::uint64_t from = NextToMake(b);
    const std::uint64_t to = std::min(AheadLimit(b), from + kProduceChunkSamples);
    const std::uint64_t generation = b.generation;
    const StreamShape shape = ShapeOf(b);
    made.resize((to - from) * SampleBytes(b));
    lock.unlock();
    MakeSamples(shape, from, to, made.data());
    lock.lock();
    VoraxBoard* now = g_boards[static_cast<std::size_t>(slot)].get();
    // The slot is looked up afresh and the chunk kept only if the same stream still wants samples
    // from this very position. Within one generation the read and write marks only grow in this
    // code, so `to` is still inside the limit and needs no second check.
    if (!now || now->generation != generation || !WantsSamples(*now) || NextToMake(*now) != from) return true;
    CopyIntoRing(*now, from, to, made.data());
    now->made_ahead = to;
    return true;
}

// Declared after the boards and their lock, so it ends (and joins) before them.
sim::ProducerThread<std::recursive_mutex> g_producer(g_mutex, [made = std::vector<std::byte>()](auto& lock) mutable {
    // The buffer lives in the closure, so its memory is used again from turn to turn.
    return ProduceLocked(lock, made);
});

} // namespace

// Factory coefficients differ from board to board, so each can be told apart.
float FactoryOffsetOf(const VoraxBoard& b, int i) { return 0.001f * static_cast<float>(b.serial_number % 97 + i); }
// For serial number 100 and i = 2 the scale is 1.0013, as 100 % 89 is 11, and the offset above is
// 0.005, as 100 % 97 is 3. The same board thus gives the same coefficients every time.
float FactoryScaleOf(const VoraxBoard& b, int i)
{
    return 1.0f + 0.0001f * static_cast<float>(b.serial_number % 89 + i);
}

namespace {

template <std::size_t N>
void PutText(char (&field)[N], std::string_view text)
{
    // Text longer than the field is cut so that the terminator fits: a field of 8 takes at most 7
    // characters.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void FillDescriptor(const VoraxBoard& b, BoardDescriptor& d)
{
    // Cleared first, so whatever the chosen layout does not write reads as zero, including the
    // rest of each text field.
    std::memset(&d, 0, sizeof d);
    switch (b.model->layout) {
    case Layout::U70:
        PutText(d.u70.serial, b.serial);
        break;
    case Layout::U71:
        PutText(d.u71.serial, b.serial);
        d.u71.revision = b.model->name == "U71M" ? 'B' : 'A';
        for (int i = 0; i < 4; ++i) {
            d.u71.factory_offset[i] = FactoryOffsetOf(b, i);
            d.u71.factory_scale[i] = FactoryScaleOf(b, i);
        }
        break;
    case Layout::P21:
        PutText(d.p21.serial, b.serial);
        for (int i = 0; i < 8; ++i) {
            d.p21.factory_offset[i] = FactoryOffsetOf(b, i);
            d.p21.factory_scale[i] = FactoryScaleOf(b, i);
        }
        break;
    case Layout::U72:
        PutText(d.u72.serial, b.serial);
        for (int i = 0; i < 12; ++i) {
            d.u72.factory_offset[i] = FactoryOffsetOf(b, i);
            d.u72.factory_scale[i] = FactoryScaleOf(b, i);
        }
        break;
    case Layout::P1x:
        PutText(d.p1x.serial, b.serial);
        PutText(d.p1x.model, b.model->name);
        PutText(d.p1x.dsp_name, b.dsp_name);
        for (int i = 0; i < 4; ++i) {
            // This layout holds its coefficients as 16-bit integers, so the float helpers are not
            // used. Serial number 100 with i = 1 gives an offset of 4 and a scale of 0x400C.
            d.p1x.factory_offset[i] = static_cast<std::uint16_t>(b.serial_number % 97 + i);
            d.p1x.factory_scale[i] = static_cast<std::uint16_t>(0x4000 + b.serial_number % 89 + i);
        }
        break;
    case Layout::Isa:
        PutText(d.isa.name, b.model->name);
        break;
    }
}

std::string Lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool BiosFileFits(const VoraxBoard& b, const char* path)
{
    std::error_code ec;
    // concat adds the extension to the text as it stands, so "fw/a.b" becomes "fw/a.b.bio";
    // replacing the extension would lose the ".b".
    const std::filesystem::path file = std::filesystem::path(path).concat(".bio");
    // On failure file_size returns the largest value, which passes the test for more than zero, so
    // ec is looked at after it. The name is compared in lower case and must be the one the model
    // asks for; the contents are not read.
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > 0 && !ec &&
           Lower(file.stem().string()) == b.model->bios;
}

std::string Hex(std::int32_t v)
{
    char buf[16];
    // Converted as unsigned, so a negative value shows its bit pattern: -1 gives 0xFFFFFFFF. Only
    // the digits go through Upper, which leaves the "x" small.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(v), 16);
    return "0x" + Upper(std::string(buf, p));
}

int IoRequest(VoraxBoard& b, BoardIoRequest& r)
{
    const auto& m = *b.model;
    switch (r.command) {
    case VORAX_IO_TTL_ENABLE:
        b.ttl_on = true;
        return VORAX_OK;
    case VORAX_IO_DAC_ENABLE:
        b.dac_on = true;
        return VORAX_OK;
    case VORAX_IO_TTL_IN:
        // The inputs are wired to the outputs; undriven lines read 0.
        r.data[0] = b.ttl_on ? static_cast<std::int32_t>(b.ttl_out) : 0;
        return VORAX_OK;
    case VORAX_IO_TTL_OUT:
        // There are 16 lines, so the upper half is dropped. The word is kept even while the
        // outputs are disabled and appears on the inputs once they are enabled.
        b.ttl_out = static_cast<std::uint32_t>(r.data[0]) & 0xFFFF;
        return VORAX_OK;
    case VORAX_IO_DAC_OUT:
        // A P21 request can set several outputs at once: each flagged channel takes its own value
        // and the others keep theirs. A request that flags none of them is an error.
        if (m.layout == Layout::P21) {
            bool any = false;
            for (int ch = 0; ch < m.dac_outputs; ++ch)
                if (r.flags[ch]) {
                    b.dac[ch] = r.data[ch];
                    any = true;
                }
            return any ? VORAX_OK : VORAX_ERR_ARGUMENT;
        }
        if (m.bus == Bus::Isa && m.dac_outputs == 1) {
            // A single output: the mode word selects no channel.
            b.dac[0] = r.data[0];
            return VORAX_OK;
        }
        // For the remaining boards the mode word is the output's index. A model without outputs
        // has no valid index, so it always ends here.
        if (r.mode < 0 || r.mode >= m.dac_outputs) return VORAX_ERR_UNSUPPORTED;
        b.dac[r.mode] = r.data[0];
        return VORAX_OK;
    default:
        return VORAX_ERR_ARGUMENT;
    }
}

} // namespace

std::recursive_mutex& LibraryMutex() { return g_mutex; }

// The function-local static is ready whenever it is first asked for, independent of the order in
// which globals are built. Null means that WaitLateAnswer does the waiting itself.
std::atomic<void (*)(std::uint32_t ms)>& LateAnswerWait()
{
    static std::atomic<void (*)(std::uint32_t ms)> wait{nullptr};
    return wait;
}

std::atomic<void (*)(int slot)>& CopyWrittenHook()
{
    static std::atomic<void (*)(int slot)> hook{nullptr};
    return hook;
}

VoraxBoard* BoardInSlot(int slot) { return Board(slot); }

bool& DriverMissing()
{
    // The scenario must be read before the reference is handed out. Otherwise the first later call
    // would load it and set the caller's value back to false.
    EnsureInitialised();
    return g_driver_missing;
}

void ReloadBoards()
{
    // The driver counts as unloaded after this, so no interface resolves until the program calls
    // LoadAPIDLL again.
    g_loaded = false;
    LoadScenario();
}

bool DriverLoaded() { return g_loaded; }

void BringUpToPresent(VoraxBoard& b) { Fill(b); }

// Does the producer's work on the calling thread, the whole way to the limit in one go. The range
// never exceeds a ring, as WriteSamples requires, because the limit is at most one ring past the
// read mark and the start is not before it.
void MakeSamplesAhead(VoraxBoard& b)
{
    if (!WantsSamples(b)) return;
    const std::uint64_t to = AheadLimit(b);
    WriteSamples(b, NextToMake(b), to);
    b.made_ahead = to;
}

} // namespace sim::vorax

using namespace sim::vorax;

extern "C" {

VoraxDll LoadAPIDLL(const char* driver_name)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    const std::string name = driver_name ? driver_name : "";
    Record("LoadAPIDLL", nullptr, [&] { return name; });
    // The name is compared without regard to case, and a null name counts as empty. Loads are not
    // counted: a second one succeeds too, and a single FreeAPIDLL ends them all.
    if (g_driver_missing || Lower(name) != "vorax.dll") return -1;
    g_loaded = true;
    return kDllToken;
}

int FreeAPIDLL(VoraxDll* dll)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    Record("FreeAPIDLL", nullptr);
    if (!dll || *dll != kDllToken || !g_loaded) return VORAX_ERR_NO_DRIVER;
    for (auto& b : g_boards)
        if (b) {
            // Resetting the stream first turns away any chunk the producer is still making for it.
            // The boards themselves stay in their slots for a later load.
            ResetStream(*b);
            b->open = b->bios = b->configured = false;
            b->buffer.reset();
        }
    g_loaded = false;
    return VORAX_OK;
}

VoraxIfc CallCreateInstance(VoraxDll* dll, int slot, int32_t* error)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    // Each way out passes through here, so the error word and the call record are filled for
    // refusals as well. The error pointer may be null. The pointer returned is borrowed; the slot
    // goes on owning the board.
    auto answer = [&](VoraxBoard* b, int32_t code) {
        if (error) *error = code;
        Record("CallCreateInstance", b,
               [&] { return "slot=" + std::to_string(slot) + " result=" + std::to_string(code); });
        return b;
    };
    if (!dll || *dll != kDllToken || !g_loaded) return answer(nullptr, VORAX_ERR_NO_DRIVER);
    VoraxBoard* b = Board(slot);
    if (!b || Failing(*b, Fault::CreateInstance)) return answer(nullptr, VORAX_ERR_DEVICE);
    return answer(b, VORAX_OK);
}

int OpenVDevice(VoraxIfc* ifc)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("OpenVDevice", b);
    if (!b || Failing(*b, Fault::Open)) return -1;
    b->open = true;
    return 0;
}

namespace {

// A call made to answer late waits outside the library's lock, so that the
// other boards' calls go on meanwhile.
void WaitLateAnswer(VoraxIfc* ifc, std::uint32_t VoraxBoard::*delay_ms)
{
    std::uint32_t ms = 0;
    {
        std::lock_guard lock(g_mutex);
        if (const VoraxBoard* b = Resolve(ifc)) ms = b->*delay_ms;
    }
    if (ms == 0) return;
    // An installed function replaces the wait entirely and receives the delay in milliseconds.
    if (const auto wait = sim::vorax::LateAnswerWait().load(std::memory_order_acquire)) return wait(ms);
    // The end is fixed once, so a wait that returns early does not lengthen the delay.
    const std::uint64_t until = sim::NowNs() + std::uint64_t{ms} * 1'000'000;
    while (sim::WaitForWords(until)) {}
}

} // namespace

int CloseVDevice(VoraxIfc* ifc)
{
    WaitLateAnswer(ifc, &VoraxBoard::close_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("CloseVDevice", b);
    if (!b) return VORAX_ERR_ARGUMENT;
    ResetStream(*b);
    b->open = b->bios = b->configured = b->armed = false;
    b->buffer.reset();
    // RequestBufferStream allocates when the size differs from this one. Zero makes the next
    // request allocate, even for the size used before.
    b->buffer_samples = 0;
    return VORAX_OK;
}

int GetSlotParam(VoraxIfc* ifc, SlotParams* params)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("GetSlotParam", b);
    if (!b || !params) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::SlotParam)) return VORAX_ERR_DEVICE;
    *params = SlotParams{};
    params->base = b->base;
    params->base_length = b->model->bus == Bus::Isa ? 16 : 0;
    params->irq = b->model->bus == Bus::Isa ? 5 : 0;
    // The enumerator values of Bus go to the program as they are, so renumbering them would change
    // what it reads.
    params->bus = static_cast<int32_t>(b->model->bus);
    params->slot = b->slot;
    params->channels = b->model->channels;
    params->board_type = b->board_type;
    return VORAX_OK;
}

int ReadPlataDescr(VoraxIfc* ifc, BoardDescriptor* descriptor)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("ReadPlataDescr", b);
    if (!b || !descriptor) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Descriptor)) return VORAX_ERR_DEVICE;
    FillDescriptor(*b, *descriptor);
    return VORAX_OK;
}

int LoadBios(VoraxIfc* ifc, const char* path_without_extension)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("LoadBios", b, [&] { return path_without_extension ? path_without_extension : "(null)"; });
    if (!b || !path_without_extension) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    // Models that need no BIOS are refused before the path is looked at, whatever file it names.
    if (b->model->bios.empty()) return VORAX_ERR_UNSUPPORTED;
    if (Failing(*b, Fault::Bios) || !BiosFileFits(*b, path_without_extension)) return VORAX_ERR_BIOS;
    // Nothing is taken from the file; the flag alone is what PlataTest and StartVDevice ask for.
    // It lasts over stops and restarts, until the board is closed or the driver freed.
    b->bios = true;
    return VORAX_OK;
}

int PlataTest(VoraxIfc* ifc)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("PlataTest", b);
    if (!b) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (!b->model->bios.empty() && !b->bios) return VORAX_ERR_BIOS;
    return Failing(*b, Fault::Test) ? VORAX_ERR_DEVICE : VORAX_OK;
}

int RequestBufferStream(VoraxIfc* ifc, uint32_t* size, int32_t flag)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("RequestBufferStream", b, [&] {
        return "size=" + (size ? std::to_string(*size) : std::string("(null)")) + " flag=" + std::to_string(flag);
    });
    if (!b || !size) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    // The ring of a running stream must not be replaced under its reader, so the program has to
    // stop first.
    if (b->streaming) return VORAX_ERR_BUSY;
    if (*size == 0 || *size > b->buffer_limit) return VORAX_ERR_BUFFER;
    if (*size != b->buffer_samples) {
        // Pages of the buffer are touched only when the ring reaches them.
        b->buffer = std::make_unique_for_overwrite<std::byte[]>(std::size_t{*size} * b->model->sample_bytes);
        b->buffer_samples = *size;
    }
    // The ring length and the data pointer given out before belonged to the earlier request, so
    // SetParametersStream has to run again before a start.
    b->configured = false;
    return VORAX_OK;
}

int FillDAQparameters(VoraxIfc* ifc, BoardAdcParams* block, int32_t kind)
{
    WaitLateAnswer(ifc, &VoraxBoard::params_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    // Recorded before Quantise changes the block, so the record shows the values as the program
    // asked for them.
    Record("FillDAQparameters", b, [&] { return "kind=" + std::to_string(kind); }, block, block ? sizeof *block : 0);
    if (!b || !block || (kind != VORAX_BLOCK_KIND_STREAM && kind != VORAX_BLOCK_KIND_EXTENDED))
        return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::FillParams)) return VORAX_ERR_DEVICE;
    Timing t{};
    // A trial run: the block gets the rate and delay the board would reach, by the same arithmetic
    // SetParametersStream uses, while the board's own state is left alone.
    return Quantise(*b->model, *block, t) ? VORAX_OK : VORAX_ERR_ARGUMENT;
}

int SetParametersStream(VoraxIfc* ifc, BoardAdcParams* block, int32_t kind, uint32_t* size, void** data,
                        void** sync, int32_t flag)
{
    WaitLateAnswer(ifc, &VoraxBoard::params_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record(
        "SetParametersStream", b,
        [&] {
            return "kind=" + std::to_string(kind) + " size=" + (size ? std::to_string(*size) : std::string("(null)")) +
                   " flag=" + std::to_string(flag);
        },
        block, block ? sizeof *block : 0);
    if (!b || !block || !size || !data || !sync ||
        (kind != VORAX_BLOCK_KIND_STREAM && kind != VORAX_BLOCK_KIND_EXTENDED))
        return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (b->streaming) return VORAX_ERR_BUSY;
    if (Failing(*b, Fault::SetParams)) return VORAX_ERR_DEVICE;
    if (!b->buffer) return VORAX_ERR_BUFFER;
    Timing t{};
    if (!Quantise(*b->model, *block, t) || block->irq_step < 1 || block->pages < 1) return VORAX_ERR_ARGUMENT;

    // The ring of step x pages samples must fit the reserved buffer.
    auto step = static_cast<std::uint32_t>(block->irq_step);
    auto pages = static_cast<std::uint32_t>(block->pages);
    // With 10000 samples reserved, a step of 3000 and 8 pages, the pages are cut to 3 and the ring
    // is 9000. The step is limited first, so the division gives at least one page. Both results go
    // back into the block for the program to read.
    step = std::min(step, b->buffer_samples);
    pages = std::min(pages, b->buffer_samples / step);
    block->irq_step = static_cast<int32_t>(step);
    block->pages = static_cast<int32_t>(pages);

    // Comes after every check, so a refused call leaves the previous parameters and positions as
    // they were.
    ResetStream(*b);
    b->nch = block->nch;
    for (int i = 0; i < b->nch; ++i) b->chan[i] = DecodeChannelWord(*b->model, block->chan[i], block->sync_threshold);
    b->conv_ticks = t.conv_ticks;
    // An external frame clock may replace this below. At 50 kHz on a 40 MHz clock a frame is 800
    // ticks, but never shorter than the conversions of all its channels.
    b->frame_ticks = t.frame_ticks;
    b->ring_len = step * pages;
    b->start_word = block->sync_start;
    b->sync_kind = block->sync_kind;
    // Zero means an endless stream. Other models ignore the series word of the block.
    b->series_frames = b->model->name == "U72B" && block->series_kadrs > 0
                           ? static_cast<std::uint64_t>(block->series_kadrs) : 0;
    // A frame clock word lets the external clock pace the frames.
    if (b->model->coding == sim::vorax::Coding::U72 && block->sync_channel != 0 && b->frame_clock_hz > 0.0)
        b->frame_ticks = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(b->nch) * b->conv_ticks,
            static_cast<std::uint64_t>(std::llround(static_cast<double>(b->model->clock_hz) / b->frame_clock_hz)));
    // The addresses handed out next are the ones later calls insist on: GetDataFromBuffer takes
    // sources inside this ring, and GetSyncData takes this very sync area. The size is in samples,
    // not bytes.
    b->configured = true;
    *size = b->ring_len;
    *data = b->buffer.get();
    *sync = b->sync_area.data();
    return VORAX_OK;
}

int EnableCorrection(VoraxIfc* ifc, uint16_t enable)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("EnableCorrection", b, [&] { return "enable=" + std::to_string(enable); });
    if (!b) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    b->correction = enable != 0;
    return VORAX_OK;
}

int InitStartVDevice(VoraxIfc* ifc)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("InitStartVDevice", b);
    if (!b) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    b->armed = true;
    return VORAX_OK;
}

int StartVDevice(VoraxIfc* ifc)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("StartVDevice", b);
    if (!b) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Start)) return VORAX_ERR_DEVICE;
    if (!b->model->bios.empty() && !b->bios) return VORAX_ERR_BIOS;
    if (!b->configured || !b->buffer) return VORAX_ERR_BUFFER;
    // The reset clears streaming and waiting_edge, so both are set after it. It also comes after
    // the checks, so a refused start does not wipe the positions of the last stream.
    ResetStream(*b);
    b->streaming = true;
    b->waiting_edge = WaitsForExternalStart(*b->model, b->start_word, b->sync_kind);
    // Both times begin together and then part: start_ns moves on with each burst, while
    // stream_start_ns stays as the origin the pulses are counted from.
    b->start_ns = b->stream_start_ns = sim::NowNs();
    g_producer.WakeLocked();
    return VORAX_OK;
}

int StopVDevice(VoraxIfc* ifc)
{
    WaitLateAnswer(ifc, &VoraxBoard::stop_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("StopVDevice", b);
    if (!b) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    Fill(*b); // what arrived before the stop stays readable
    // From here on Fill returns at once and the producer passes the board over. The ring and its
    // configuration remain, so the last samples can still be copied out.
    b->streaming = false;
    return VORAX_OK;
}

// Polled for every read: not recorded, so the call list stays small.
int GetSyncData(VoraxIfc* ifc, void* sync, uint32_t offset, int32_t* position)
{
    WaitLateAnswer(ifc, &VoraxBoard::position_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    // The offset is compared with the area's size less one int32, so the four bytes read below lie
    // inside it.
    if (!b || !position || sync != b->sync_area.data() || offset > VORAX_SYNC_AREA_BYTES - sizeof(int32_t))
        return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Position)) return VORAX_ERR_DEVICE;
    Fill(*b);
    // Bringing the position up uses samples made ahead, which gives the producer room to go on.
    if (WantsSamples(*b)) g_producer.WakeLocked();
    std::memcpy(position, b->sync_area.data() + offset, sizeof *position);
    return VORAX_OK;
}

namespace {

int CopyOutOfRing(VoraxIfc* ifc, const void* from, void* to, uint32_t bytes, int& slot)
{
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    if (!b || !from || !to || !b->buffer || !b->configured) return VORAX_ERR_ARGUMENT;
    if (Failing(*b, Fault::Copy)) return VORAX_ERR_DEVICE;
    slot = b->slot;
    const auto* ring = b->buffer.get();
    const std::size_t sample_bytes = static_cast<std::size_t>(b->model->sample_bytes);
    const std::size_t ring_bytes = std::size_t{b->ring_len} * sample_bytes;
    const auto* src = static_cast<const std::byte*>(from);
    if (src < ring || src >= ring + ring_bytes) return VORAX_ERR_ARGUMENT;
    const auto offset = static_cast<std::size_t>(src - ring);
    // The size is compared with what is left of the ring, so no sum can overflow and a copy never
    // passes the ring's end. A program whose data wraps has to make two calls. Only whole samples
    // are copied.
    if (bytes > ring_bytes - offset || offset % sample_bytes != 0 || bytes % sample_bytes != 0)
        return VORAX_ERR_ARGUMENT;
    // Done under the lock, so neither the producer nor Fill can rewrite these slots during the
    // copy.
    std::memcpy(to, src, bytes);

    // Remember how far the program has read, to tell overruns.
    const std::uint64_t end_pos = (offset + bytes) / sample_bytes % b->ring_len;
    // The distance from the end of the copy back to the write position. With a ring of 1000, 2300
    // written and a copy ending at index 250, it is 300 - 250 = 50, so the program has read up to
    // 2250. Adding ring_len keeps the unsigned difference from wrapping.
    const std::uint64_t behind = (b->written % b->ring_len + b->ring_len - end_pos) % b->ring_len;
    // A copy that ends past the write position early in a stream gives a distance larger than
    // written and is not counted. Reading older samples again does not move the mark back.
    if (b->written >= behind) b->consumed = std::max(b->consumed, b->written - behind);
    if (WantsSamples(*b)) g_producer.WakeLocked();
    return VORAX_OK;
}

} // namespace

int GetDataFromBuffer(VoraxIfc* ifc, const void* from, void* to, uint32_t bytes, uint32_t flag)
{
    (void)flag;
    int slot = -1;
    if (const int result = CopyOutOfRing(ifc, from, to, bytes, slot); result != VORAX_OK) return result;
    // Called with the library's lock released by CopyOutOfRing, so the hook may take its time
    // without stopping other boards. A failed copy does not reach it.
    if (const auto hook = sim::vorax::CopyWrittenHook().load(std::memory_order_acquire)) hook(slot);
    return VORAX_OK;
}

int IoAsync(VoraxIfc* ifc, BoardIoRequest* request)
{
    WaitLateAnswer(ifc, &VoraxBoard::io_delay_ms);
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record(
        "IoAsync", b,
        [&] { return request ? "command=" + std::to_string(request->command) : std::string("(null)"); }, request,
        request ? sizeof *request : 0);
    if (!b || !request) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Io)) return VORAX_ERR_DEVICE;
    return IoRequest(*b, *request);
}

int inword(VoraxIfc* ifc, uint32_t offset, uint16_t* data, uint32_t length, uint32_t key)
{
    (void)key;
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("inword", b, [&] { return "port=" + std::to_string(offset); });
    // The length is in bytes and must match the 16-bit word. The same check in inmdword asks for
    // 4.
    if (!b || !data || length != 2) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Io)) return VORAX_ERR_DEVICE;
    if (b->model->bus != Bus::Isa || offset != VORAX_ISA_DIGITAL_PORT) return VORAX_ERR_UNSUPPORTED;
    *data = static_cast<uint16_t>(b->ttl_out); // inputs wired to the outputs
    return VORAX_OK;
}

int outword(VoraxIfc* ifc, uint32_t offset, uint16_t* data, uint32_t length, uint32_t key)
{
    (void)key;
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("outword", b,
           [&] { return "port=" + std::to_string(offset) + (data ? " word=" + std::to_string(*data) : ""); });
    if (!b || !data || length != 2) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (Failing(*b, Fault::Io)) return VORAX_ERR_DEVICE;
    if (b->model->bus != Bus::Isa || offset != VORAX_ISA_DIGITAL_PORT) return VORAX_ERR_UNSUPPORTED;
    // Shares its word with the digital output of IoAsync, so a value written through either is
    // seen by both.
    b->ttl_out = *data;
    return VORAX_OK;
}

int inmdword(VoraxIfc* ifc, uint32_t offset, int32_t* data, uint32_t length, uint32_t key)
{
    (void)key;
    std::lock_guard lock(g_mutex);
    VoraxBoard* b = Resolve(ifc);
    Record("inmdword", b, [&] { return "register=" + Hex(static_cast<int32_t>(offset)); });
    if (!b || !data || length != 4) return VORAX_ERR_ARGUMENT;
    if (!b->open) return VORAX_ERR_NOT_OPEN;
    if (b->model->layout != Layout::P21 || offset != VORAX_P21_REVISION_REGISTER) return VORAX_ERR_UNSUPPORTED;
    *data = b->revision;
    return VORAX_OK;
}

} // extern "C"
