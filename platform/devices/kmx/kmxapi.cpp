// The simulated crate API: crate servers, crates and modules from the
// scenario, connections, start marks, paced word streams, the controller's
// memory areas.
#include "kmxapi.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "KMX40API.h"
#include "kmx_sim.h"
#include "kmx_model.h"
#include "sim/producer_thread.h"
#include "sim/sim_core.h"

static_assert(sizeof(KMX) == 36 && offsetof(KMX, port) == 4 && offsetof(KMX, serial) == 6 &&
              offsetof(KMX, channel) == 22, "the link descriptor layout is fixed");
static_assert(sizeof(KMX_CONF) == 14);

namespace kmxsim {
namespace {

std::mutex g_mutex;
Model g_model;

constexpr std::array<std::pair<std::string_view, std::uint16_t>, 14> kModels{{
    {"KMX3", KMX_MODULE_KMX3},   {"KMX5", KMX_MODULE_KMX5},   {"KMX7", KMX_MODULE_KMX7},
    {"KMX40", KMX_MODULE_KMX40}, {"KMX41", KMX_MODULE_KMX41}, {"KMX42", KMX_MODULE_KMX42},
    {"KMX60", KMX_MODULE_KMX60}, {"KMX61", KMX_MODULE_KMX61}, {"KMX62", KMX_MODULE_KMX62},
    {"KMX63", KMX_MODULE_KMX63}, {"KMX80", KMX_MODULE_KMX80}, {"KMX81", KMX_MODULE_KMX81},
    {"KMX82", KMX_MODULE_KMX82}, {"KMX90", KMX_MODULE_KMX90},
}};

std::optional<std::uint32_t> ParseAddress(const std::string& text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::optional<long> ParseNumber(const std::string& text, long lo, long hi)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

int FindCrateLocked(std::string_view serial)
{
    for (std::size_t i = 0; i < g_model.crates.size(); ++i)
        if (g_model.crates[i].serial == serial) return static_cast<int>(i);
    return -1;
}

int FindModuleLocked(std::string_view serial)
{
    for (std::size_t i = 0; i < g_model.modules.size(); ++i)
        if (g_model.modules[i].ident.serial == serial) return static_cast<int>(i);
    return -1;
}

bool KnownServerLocked(ServerKey key)
{
    return std::find(g_model.servers.begin(), g_model.servers.end(), key) != g_model.servers.end();
}

std::optional<ServerKey> ServerArgs(const sim::ScenarioLine& l, std::size_t at)
{
    const auto addr = ParseAddress(l.args[at]);
    if (!addr) { sim::ReportScenarioError(l, "bad IPv4 address \"" + l.args[at] + "\""); return std::nullopt; }
    const auto port = ParseNumber(l.args[at + 1], 1, 65535);
    if (!port) { sim::ReportScenarioError(l, "bad port \"" + l.args[at + 1] + "\" (1 to 65535)"); return std::nullopt; }
    return ServerKey{*addr, static_cast<std::uint16_t>(*port)};
}

void AddServer(const sim::ScenarioLine& l)
{
    if (l.args.size() != 2) return sim::ReportScenarioError(l, "crate_server needs <address> <port>");
    const auto key = ServerArgs(l, 0);
    if (!key) return;
    if (KnownServerLocked(*key)) return sim::ReportScenarioError(l, "crate server listed twice");
    g_model.servers.push_back(*key);
}

void AddCrate(const sim::ScenarioLine& l)
{
    if (l.args.size() != 4)
        return sim::ReportScenarioError(l, "crate needs <address> <port> <serial> <type 1..7>");
    const auto key = ServerArgs(l, 0);
    if (!key) return;
    if (!KnownServerLocked(*key)) return sim::ReportScenarioError(l, "no crate_server line for this address and port");
    const std::string& serial = l.args[2];
    if (serial.size() > 15 || serial == KMX_SERVER_CONTROL)
        return sim::ReportScenarioError(l, "crate serial \"" + serial + "\" is not usable (at most 15 characters)");
    if (FindCrateLocked(serial) >= 0) return sim::ReportScenarioError(l, "crate serial \"" + serial + "\" listed twice");
    const auto type = ParseNumber(l.args[3], KMX_CRATE_TYPE_CT1, KMX_CRATE_TYPE_CT7);
    if (!type) return sim::ReportScenarioError(l, "crate type \"" + l.args[3] + "\" unknown (1 to 7)");
    Crate c;
    c.serial = serial;
    c.server = *key;
    c.type = static_cast<std::uint8_t>(*type);
    c.module.fill(-1);
    g_model.crates.push_back(std::move(c));
}

void AddModule(const sim::ScenarioLine& l)
{
    if (l.args.size() != 4)
        return sim::ReportScenarioError(l, "module needs <crate serial> <slot 1..16> <model> <serial>");
    const int crate = FindCrateLocked(l.args[0]);
    if (crate < 0) return sim::ReportScenarioError(l, "no crate \"" + l.args[0] + "\" above this line");
    const auto slot = ParseNumber(l.args[1], 1, 16);
    if (!slot) return sim::ReportScenarioError(l, "slot \"" + l.args[1] + "\" out of 1 to 16");
    if (g_model.crates[crate].module[*slot - 1] >= 0) return sim::ReportScenarioError(l, "slot already holds a module");
    const auto model = std::find_if(kModels.begin(), kModels.end(), [&](auto& m) { return m.first == l.args[2]; });
    if (model == kModels.end()) return sim::ReportScenarioError(l, "unknown module model \"" + l.args[2] + "\"");
    const std::string& serial = l.args[3];
    if (serial.empty() || serial.size() > 15)
        return sim::ReportScenarioError(l, "module serial \"" + serial + "\" is not usable (at most 15 characters)");
    if (FindModuleLocked(serial) >= 0) return sim::ReportScenarioError(l, "module serial \"" + serial + "\" listed twice");
    Module m;
    m.ident = ModuleIdentity{model->second, serial, sim::SerialSeed(serial), l.args[0], static_cast<int>(*slot)};
    if (model->second == KMX_MODULE_KMX40) m.buffer_words = KMX40_MEMORY_WORDS; // its frame memory
    g_model.crates[crate].module[*slot - 1] = static_cast<int>(g_model.modules.size());
    g_model.modules.push_back(std::move(m));
}

} // namespace

void BuildLocked()
{
    const std::uint32_t next = g_model.next_session;
    g_model = Model{};
    g_model.next_session = next; // old descriptors never match a new connection
    for (const auto& l : sim::Scenario()) {
        if (l.keyword == "crate_server") AddServer(l);
        else if (l.keyword == "crate") AddCrate(l);
        else if (l.keyword == "module") AddModule(l);
    }
    g_model.built = true;
}

namespace {

void EnsureBuiltLocked()
{
    if (!g_model.built) BuildLocked();
}

Session* SessionLocked(const KMX* link)
{
    EnsureBuiltLocked();
    if (!link || link->state != KMX_LINK_OPEN) return nullptr;
    auto it = g_model.sessions.find(link->session);
    return it == g_model.sessions.end() ? nullptr : &it->second;
}

bool ServerUpLocked(ServerKey key) { return KnownServerLocked(key) && !g_model.down.count(key); }

int TakeFaultLocked(std::string_view serial, std::string_view call)
{
    return InjectedFaultLocked != nullptr ? InjectedFaultLocked(serial, call) : 0;
}

std::string SerialOfLocked(const Session* s, const KMX* link)
{
    if (s && s->module >= 0) return g_model.modules[s->module].ident.serial;
    if (s && s->crate >= 0) return g_model.crates[s->crate].serial;
    return link ? Text16(link->serial) : std::string("-");
}

void Log(std::string_view call, const std::string& serial, const std::string& details)
{
    if (!sim::CallsLogged()) return;
    std::string line(call);
    line += ' ';
    line += serial.empty() ? "-" : serial;
    if (!details.empty()) line += ' ' + details;
    sim::LogCall(std::move(line));
}

// An unreachable server answers nothing: the caller waits a short time-out.
void WaitForNoAnswer(std::uint32_t timeout_ms)
{
    if (sim::ManualClock()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeout_ms, 50)));
}

} // namespace

// ---- word streams ----

std::uint64_t BlockWords(const StreamConfig& c)
{
    return static_cast<std::uint64_t>(c.block_frames) * c.frame_words + 1;
}

namespace {

// A stream that makes words, or holds words it made before its stop.
bool Streaming(const Session& s) { return s.running || s.stopped; }

// `now` as the stream sees it: a stopped stream made nothing after its stop.
std::uint64_t StreamNow(const Session& s, std::uint64_t now) { return s.stopped ? std::min(now, s.stop_ns) : now; }

std::uint64_t FramesIn(std::uint64_t elapsed_ns, double fps)
{
    return static_cast<std::uint64_t>(static_cast<long double>(elapsed_ns) * fps / 1e9L);
}

std::uint64_t FrameDurationNs(std::uint64_t frames, double fps)
{
    return static_cast<std::uint64_t>(std::ceil(static_cast<long double>(frames) * 1e9L / fps));
}

// Start time of block b, or nullopt when it has not been taken yet.
std::optional<std::uint64_t> BlockStart(const Session& s, std::uint64_t b, std::uint64_t now)
{
    if (s.config.block_period_s > 0) {
        const std::uint64_t t = s.start_ns + static_cast<std::uint64_t>(b * s.config.block_period_s * 1e9);
        return t <= now ? std::optional(t) : std::nullopt;
    }
    if (b < s.block_starts_ns.size()) return s.block_starts_ns[b];
    return std::nullopt;
}

std::uint64_t CompleteBlocks(const Session& s, std::uint64_t now)
{
    std::uint64_t b = 0;
    const std::uint64_t duration = FrameDurationNs(s.config.block_frames, s.config.frames_per_s);
    for (;; ++b) {
        const auto t = BlockStart(s, b, now);
        if (!t || *t + duration > now) return b;
    }
}

} // namespace

// Decides the blocks taken whole by `now`: each is kept while the module's
// memory (its buffer words, less the words it holds undelivered) has room
// for it, else lost. Nothing is delivered between two calls, so deciding
// them at a call decides them as they came.
void SettleBlocksLocked(Session& s, std::uint64_t now)
{
    if (!Streaming(s) || s.config.block_frames <= 0 || s.module < 0) return;
    now = StreamNow(s, now);
    const std::uint64_t complete = CompleteBlocks(s, now);
    if (complete <= s.blocks_settled) return;
    const std::uint64_t bw = BlockWords(s.config);
    const std::uint64_t held = s.blocks_kept * bw - s.delivered;
    const std::uint64_t cap = g_model.modules[static_cast<std::size_t>(s.module)].buffer_words;
    const std::uint64_t room = cap > held ? (cap - held) / bw : 0;
    const std::uint64_t taken = complete - s.blocks_settled;
    const std::uint64_t kept = std::min(taken, room);
    s.blocks_kept += kept;
    s.blocks_settled = complete;
    if (kept == taken) return;
    s.blocks_lost += taken - kept;
    g_model.modules[static_cast<std::size_t>(s.module)].frames_lost += taken - kept;
    s.overflow_untold = true;
    if (!s.losses.empty() && s.losses.back().first_kept == s.blocks_kept) s.losses.back().lost_before = s.blocks_lost;
    else s.losses.push_back({s.blocks_kept, s.blocks_lost});
}

namespace {

// The block the module took as its kept block `kept`.
std::uint64_t TakenBlock(const Session& s, std::uint64_t kept)
{
    const auto after = std::upper_bound(s.losses.begin(), s.losses.end(), kept,
                                        [](std::uint64_t k, const Session::LossMark& m) { return k < m.first_kept; });
    return after == s.losses.begin() ? kept : kept + std::prev(after)->lost_before;
}

// Words the module has produced by `now` (of a frame-mode stream: kept, as
// last settled).
std::uint64_t ProducedWords(const Session& s, std::uint64_t now)
{
    now = StreamNow(s, now);
    if (!Streaming(s) || now < s.start_ns) return 0;
    if (s.config.block_frames > 0) return s.blocks_kept * BlockWords(s.config);
    return FramesIn(now - s.start_ns, s.config.frames_per_s) * s.config.frame_words;
}

struct WordAt {
    std::uint32_t word;
    std::uint64_t taken_ns; // when the word's frame was complete
};

WordAt WordAtPosition(const Session& s, std::uint64_t p)
{
    const StreamConfig& c = s.config;
    if (c.block_frames > 0) {
        const std::uint64_t bw = BlockWords(c);
        const std::uint64_t b = TakenBlock(s, p / bw), q = p % bw;
        const std::uint64_t t0 = *BlockStart(s, b, UINT64_MAX);
        if (q == bw - 1) return {c.trailer ? c.trailer(b) : 0u, t0 + FrameDurationNs(c.block_frames, c.frames_per_s)};
        const std::uint64_t f = q / c.frame_words;
        return {c.word(b * c.block_frames + f, static_cast<int>(q % c.frame_words)), t0 + FrameDurationNs(f + 1, c.frames_per_s)};
    }
    const std::uint64_t f = p / c.frame_words;
    return {c.word(f, static_cast<int>(p % c.frame_words)), s.start_ns + FrameDurationNs(f + 1, c.frames_per_s)};
}

// Marks emitted before `taken_ns`. A frame completed at the very instant of
// a mark was already taken before it.
std::uint64_t MarksBefore(const Crate& crate, std::uint64_t taken_ns)
{
    return static_cast<std::uint64_t>(
        std::lower_bound(crate.mark_times_ns.begin(), crate.mark_times_ns.end(), taken_ns) -
        crate.mark_times_ns.begin());
}

std::uint32_t MarkWord(const Crate& crate, std::uint64_t taken_ns, int slot)
{
    return (static_cast<std::uint32_t>(MarksBefore(crate, taken_ns) & 0xFFFF) << 16) | static_cast<std::uint32_t>(slot);
}

// Words p to p + n - 1 of a continuous stream: frames begun or left
// unfinished one word at a time, the whole frames between by the module's
// block filler.
void FillContinuousWords(const StreamConfig& c, std::uint64_t p, std::uint32_t* words, std::uint64_t n)
{
    const auto fw = static_cast<std::uint64_t>(c.frame_words);
    const std::uint64_t end = p + n;
    for (; p < end && p % fw != 0; ++p) *words++ = c.word(p / fw, static_cast<int>(p % fw));
    if (const std::uint64_t frames = (end - p) / fw; frames > 0) {
        c.fill_frames(p / fw, frames, words);
        words += frames * fw;
        p += frames * fw;
    }
    for (; p < end; ++p) *words++ = c.word(p / fw, static_cast<int>(p % fw));
}

// The mark words of words p to p + n - 1 of a continuous stream. Marks are
// rare: when none falls between the first and the last frame the word is
// the same throughout.
void FillContinuousMarks(const Session& s, const Crate& crate, int slot, std::uint64_t p, std::uint32_t* marks,
                         std::uint64_t n)
{
    const StreamConfig& c = s.config;
    const auto fw = static_cast<std::uint64_t>(c.frame_words);
    const auto taken = [&](std::uint64_t word) {
        return s.start_ns + FrameDurationNs(word / fw + 1, c.frames_per_s);
    };
    const std::uint64_t first = taken(p), last = taken(p + n - 1);
    if (MarksBefore(crate, first) == MarksBefore(crate, last)) {
        std::fill_n(marks, n, MarkWord(crate, first, slot));
        return;
    }
    for (std::uint64_t i = 0; i < n; ++i) marks[i] = MarkWord(crate, taken(p + i), slot);
}

// ---- the producer: words made on their own thread ----
//
// A real module's link hands over finished words; the receiving program
// spends nothing on making them. So that the simulation costs the receiving
// thread no more than that, continuous streams are synthesised ahead on the
// library's own thread, and a receive copies what is ready. Words are a pure
// function of their position: a receive that finds too few ready makes the
// rest itself, and the stream is the same either way.

constexpr std::uint64_t kProduceChunkWords = 1u << 15; // made per turn, outside the lock

// Words made ahead per stream as a test set them, 0 for the default; under
// g_mutex.
std::uint64_t g_ahead_words = 0;

// Words made ahead of the stream's receives: by default a second of its
// words, at most kDefaultAheadWords.
std::uint64_t AheadWindow(const Session& s)
{
    if (g_ahead_words != 0) return g_ahead_words;
    const auto frames = static_cast<std::uint64_t>(std::ceil(s.config.frames_per_s));
    return std::min(kDefaultAheadWords, frames * static_cast<std::uint64_t>(s.config.frame_words));
}

std::uint64_t g_next_generation = 1;

} // namespace

bool ProducedAhead(const Session& s)
{
    if (s.config.block_frames != 0 || !s.config.fill_frames) return false;
    // A stopped stream is made ahead only up to its end.
    return s.running || (s.stopped && s.ahead.first + s.ahead.count < ProducedWords(s, s.stop_ns));
}

// Lets the ready words begin at the next word to deliver: drops those
// delivered, or all of them when the receives went past them.
void AlignAheadLocked(Session& s)
{
    AheadWords& a = s.ahead;
    if (s.delivered < a.first || s.delivered > a.first + a.count) {
        a.first = s.delivered;
        a.count = 0;
        return;
    }
    a.count -= s.delivered - a.first;
    a.first = s.delivered;
}

void RestartStreamLocked(Session& s)
{
    s.generation = g_next_generation++;
    s.ahead.first = s.ahead.count = 0;
}

namespace {

// Copies up to n ready words from the next word to deliver; returns how many.
std::uint64_t TakeAheadLocked(Session& s, std::uint32_t* words, std::uint64_t n)
{
    AlignAheadLocked(s);
    const AheadWords& a = s.ahead;
    const std::uint64_t take = std::min(n, a.count);
    const std::uint64_t size = a.ring.size();
    for (std::uint64_t done = 0; done < take;) {
        const std::uint64_t at = (a.first + done) % size;
        const std::uint64_t piece = std::min(take - done, size - at);
        std::memcpy(words + done, a.ring.data() + at, piece * sizeof(std::uint32_t));
        done += piece;
    }
    return take;
}

void StoreAheadLocked(Session& s, const std::uint32_t* words, std::uint64_t n)
{
    AheadWords& a = s.ahead;
    const std::uint64_t window = AheadWindow(s);
    if (a.ring.size() != window) a.ring.resize(window);
    for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t at = (a.first + a.count) % window;
        const std::uint64_t piece = std::min(n - done, window - at);
        std::memcpy(a.ring.data() + at, words + done, piece * sizeof(std::uint32_t));
        a.count += piece;
        done += piece;
    }
}

// The running stream with the fewest words ready, when one has room.
std::uint32_t NeediestStreamLocked()
{
    std::uint32_t id = 0;
    std::uint64_t fewest = UINT64_MAX;
    for (auto& [key, s] : g_model.sessions) {
        if (!ProducedAhead(s)) continue;
        AlignAheadLocked(s);
        if (s.ahead.count < AheadWindow(s) && s.ahead.count < fewest) {
            fewest = s.ahead.count;
            id = key;
        }
    }
    return id;
}

// One turn of the producer: the next chunk of the neediest stream, made
// outside the lock and stored unless the stream changed or a receive made
// those words meanwhile.
bool ProduceLocked(std::unique_lock<std::mutex>& lock, std::vector<std::uint32_t>& chunk)
{
    const std::uint32_t id = NeediestStreamLocked();
    if (id == 0) return false;
    Session& s = g_model.sessions.at(id);
    const std::uint64_t from = s.ahead.first + s.ahead.count;
    const std::uint64_t n = std::min(kProduceChunkWords, AheadWindow(s) - s.ahead.count);
    const std::uint64_t generation = s.generation;
    const StreamConfig config = s.config;
    chunk.resize(kProduceChunkWords);
    lock.unlock();
    FillContinuousWords(config, from, chunk.data(), n);
    lock.lock();
    const auto it = g_model.sessions.find(id);
    if (it == g_model.sessions.end() || it->second.generation != generation || !ProducedAhead(it->second)) return true;
    Session& t = it->second;
    AlignAheadLocked(t);
    if (t.ahead.first + t.ahead.count == from) StoreAheadLocked(t, chunk.data(), n);
    return true;
}

// Declared after the model and its lock, so it ends (and joins) before them.
sim::ProducerThread<std::mutex> g_producer(g_mutex, [chunk = std::vector<std::uint32_t>()](auto& lock) mutable {
    return ProduceLocked(lock, chunk);
});

// Hands out the next n words of the session's stream (and their mark words).
void DeliverWords(Session& s, const Crate& crate, int slot, std::uint32_t* words, std::uint32_t* marks,
                  std::uint64_t n)
{
    const StreamConfig& c = s.config;
    if (c.block_frames == 0 && c.fill_frames) {
        const std::uint64_t ready = TakeAheadLocked(s, words, n);
        FillContinuousWords(c, s.delivered + ready, words + ready, n - ready);
        if (marks) FillContinuousMarks(s, crate, slot, s.delivered, marks, n);
        return;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const WordAt w = WordAtPosition(s, s.delivered + i);
        words[i] = w.word;
        if (marks) marks[i] = MarkWord(crate, w.taken_ns, slot);
    }
}

} // namespace

void EmitMarkLocked(Crate& crate)
{
    crate.mark_times_ns.push_back(sim::NowNs());
    std::sort(crate.mark_times_ns.begin(), crate.mark_times_ns.end());
}

namespace {

// ---- controller memory areas ----

std::uint32_t LoadWord(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void StoreWord(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int AreaCommand(Area& a, std::uint32_t arg)
{
    const std::uint32_t command = arg >> 28;
    if ((arg & 0x0FFFFFFFu) == 0 && command >= 1 && command <= 3) {
        if (a.state == KMX_AREA_FREE) return KMX_ERR_COMMAND;
        if (command == 1) a.state = KMX_AREA_VALID;
        else if (command == 3) a.state = KMX_AREA_INVALID;
        else a = Area{};
        return KMX_OK;
    }
    // Allocation: size in bits 8 and up (a full 1 MiB reaches bit 28), code in 0-7.
    const std::uint32_t size = (arg >> 8) & 0x1FFFFF;
    if (a.state != KMX_AREA_FREE || size == 0 || size > KMX_CTL_AREA_MAX) return KMX_ERR_COMMAND;
    a.state = KMX_AREA_ALLOCATED;
    a.code = static_cast<std::uint8_t>(arg & 0xFF);
    a.size = size;
    a.written = false;
    a.data.assign(size, 0);
    return KMX_OK;
}

std::uint32_t AreaStatus(const Area& a)
{
    return a.code | (a.size & 0xFFFFFu) << 8 | static_cast<std::uint32_t>(a.state) << 28 |
           (a.written ? 1u : 0u) << 30;
}

int ControllerRequest(Crate& crate, const std::uint8_t* req, std::uint32_t len, std::uint8_t* reply,
                      std::uint32_t reply_len)
{
    if (len < 16 || LoadWord(req) != 0xFFFFFFFFu) return KMX_ERR_ARGUMENT;
    const std::uint32_t kind = LoadWord(req + 4), command = LoadWord(req + 8), length = LoadWord(req + 12);
    const bool wants_reply = kind == KMX_CTL_REPLY;
    if (!wants_reply && kind != KMX_CTL_NO_REPLY) return KMX_ERR_ARGUMENT;
    if (wants_reply && (!reply || reply_len < length)) return KMX_ERR_ARGUMENT;
    if (command == KMX_CTL_VERSION) {
        if (!wants_reply || length < 2) return KMX_ERR_ARGUMENT;
        reply[0] = g_model.version_major;
        reply[1] = g_model.version_minor;
        return KMX_OK;
    }
    if (command >= KMX_CTL_AREA_BASE && command < KMX_CTL_AREA_BASE + KMX_CTL_AREAS) {
        Area& a = crate.areas[command - KMX_CTL_AREA_BASE];
        if (wants_reply) {
            if (length < 4) return KMX_ERR_ARGUMENT;
            StoreWord(reply, AreaStatus(a));
            return KMX_OK;
        }
        if (len < 20) return KMX_ERR_ARGUMENT;
        return AreaCommand(a, LoadWord(req + 16));
    }
    const std::uint32_t first = KMX_CTL_MEMORY_BASE * KMX_CTL_AREA_MAX;
    if (command >= first && command - first < KMX_CTL_AREAS * KMX_CTL_AREA_MAX) {
        Area& a = crate.areas[(command - first) / KMX_CTL_AREA_MAX];
        const std::uint32_t offset = (command - first) % KMX_CTL_AREA_MAX;
        if (a.state == KMX_AREA_FREE || length == 0 || std::uint64_t(offset) + length > a.size) return KMX_ERR_COMMAND;
        if (wants_reply) {
            std::memcpy(reply, a.data.data() + offset, length);
            return KMX_OK;
        }
        if (len < 16 + std::uint64_t(length)) return KMX_ERR_ARGUMENT;
        std::memcpy(a.data.data() + offset, req + 16, length);
        a.written = true;
        return KMX_OK;
    }
    return KMX_ERR_COMMAND;
}

} // namespace

Module* ModuleBySerialLocked(const std::string& serial)
{
    EnsureBuiltLocked();
    const int i = FindModuleLocked(serial);
    return i < 0 ? nullptr : &g_model.modules[i];
}

Crate* CrateBySerialLocked(const std::string& serial)
{
    EnsureBuiltLocked();
    const int i = FindCrateLocked(serial);
    return i < 0 ? nullptr : &g_model.crates[i];
}


// ---- helpers for the module libraries ----

std::string Fmt(const char* format, ...)
{
    std::array<char, 1024> buf{};
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    return buf.data();
}

std::string Text16(const char* text)
{
    if (!text) return {};
    return std::string(text, strnlen(text, 16));
}

int Enter(const KMX* link, std::string_view call, const std::string& details)
{
    std::uint32_t delay_ms = 0;
    {
        std::lock_guard lock(g_mutex);
        Session* s = SessionLocked(link);
        const std::string serial = SerialOfLocked(s, link);
        Log(call, serial, details);
        if (!s) return KMX_ERR_NOT_OPEN;
        if (!ServerUpLocked(s->server)) return KMX_ERR_LINK;
        if (const int fault = TakeFaultLocked(serial, call)) return fault;
        if (InjectedDelayMsLocked != nullptr) delay_ms = InjectedDelayMsLocked(serial, call);
    }
    if (delay_ms > 0 && WaitInjectedDelay != nullptr) WaitInjectedDelay(delay_ms);
    return 0;
}

int EnterUnopened(std::string_view call, std::string_view serial, const std::string& details)
{
    std::lock_guard lock(g_mutex);
    EnsureBuiltLocked();
    Log(call, std::string(serial), details);
    return TakeFaultLocked(serial, call);
}

int OpenModule(KMX* link, std::string_view call, std::uint32_t address, std::uint16_t port, const char* crate,
               int slot, std::uint16_t id, char* serial, const std::string& details)
{
    if (!link) return KMX_ERR_ARGUMENT;
    std::unique_lock lock(g_mutex);
    EnsureBuiltLocked();
    const std::string crate_serial = Text16(crate);
    Log(call, crate_serial + "/" + std::to_string(slot),
        Fmt("address=%u.%u.%u.%u port=%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
            address & 0xFF, port) + (details.empty() ? "" : " " + details));
    const ServerKey key{address, port};
    if (!ServerUpLocked(key)) {
        lock.unlock();
        WaitForNoAnswer(2000);
        return KMX_ERR_NO_SERVER;
    }
    const int c = FindCrateLocked(crate_serial);
    if (c < 0 || g_model.crates[c].server != key) return KMX_ERR_NO_CRATE;
    if (slot < 1 || slot > 16) return KMX_ERR_ARGUMENT;
    const int m = g_model.crates[c].module[slot - 1];
    if (m < 0 || g_model.modules[m].ident.id != id) return KMX_ERR_NO_MODULE;
    Module& mod = g_model.modules[m];
    if (int f = TakeFaultLocked(mod.ident.serial, call)) return f;
    if (link->state == KMX_LINK_OPEN) { // reopening a descriptor drops its old connection
        if (auto it = g_model.sessions.find(link->session); it != g_model.sessions.end()) {
            if (it->second.module >= 0) --g_model.modules[it->second.module].open_sessions;
            g_model.sessions.erase(it);
        }
    }
    link->address = address;
    link->port = port;
    std::memset(link->serial, 0, sizeof link->serial);
    std::memcpy(link->serial, crate_serial.data(), std::min<std::size_t>(crate_serial.size(), 15));
    link->session = g_model.next_session++;
    link->state = KMX_LINK_OPEN;
    Session s;
    s.server = key;
    s.crate = c;
    s.module = m;
    g_model.sessions[link->session] = std::move(s);
    if (serial) {
        std::memset(serial, 0, 16);
        std::memcpy(serial, mod.ident.serial.data(), std::min<std::size_t>(mod.ident.serial.size(), 15));
    }
    return mod.open_sessions++ > 0 ? KMX_ERR_ALREADY_OPEN : KMX_OK;
}

int CloseModule(KMX* link, std::string_view call)
{
    if (const int rc = Enter(link, call); rc != 0 && rc != KMX_ERR_LINK) return rc;
    return KMX_Close(link);
}

const ModuleIdentity* Identity(const KMX* link)
{
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    return s && s->module >= 0 ? &g_model.modules[s->module].ident : nullptr;
}

ModuleMemory* Memory(const KMX* link)
{
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    return s && s->module >= 0 ? &g_model.modules[s->module].memory : nullptr;
}

std::uint8_t TakeFrameStatus(const KMX* link)
{
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->module < 0) return 0;
    Module& m = g_model.modules[s->module];
    if (m.frame_status_calls <= 0) return 0;
    --m.frame_status_calls;
    return m.frame_status;
}

std::uint32_t CrateOutputs(const KMX* link)
{
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate < 0) return 0;
    std::uint32_t word = 0;
    for (int m : g_model.crates[s->crate].module)
        if (m >= 0) word |= g_model.modules[m].memory.outputs;
    return word;
}

// Waits out the late answer a test set for a call that has acted.
void AnswerLate(const KMX* link, std::string_view call)
{
    std::uint32_t delay_ms = 0;
    {
        std::lock_guard lock(g_mutex);
        const Session* s = SessionLocked(link);
        if (s && InjectedAnswerDelayMsLocked != nullptr)
            delay_ms = InjectedAnswerDelayMsLocked(SerialOfLocked(s, link), call);
    }
    if (delay_ms > 0 && WaitInjectedDelay != nullptr) WaitInjectedDelay(delay_ms);
}

int StartCall(KMX* link, std::string_view call)
{
    if (const int rc = Enter(link, call)) return rc;
    const int rc = Start(link);
    AnswerLate(link, call);
    return rc;
}

int StopCall(KMX* link, std::string_view call)
{
    if (const int rc = Enter(link, call)) return rc;
    const int rc = Stop(link);
    AnswerLate(link, call);
    return rc;
}

int RecvCall(KMX* link, std::string_view call, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms)
{
    if (const int rc = Enter(link, call, Fmt("count=%d marks=%d timeout=%d", count, marks ? 1 : 0, timeout_ms)))
        return rc;
    return Recv(link, words, marks, count, timeout_ms);
}

int Configure(KMX* link, StreamConfig config)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
    if (config.frames_per_s <= 0 || config.frame_words <= 0 || !config.word) return KMX_ERR_ARGUMENT;
    s->config = std::move(config);
    s->configured = true;
    s->running = false;
    s->stopped = false;
    RestartStreamLocked(*s);
    return KMX_OK;
}

int Start(KMX* link)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
    if (!s->configured) return KMX_ERR_NOT_CONFIGURED;
    s->running = true;
    s->stopped = false;
    s->start_ns = sim::NowNs();
    s->delivered = 0;
    s->block_starts_ns.clear();
    s->blocks_announced = 0;
    s->blocks_settled = s->blocks_kept = s->blocks_lost = 0;
    s->losses.clear();
    s->overflow_untold = false;
    RestartStreamLocked(*s);
    if (ProducedAhead(*s)) g_producer.WakeLocked();
    return KMX_OK;
}

int Stop(KMX* link)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
    if (s->running) {
        // What the module made up to now stays to be received; the frame
        // under way, and a block not yet whole, are not finished.
        const std::uint64_t now = sim::NowNs();
        SettleBlocksLocked(*s, now);
        s->stopped = true;
        s->stop_ns = now;
    }
    s->running = false;
    return KMX_OK;
}

int ClearHeld(KMX* link)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
    if (!s->running) {
        s->stopped = false;
        RestartStreamLocked(*s);
    }
    return KMX_OK;
}

int TriggerBlock(KMX* link)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
    if (!s->running) return KMX_ERR_NOT_STARTED;
    s->block_starts_ns.push_back(sim::NowNs());
    return KMX_OK;
}

int WaitBlock(KMX* link, int timeout_ms)
{
    const std::uint64_t deadline = sim::NowNs() + static_cast<std::uint64_t>(std::max(timeout_ms, 0)) * 1'000'000u;
    for (;;) {
        {
            std::lock_guard lock(g_mutex);
            Session* s = SessionLocked(link);
            if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
            if (!ServerUpLocked(s->server)) return KMX_ERR_LINK;
            if (!Streaming(*s)) return KMX_ERR_NOT_STARTED;
            // A continuous stream announces itself once, when its first frame
            // is there; a frame-mode stream each frame its memory kept.
            SettleBlocksLocked(*s, sim::NowNs());
            const std::uint64_t ready = s->config.block_frames > 0 ? s->blocks_kept
                                                                    : (ProducedWords(*s, sim::NowNs()) > 0 ? 1 : 0);
            if (ready > s->blocks_announced) {
                ++s->blocks_announced;
                return 1;
            }
            // A stopped stream takes no more frames.
            if (s->stopped) return 0;
        }
        if (!sim::WaitForWords(deadline)) return 0;
    }
}

int Recv(KMX* link, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms)
{
    if (!words || count <= 0) return KMX_ERR_ARGUMENT;
    const std::uint64_t deadline = sim::NowNs() + static_cast<std::uint64_t>(std::max(timeout_ms, 0)) * 1'000'000u;
    for (;;) {
        {
            std::lock_guard lock(g_mutex);
            Session* s = SessionLocked(link);
            if (!s || s->module < 0) return KMX_ERR_NOT_OPEN;
            if (!ServerUpLocked(s->server)) return KMX_ERR_LINK;
            if (!Streaming(*s)) return KMX_ERR_NOT_STARTED;
            Module& mod = g_model.modules[s->module];
            SettleBlocksLocked(*s, sim::NowNs());
            const std::uint64_t produced = ProducedWords(*s, sim::NowNs());
            std::uint64_t pending = produced - s->delivered;
            if (s->config.block_frames > 0 && (mod.force_overflow || s->overflow_untold)) {
                // The frames the memory could not hold are gone; those it
                // kept still come, in order. The loss is told once, without
                // a count.
                mod.force_overflow = false;
                s->overflow_untold = false;
                return KMX_ERR_OVERFLOW;
            }
            if (mod.force_overflow || pending > mod.buffer_words) {
                // The module buffer overran: whole frames (blocks) are lost.
                const std::uint64_t unit =
                    s->config.block_frames > 0 ? BlockWords(s->config) : static_cast<std::uint64_t>(s->config.frame_words);
                const std::uint64_t keep = mod.force_overflow ? 0 : mod.buffer_words;
                s->delivered += (pending - keep) / unit * unit;
                mod.force_overflow = false;
                return KMX_ERR_OVERFLOW;
            }
            if (pending > 0) {
                std::uint64_t n = std::min<std::uint64_t>(pending, static_cast<std::uint64_t>(count));
                if (!mod.pattern.empty()) {
                    n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(std::max(1, mod.pattern[mod.pattern_pos])));
                    mod.pattern_pos = (mod.pattern_pos + 1) % mod.pattern.size();
                }
                if (s->config.block_frames > 0) { // a receive never crosses the end of a block
                    const std::uint64_t bw = BlockWords(s->config);
                    n = std::min(n, bw - s->delivered % bw);
                }
                DeliverWords(*s, g_model.crates[s->crate], mod.ident.slot, words, marks, n);
                s->delivered += n;
                if (ProducedAhead(*s)) g_producer.WakeLocked();
                return static_cast<int>(n);
            }
            // A stopped stream whose words are all taken brings no more.
            if (s->stopped) return 0;
        }
        if (!sim::WaitForWords(deadline)) return 0;
    }
}

// ---- the model for the test controls (kmx_model.h) ----

std::mutex& ModelMutex() { return g_mutex; }

Model& TheModelLocked()
{
    EnsureBuiltLocked();
    return g_model;
}

std::uint64_t& WordsMadeAheadLocked() { return g_ahead_words; }

void WakeProducerLocked() { g_producer.WakeLocked(); }

} // namespace kmxsim

// ---- the crate API ----

using namespace kmxsim;

extern "C" {

int KMX_Init(KMX* link)
{
    if (!link) return KMX_ERR_ARGUMENT;
    std::memset(link, 0, sizeof *link);
    Log("KMX_Init", "-", {});
    return KMX_OK;
}

int KMX_OpenEx(KMX* link, uint32_t timeout_ms)
{
    if (!link) return KMX_ERR_ARGUMENT;
    std::unique_lock lock(g_mutex);
    EnsureBuiltLocked();
    const std::string serial = Text16(link->serial);
    const ServerKey key{link->address, link->port};
    Log("KMX_OpenEx", serial,
        Fmt("address=%u.%u.%u.%u port=%u channel=%u timeout=%u", key.address >> 24, (key.address >> 16) & 0xFF,
            (key.address >> 8) & 0xFF, key.address & 0xFF, key.port, link->channel, timeout_ms));
    // A server slow to answer the connection: it connects once it answers.
    if (const std::uint32_t delay_ms = InjectedDelayMsLocked ? InjectedDelayMsLocked(serial, "KMX_OpenEx") : 0;
        delay_ms > 0 && WaitInjectedDelay != nullptr) {
        lock.unlock();
        WaitInjectedDelay(delay_ms);
        lock.lock();
    }
    if (link->state == KMX_LINK_OPEN) g_model.sessions.erase(link->session);
    link->state = 0;
    link->session = 0;
    if (!ServerUpLocked(key)) {
        lock.unlock();
        WaitForNoAnswer(timeout_ms);
        return link->last_error = KMX_ERR_NO_SERVER;
    }
    Session s;
    s.server = key;
    if (serial != KMX_SERVER_CONTROL) {
        s.crate = FindCrateLocked(serial);
        if (s.crate < 0 || g_model.crates[s.crate].server != key) return link->last_error = KMX_ERR_NO_CRATE;
    }
    if (int f = TakeFaultLocked(serial, "KMX_OpenEx")) return link->last_error = f;
    link->session = g_model.next_session++;
    link->state = KMX_LINK_OPEN;
    g_model.sessions[link->session] = std::move(s);
    return KMX_OK;
}

int KMX_Open(KMX* link) { return KMX_OpenEx(link, 2000); }

int KMX_IsOpened(KMX* link)
{
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s) return KMX_ERR_NOT_OPEN;
    if (int f = TakeFaultLocked(SerialOfLocked(s, link), "KMX_IsOpened")) return f;
    return KMX_OK;
}

int KMX_Close(KMX* link)
{
    std::lock_guard lock(g_mutex);
    Session* s = SessionLocked(link);
    Log("KMX_Close", SerialOfLocked(s, link), {});
    if (!s) return KMX_ERR_NOT_OPEN;
    if (int f = TakeFaultLocked(SerialOfLocked(s, link), "KMX_Close")) return f;
    if (s->module >= 0) --g_model.modules[s->module].open_sessions;
    g_model.sessions.erase(link->session);
    link->session = 0;
    link->state = 0;
    return KMX_OK;
}

int KMX_GetCrates(KMX* link, KMX_SERIAL serials[16])
{
    if (const int rc = Enter(link, "KMX_GetCrates")) return rc;
    if (!serials) return KMX_ERR_ARGUMENT;
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate >= 0) return KMX_ERR_COMMAND; // only the server answers this
    std::memset(serials, 0, 16 * sizeof(KMX_SERIAL));
    int n = 0;
    for (const Crate& c : g_model.crates)
        if (c.server == s->server && n < 16) std::memcpy(serials[n++], c.serial.data(), c.serial.size());
    return KMX_OK;
}

int KMX_GetCrateInfo(KMX* link, KMX_INFO* info)
{
    if (const int rc = Enter(link, "KMX_GetCrateInfo")) return rc;
    if (!info) return KMX_ERR_ARGUMENT;
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate < 0) return KMX_ERR_COMMAND;
    const Crate& c = g_model.crates[s->crate];
    std::memset(info, 0, sizeof *info);
    info->type = c.type;
    info->slots = 16;
    std::memcpy(info->serial, c.serial.data(), c.serial.size());
    info->firmware_version = 0x0100;
    return KMX_OK;
}

int KMX_GetCrateModules(KMX* link, uint16_t ids[16])
{
    if (const int rc = Enter(link, "KMX_GetCrateModules")) return rc;
    if (!ids) return KMX_ERR_ARGUMENT;
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate < 0) return KMX_ERR_COMMAND;
    const Crate& c = g_model.crates[s->crate];
    for (int i = 0; i < 16; ++i) ids[i] = c.module[i] < 0 ? 0 : g_model.modules[c.module[i]].ident.id;
    return KMX_OK;
}

int KMX_Config(KMX* link, const KMX_CONF* conf)
{
    const std::string details =
        conf ? Fmt("words=%u,%u,%u,%u,%u,%u,%u", conf->word[0], conf->word[1], conf->word[2], conf->word[3],
                   conf->word[4], conf->word[5], conf->word[6])
             : std::string("words=null");
    if (const int rc = Enter(link, "KMX_Config", details)) return rc;
    if (!conf) return KMX_ERR_ARGUMENT;
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate < 0 || s->module >= 0) return KMX_ERR_COMMAND;
    std::copy(std::begin(conf->word), std::end(conf->word), g_model.crates[s->crate].conf.begin());
    return KMX_OK;
}

int KMX_MakeStartMark(KMX* link, int type)
{
    if (const int rc = Enter(link, "KMX_MakeStartMark", Fmt("type=%d", type))) return rc;
    std::lock_guard lock(g_mutex);
    const Session* s = SessionLocked(link);
    if (!s || s->crate < 0 || s->module >= 0) return KMX_ERR_COMMAND;
    if (type < KMX_MARK_NOW || type > KMX_MARK_INTERNAL) return KMX_ERR_ARGUMENT;
    Crate& c = g_model.crates[s->crate];
    if (type == KMX_MARK_NOW || type == KMX_MARK_INTERNAL) {
        EmitMarkLocked(c);
        c.armed = -1;
    } else {
        c.armed = type;
    }
    return KMX_OK;
}

int KMX_Recv(KMX* link, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return RecvCall(link, "KMX_Recv", words, marks, count, timeout_ms);
}

int KMX__GenericCtlFunc(KMX* link, const void* request, uint32_t request_len, void* reply, uint32_t reply_len,
                        int32_t error_value, uint32_t timeout_ms)
{
    std::string details = Fmt("length=%u reply=%u timeout=%u", request_len, reply_len, timeout_ms);
    if (request && request_len >= 16) {
        const auto* r = static_cast<const std::uint8_t*>(request);
        details += Fmt(" kind=%08X command=%08X size=%u", LoadWord(r + 4), LoadWord(r + 8), LoadWord(r + 12));
        // The argument word of an area command (the first data word of a write).
        if (request_len >= 20) details += Fmt(" arg=%08X", LoadWord(r + 16));
    }
    {
        std::unique_lock lock(g_mutex);
        Session* s = SessionLocked(link);
        Log("KMX__GenericCtlFunc", SerialOfLocked(s, link), details);
        if (!s) return KMX_ERR_NOT_OPEN;
        if (ServerUpLocked(s->server)) {
            if (int f = TakeFaultLocked(SerialOfLocked(s, link), "KMX__GenericCtlFunc")) return f;
            if (s->crate < 0 || s->module >= 0) return KMX_ERR_COMMAND;
            if (!request) return KMX_ERR_ARGUMENT;
            ++g_model.generic_requests;
            return ControllerRequest(g_model.crates[s->crate], static_cast<const std::uint8_t*>(request), request_len,
                                     static_cast<std::uint8_t*>(reply), reply_len);
        }
    }
    WaitForNoAnswer(timeout_ms); // the controller never answers
    return error_value;
}

} // extern "C"
