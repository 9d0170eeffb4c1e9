// Test control of the simulated crate hardware (tests only; the program never
// includes this header, and only test programs link these: library
// velmora_sim_test_controls).
//
// Scenario keywords (one per line, see sim/sim_core.h for the file):
//   crate_server <address> <port>
//       a crate server, e.g. "crate_server 127.0.0.1 11111"
//   crate <address> <port> <crate serial> <crate type 1..7>
//       a crate of type CT1..CT7 (kmx_identities.h) on that server; the serial
//       has at most 15 characters
//   module <crate serial> <slot 1..16> <model> <module serial>
//       a module of a model KMX3, KMX5, KMX7, KMX40, KMX41, KMX42, KMX60,
//       KMX61, KMX62, KMX63, KMX80, KMX81, KMX82 or KMX90 in a slot
// A malformed line is reported (sim::ScenarioErrors, and stderr) with its
// number and reason and skipped.
//
// Every library call is logged (sim::CallLog) as "<call> <serial> <fields>",
// with the descriptor fields the caller handed over. The generic control call
// logs "length= reply= timeout= kind= command= size=" and, for requests of 20
// bytes or more, "arg=" (word 4: an area command's argument, or the first data
// word of a write); kind, command and arg in hex, the rest in decimal.
#pragma once

#include "sim/sim_test_controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kmxsim {

// Rebuilds the crate model from the scenario in force and clears every
// connection, start mark, memory area, injected fault and receive pattern.
void Reset();

// A failing call: `call` is the library function name (e.g. "KMX61_Open",
// "KMX_Recv", "KMX61_Start"); `serial` the module or crate serial, or "" for
// any. The call succeeds `after_calls` times, then returns `code` `times`
// times (-1 = for ever).
void FailCall(const std::string& serial, const std::string& call, int code, int after_calls = 0,
              int times = -1);
void ClearFaults();
// A call that answers `ms` milliseconds late, as through a busy crate server,
// and only then acts (0 lifts it); `serial` as for FailCall. The wait runs
// on the pacing clock, outside the model's lock. ClearFaults and Reset lift
// every one.
void SlowCall(const std::string& serial, const std::string& call, std::uint32_t ms);
// A start or stop call that acts at once and answers `ms` milliseconds
// later, as a busy crate server passes on the module's answer late (0
// lifts it); otherwise as SlowCall, whose setting for the same call it
// replaces.
void SlowAnswer(const std::string& serial, const std::string& call, std::uint32_t ms);
// A test whose clocks it moves itself waits out a late answer in `wait`
// (called on the calling thread, without the model's lock) instead; null
// puts the pacing clock back.
void OnLateAnswer(void (*wait)(std::uint32_t ms));

// Takes a server down (every later call through it fails with KMX_ERR_LINK,
// new connections as an unreachable server) or brings it back.
void SetServerDown(const std::string& address, int port, bool down);

// Each receive of the module returns at most the next size of the pattern
// (cycling); an empty pattern lifts the limit.
void SetReceivePattern(const std::string& module_serial, std::vector<int> sizes);

// Words of each running continuous stream that the library makes ahead on
// its own thread (0: the default, a second of the stream's words, at most
// about a second at the fastest rate); a receive copies those and makes
// only what is missing. Widening it lets a
// benchmark have whole recordings made before they are received, as a real
// module's link delivers finished words. Reset restores the default.
void SetWordsMadeAhead(std::uint64_t words);
// The fewest words ready ahead among the running continuous streams (0 when
// none runs).
std::uint64_t FewestWordsMadeAhead();

// Words first_word, first_word + 1, ... (n of them) of the continuous stream
// the module is configured for, each made on its own, as a receive of part
// of a frame makes it (empty when the module has no stream): what every
// word delivered must be, however the library made it.
std::vector<std::uint32_t> StreamWordsOneByOne(const std::string& module_serial, std::uint64_t first_word,
                                               std::uint64_t n);

// Words a module buffers while nobody receives (default 16,000,000; a KMX40
// its frame memory of 0xFFFE00 words); beyond it the next receive fails once
// with KMX_ERR_OVERFLOW. A continuous stream then loses its oldest frames
// beyond the buffer; a frame-mode module (KMX40) loses the frames taken
// while its memory was full, and still delivers (and announces) those it
// kept. force_overflow makes the next receive of the module overflow.
void SetModuleBufferWords(const std::string& module_serial, std::uint64_t words);
void ForceOverflow(const std::string& module_serial);

// The module stops making frames from now on without telling anyone, as a
// module whose converter halted: its receives bring what it made before,
// then nothing, and never an error.
void StopMakingFrames(const std::string& module_serial);
// The module's continuous stream as its last stop left it: when it was
// stopped (0 while it runs, or when it never ran) and the whole frames it
// made from its start up to that moment.
struct StreamEnd {
    std::uint64_t stop_ns = 0;
    std::uint64_t frames = 0;
};
StreamEnd StreamEndOf(const std::string& module_serial);

// Frame-mode module (KMX40): its next `calls` processings report `status`
// (e.g. 0x10, frames overrun) for frames that convert fine.
void SetFrameStatus(const std::string& module_serial, std::uint8_t status, int calls);
// Frames the module has taken whole and kept that its frame waits have not
// yet announced (0 when it takes none); a stopped module's too, whose memory
// keeps the frames it took before the stop.
std::uint64_t FramesNotAnnounced(const std::string& module_serial);
// Frames the module's memory holds that have not been wholly received,
// also once it has been stopped.
std::uint64_t FramesHeld(const std::string& module_serial);
// Frames the module took that its memory could not hold, over all its
// starts since the scenario was built.
std::uint64_t FramesLost(const std::string& module_serial);

// An edge on the crate's external input DIGIN1 or DIGIN2 (line 1 or 2):
// fires a start mark armed for it.
void ExternalEdge(const std::string& crate_serial, int line, bool rising);
// Start marks the crate has emitted.
std::uint32_t StartMarkCount(const std::string& crate_serial);
// The last configuration words the crate got (all zero before any).
std::vector<std::uint16_t> CrateConfig(const std::string& crate_serial);

// Protocol version the controllers report (default 1.0).
void SetControllerVersion(std::uint8_t major, std::uint8_t minor);
// Requests that reach a controller through the generic call.
int GenericRequestCount();

// Module memories: the user calibration block of a module (empty before
// any write) and its tare mask.
std::vector<std::uint8_t> ModuleUserData(const std::string& module_serial);
std::uint16_t ModuleTareMask(const std::string& module_serial);
// Channels (bit i = channel i) the module fails to tare from now on.
void RefuseTare(const std::string& module_serial, std::uint16_t channels);

} // namespace kmxsim
