// The test programs' controls of the simulated crate hardware: faults,
// servers going down, receive sizes, start edges and what the modules and
// crates were handed. Only test programs link them (library
// velmora_sim_test_controls); they work on kmxapi's model (kmx_model.h).
#include "kmx_model.h"
#include "kmx_sim_control.h"
#include "sim/sim_core.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>

namespace kmxsim {
namespace {

// A call made to fail (FailCall); guarded by the model's lock.
struct Fault {
    std::string serial;
    std::string call;
    int code = 0;
    int after = 0;
    int times = -1;
    int seen = 0;
    int fired = 0;
};
std::vector<Fault> g_faults;

// A call made to answer late (SlowCall, or SlowAnswer: after acting);
// guarded by the model's lock.
struct Delay {
    std::string serial;
    std::string call;
    std::uint32_t ms = 0;
    bool acts_first = false;
};
std::vector<Delay> g_delays;
std::atomic<void (*)(std::uint32_t)> g_late_answer{nullptr};

} // namespace

void WaitInjectedDelay(std::uint32_t ms)
{
    if (const auto wait = g_late_answer.load(std::memory_order_acquire)) return wait(ms);
    // On the pacing clock, so the streams go on meanwhile.
    const std::uint64_t until = sim::NowNs() + std::uint64_t{ms} * 1'000'000;
    while (sim::WaitForWords(until)) {}
}

void OnLateAnswer(void (*wait)(std::uint32_t ms)) { g_late_answer.store(wait, std::memory_order_release); }

namespace {
std::uint32_t DelayMsLocked(std::string_view serial, std::string_view call, bool acts_first)
{
    for (const auto& d : g_delays)
        if (d.call == call && d.acts_first == acts_first && (d.serial.empty() || d.serial == serial)) return d.ms;
    return 0;
}
} // namespace

std::uint32_t InjectedDelayMsLocked(std::string_view serial, std::string_view call)
{
    return DelayMsLocked(serial, call, false);
}

std::uint32_t InjectedAnswerDelayMsLocked(std::string_view serial, std::string_view call)
{
    return DelayMsLocked(serial, call, true);
}

int InjectedFaultLocked(std::string_view serial, std::string_view call)
{
    for (auto& f : g_faults) {
        if (f.call != call || (!f.serial.empty() && f.serial != serial)) continue;
        // Each fault counts the calls on its own; a fault still waiting or
        // already used up lets a later fault for the same call fire.
        if (++f.seen <= f.after) continue;
        if (f.times >= 0 && f.fired >= f.times) continue;
        ++f.fired;
        return f.code;
    }
    return 0;
}


void Reset()
{
    std::lock_guard lock(ModelMutex());
    WordsMadeAheadLocked() = 0;
    g_faults.clear();
    g_delays.clear();
    BuildLocked();
}

void SetWordsMadeAhead(std::uint64_t words)
{
    std::lock_guard lock(ModelMutex());
    WordsMadeAheadLocked() = words;
    bool any = false;
    for (auto& [key, s] : TheModelLocked().sessions) {
        RestartStreamLocked(s); // words of the old window are not stored into the new one
        s.ahead.ring = {};
        any = any || ProducedAhead(s);
    }
    if (any) WakeProducerLocked();
}

std::uint64_t FewestWordsMadeAhead()
{
    std::lock_guard lock(ModelMutex());
    std::uint64_t fewest = 0;
    bool any = false;
    for (auto& [key, s] : TheModelLocked().sessions) {
        if (!ProducedAhead(s)) continue;
        AlignAheadLocked(s);
        fewest = any ? std::min(fewest, s.ahead.count) : s.ahead.count;
        any = true;
    }
    return fewest;
}

std::vector<std::uint32_t> StreamWordsOneByOne(const std::string& module_serial, std::uint64_t first_word,
                                               std::uint64_t n)
{
    StreamConfig config;
    {
        std::lock_guard lock(ModelMutex());
        Model& model = TheModelLocked();
        const Module* module = ModuleBySerialLocked(module_serial);
        for (const auto& [key, s] : model.sessions)
            if (module && s.configured && s.module == static_cast<int>(module - model.modules.data()))
                config = s.config;
    }
    std::vector<std::uint32_t> words;
    if (!config.word) return words;
    const auto fw = static_cast<std::uint64_t>(config.frame_words);
    for (std::uint64_t p = first_word; p < first_word + n; ++p)
        words.push_back(config.word(p / fw, static_cast<int>(p % fw)));
    return words;
}

void FailCall(const std::string& serial, const std::string& call, int code, int after_calls, int times)
{
    std::lock_guard lock(ModelMutex());
    g_faults.push_back(Fault{serial, call, code, after_calls, times});
}

namespace {
void SetDelay(const std::string& serial, const std::string& call, std::uint32_t ms, bool acts_first)
{
    std::lock_guard lock(ModelMutex());
    std::erase_if(g_delays, [&](const Delay& d) { return d.serial == serial && d.call == call; });
    if (ms > 0) g_delays.push_back(Delay{serial, call, ms, acts_first});
}
} // namespace

void SlowCall(const std::string& serial, const std::string& call, std::uint32_t ms)
{
    SetDelay(serial, call, ms, false);
}

void SlowAnswer(const std::string& serial, const std::string& call, std::uint32_t ms)
{
    SetDelay(serial, call, ms, true);
}

void ClearFaults()
{
    std::lock_guard lock(ModelMutex());
    g_faults.clear();
    g_delays.clear();
}

void SetServerDown(const std::string& address, int port, bool down)
{
    std::lock_guard lock(ModelMutex());
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return;
    const ServerKey key{ntohl(a.s_addr), static_cast<std::uint16_t>(port)};
    if (down) TheModelLocked().down.insert(key);
    else TheModelLocked().down.erase(key);
}

void SetReceivePattern(const std::string& module_serial, std::vector<int> sizes)
{
    std::lock_guard lock(ModelMutex());
    if (Module* m = ModuleBySerialLocked(module_serial)) {
        m->pattern = std::move(sizes);
        m->pattern_pos = 0;
    }
}

void SetModuleBufferWords(const std::string& module_serial, std::uint64_t words)
{
    std::lock_guard lock(ModelMutex());
    if (Module* m = ModuleBySerialLocked(module_serial)) m->buffer_words = words;
}

void StopMakingFrames(const std::string& module_serial)
{
    std::lock_guard lock(ModelMutex());
    Model& model = TheModelLocked();
    const std::uint64_t now = sim::NowNs();
    for (auto& [key, s] : model.sessions) {
        if (s.module < 0 || !s.running || model.modules[static_cast<std::size_t>(s.module)].ident.serial != module_serial)
            continue;
        SettleBlocksLocked(s, now);
        s.running = false;
        s.stopped = true;
        s.stop_ns = now;
    }
}

StreamEnd StreamEndOf(const std::string& module_serial)
{
    std::lock_guard lock(ModelMutex());
    Model& model = TheModelLocked();
    StreamEnd end;
    for (auto& [key, s] : model.sessions) {
        if (s.module < 0 || s.running || s.stop_ns == 0 || s.config.block_frames != 0 ||
            model.modules[static_cast<std::size_t>(s.module)].ident.serial != module_serial)
            continue;
        const auto frames = static_cast<std::uint64_t>(static_cast<long double>(s.stop_ns - s.start_ns) *
                                                       s.config.frames_per_s / 1e9L);
        end = StreamEnd{s.stop_ns, frames};
    }
    return end;
}

void SetFrameStatus(const std::string& module_serial, std::uint8_t status, int calls)
{
    std::lock_guard lock(ModelMutex());
    if (Module* m = ModuleBySerialLocked(module_serial)) {
        m->frame_status = status;
        m->frame_status_calls = calls;
    }
}

namespace {

// A stream that makes frames, or that holds frames it made before its stop:
// a stopped module's memory keeps them until they are received.
bool HoldsFramesLocked(const Session& s) { return (s.running || s.stopped) && s.config.block_frames > 0; }

// Frames a frame-mode stream has taken whole and kept that no frame wait
// has announced yet.
std::uint64_t BlocksNotAnnouncedLocked(Session& s)
{
    if (!HoldsFramesLocked(s)) return 0;
    SettleBlocksLocked(s, sim::NowNs());
    return s.blocks_kept > s.blocks_announced ? s.blocks_kept - s.blocks_announced : 0;
}

// Frames a frame-mode stream has kept and not yet wholly delivered.
std::uint64_t BlocksHeldLocked(Session& s)
{
    if (!HoldsFramesLocked(s)) return 0;
    SettleBlocksLocked(s, sim::NowNs());
    return s.blocks_kept - s.delivered / BlockWords(s.config);
}

// The sum of `count` over the sessions of the module.
std::uint64_t SumOverSessions(const std::string& module_serial, std::uint64_t (*count)(Session&))
{
    std::lock_guard lock(ModelMutex());
    Model& model = TheModelLocked();
    std::uint64_t frames = 0;
    for (auto& [key, s] : model.sessions)
        if (s.module >= 0 && model.modules[static_cast<std::size_t>(s.module)].ident.serial == module_serial)
            frames += count(s);
    return frames;
}

} // namespace

std::uint64_t FramesNotAnnounced(const std::string& module_serial)
{
    return SumOverSessions(module_serial, BlocksNotAnnouncedLocked);
}

std::uint64_t FramesHeld(const std::string& module_serial)
{
    return SumOverSessions(module_serial, BlocksHeldLocked);
}

std::uint64_t FramesLost(const std::string& module_serial)
{
    // The frames of the sessions as they stand now are decided first.
    SumOverSessions(module_serial, BlocksHeldLocked);
    std::lock_guard lock(ModelMutex());
    const Module* m = ModuleBySerialLocked(module_serial);
    return m ? m->frames_lost : 0;
}

void ForceOverflow(const std::string& module_serial)
{
    std::lock_guard lock(ModelMutex());
    if (Module* m = ModuleBySerialLocked(module_serial)) m->force_overflow = true;
}

void ExternalEdge(const std::string& crate_serial, int line, bool rising)
{
    std::lock_guard lock(ModelMutex());
    Crate* c = CrateBySerialLocked(crate_serial);
    if (!c) return;
    const int type = line == 1 ? (rising ? KMX_MARK_DIGIN1_FRONT : KMX_MARK_DIGIN1_FALL)
                               : (rising ? KMX_MARK_DIGIN2_FRONT : KMX_MARK_DIGIN2_FALL);
    if (c->armed == type) {
        EmitMarkLocked(*c);
        c->armed = -1;
    }
}

std::uint32_t StartMarkCount(const std::string& crate_serial)
{
    std::lock_guard lock(ModelMutex());
    const Crate* c = CrateBySerialLocked(crate_serial);
    return c ? static_cast<std::uint32_t>(c->mark_times_ns.size()) : 0;
}

std::vector<std::uint16_t> CrateConfig(const std::string& crate_serial)
{
    std::lock_guard lock(ModelMutex());
    const Crate* c = CrateBySerialLocked(crate_serial);
    return c ? std::vector<std::uint16_t>(c->conf.begin(), c->conf.end()) : std::vector<std::uint16_t>{};
}

void SetControllerVersion(std::uint8_t major, std::uint8_t minor)
{
    std::lock_guard lock(ModelMutex());
    Model& model = TheModelLocked();
    model.version_major = major;
    model.version_minor = minor;
}

int GenericRequestCount()
{
    std::lock_guard lock(ModelMutex());
    return TheModelLocked().generic_requests;
}

std::vector<std::uint8_t> ModuleUserData(const std::string& module_serial)
{
    std::lock_guard lock(ModelMutex());
    const Module* m = ModuleBySerialLocked(module_serial);
    return m ? m->memory.user_data : std::vector<std::uint8_t>{};
}

std::uint16_t ModuleTareMask(const std::string& module_serial)
{
    std::lock_guard lock(ModelMutex());
    const Module* m = ModuleBySerialLocked(module_serial);
    return m ? m->memory.tare_mask : 0;
}

void RefuseTare(const std::string& module_serial, std::uint16_t channels)
{
    std::lock_guard lock(ModelMutex());
    if (Module* m = ModuleBySerialLocked(module_serial)) m->memory.tare_refused = channels;
}

} // namespace kmxsim
