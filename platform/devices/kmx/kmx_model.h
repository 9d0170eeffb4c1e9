// The model of the simulated crate hardware that kmxapi owns, for the test
// controls (kmx_sim_control.h), which only test programs link. The program
// reaches the model through the libraries' calls alone.
#pragma once

#include "kmx_sim.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kmxsim {

struct ServerKey {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    auto operator<=>(const ServerKey&) const = default;
};

struct Area {
    int state = KMX_AREA_FREE;
    std::uint8_t code = 0;
    std::uint32_t size = 0;
    bool written = false;
    std::vector<std::uint8_t> data;
};

struct Crate {
    std::string serial;
    ServerKey server;
    std::uint8_t type = 0;
    std::array<int, 16> module{}; // index into Model::modules, -1 = empty
    std::vector<std::uint64_t> mark_times_ns; // sorted: times of emitted marks
    int armed = -1;                           // mark type waiting for its edge
    std::array<std::uint16_t, 7> conf{};
    std::array<Area, KMX_CTL_AREAS> areas;
};

struct Module {
    ModuleIdentity ident;
    ModuleMemory memory;
    std::uint64_t buffer_words = 16000000;
    bool force_overflow = false;
    std::uint64_t frames_lost = 0; // frames its memory could not hold, over every start
    std::uint8_t frame_status = 0; // reported by the next frame_status_calls processings
    int frame_status_calls = 0;
    std::vector<int> pattern;
    std::size_t pattern_pos = 0;
    int open_sessions = 0;
};

// Words of a continuous stream made ahead of the receives by the producer
// thread: stream positions [first, first + count), position p at index
// p % ring.size().
struct AheadWords {
    std::vector<std::uint32_t> ring;
    std::uint64_t first = 0, count = 0;
};

struct Session {
    ServerKey server;
    int crate = -1;  // index into Model::crates, -1 for a server link
    int module = -1; // index into Model::modules, -1 for a crate link
    StreamConfig config;
    bool configured = false;
    bool running = false;
    // A stream stopped since its start: the words it made before `stop_ns`
    // are held for the receives, as the crate server holds what came, until
    // taken, the stream started again or its buffer cleared.
    bool stopped = false;
    std::uint64_t stop_ns = 0;
    std::uint64_t start_ns = 0;
    std::uint64_t delivered = 0; // words handed out since the start
    std::vector<std::uint64_t> block_starts_ns; // triggered blocks
    std::uint64_t blocks_announced = 0;
    // Blocks (frames) the module has taken whole since the start: each was
    // kept in its memory, or lost when the memory could not hold it.
    // Only kept blocks are announced and delivered, in order.
    std::uint64_t blocks_settled = 0;
    std::uint64_t blocks_kept = 0;
    std::uint64_t blocks_lost = 0;
    // Where losses fall among the kept blocks: from kept block `first_kept`
    // on, `lost_before` blocks were lost before it.
    struct LossMark {
        std::uint64_t first_kept = 0, lost_before = 0;
    };
    std::vector<LossMark> losses;
    bool overflow_untold = false; // a loss the next receive reports
    // Changes whenever the stream is configured, started or stopped, so the
    // producer never stores words of an earlier stream.
    std::uint64_t generation = 0;
    AheadWords ahead;
};

struct Model {
    bool built = false;
    std::vector<ServerKey> servers;
    std::set<ServerKey> down;
    std::vector<Crate> crates;
    std::vector<Module> modules;
    std::map<std::uint32_t, Session> sessions;
    std::uint32_t next_session = 1;
    std::uint8_t version_major = 1;
    std::uint8_t version_minor = 0;
    int generic_requests = 0;
};

// Words made ahead per continuous stream unless a test sets its own number:
// a second of the stream's words, at most about a second at the fastest
// rate, so that a slow module's words are not made an hour ahead.
constexpr std::uint64_t kDefaultAheadWords = 1u << 19;

// The code a test makes the call fail with, or 0 to go on. Only a test
// program defines it, with its table of injected faults
// (kmx_test_controls.cpp); the program's library holds no such table, and
// the reference stays unresolved (null) there.
[[gnu::weak]] int InjectedFaultLocked(std::string_view serial, std::string_view call);
// How many milliseconds the call answers late (0: at once), as a busy crate
// server answers; it acts when it answers. Defined only by a test program
// (kmx_test_controls.cpp), unresolved in the program's library.
[[gnu::weak]] std::uint32_t InjectedDelayMsLocked(std::string_view serial, std::string_view call);
// How many milliseconds the call's answer comes after it has acted, as a
// busy crate server passes on a module's answer late (0: at once). Test
// programs only, as the one above.
[[gnu::weak]] std::uint32_t InjectedAnswerDelayMsLocked(std::string_view serial, std::string_view call);
// Waits out such a delay, without the model's lock (test programs only).
[[gnu::weak]] void WaitInjectedDelay(std::uint32_t ms);

// Every function below but the first expects the caller to hold this lock.
std::mutex& ModelMutex();
// The model, built from the scenario on first use.
Model& TheModelLocked();
// Builds the model anew from the scenario in force: every connection, mark
// and memory area is forgotten.
void BuildLocked();
Module* ModuleBySerialLocked(const std::string& serial);
Crate* CrateBySerialLocked(const std::string& serial);
// The crate emits a start mark now.
void EmitMarkLocked(Crate& crate);
// Words of one block of a frame-mode stream: its frames and a trailer word.
std::uint64_t BlockWords(const StreamConfig& c);
// Decides the blocks a frame-mode stream has taken whole by `now` (ns):
// kept while the module's memory has room, else lost.
void SettleBlocksLocked(Session& s, std::uint64_t now);

// Words made ahead of the receives per continuous stream, and the stream
// state that the producer thread works from.
std::uint64_t& WordsMadeAheadLocked(); // 0: the default
bool ProducedAhead(const Session& s);
void AlignAheadLocked(Session& s);
void RestartStreamLocked(Session& s);
void WakeProducerLocked();

} // namespace kmxsim
