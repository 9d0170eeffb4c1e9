// Inner interface of the simulated board driver library: the boards and the
// lock that guards them, for the test controls (wvorax_sim_control.h), which
// only test programs link. The program reaches the boards through the
// library's own calls (wvorax.h) alone.
#pragma once

#include "board/board_models.h"
#include "board/wvorax.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace sim::vorax {

// Calls a board can be made to fail (wvorax_sim_control.h); a board's
// `faults` holds one bit per kind.
enum class Fault {
    CreateInstance, // CallCreateInstance answers null
    Open,           // OpenVDevice answers -1
    SlotParam,
    Descriptor,
    Bios,
    Test,           // PlataTest
    FillParams,     // FillDAQparameters
    SetParams,      // SetParametersStream
    Start,
    Io,             // IoAsync and the port calls
    Position,       // GetSyncData, the write position a reader asks
    Copy,           // GetDataFromBuffer, the copy out of the ring
};

constexpr std::uint32_t FaultBit(Fault f) { return 1u << static_cast<unsigned>(f); }

} // namespace sim::vorax

// One board in a driver slot; its address is the interface handed out.
struct VoraxBoard {
    int slot = 0;
    const sim::vorax::Model* model = nullptr;
    std::string serial;
    std::uint32_t serial_number = 0;
    int board_type = 0;
    std::int32_t base = 0;
    std::int32_t revision = 2;
    std::string dsp_name = "2184";
    std::uint32_t buffer_limit = 0;
    std::uint64_t sync_period_ns = 0;  // scenario "sync=": pulses of the external input
    double frame_clock_hz = 0.0;       // scenario "frame_clock=": external frame clock

    bool open = false;
    bool bios = false;
    bool correction = false;
    bool armed = false;
    std::uint32_t faults = 0;          // FaultBit of each failing call
    std::uint32_t position_delay_ms = 0; // GetSyncData answers this late, then acts (a test control)
    std::uint32_t io_delay_ms = 0;       // IoAsync likewise (a test control)
    std::uint32_t close_delay_ms = 0;    // CloseVDevice likewise (a test control)
    std::uint32_t stop_delay_ms = 0;     // StopVDevice likewise (a test control)
    std::uint32_t params_delay_ms = 0;   // FillDAQparameters and SetParametersStream likewise (a test control)

    // Stream buffer reserved by RequestBufferStream; the ring lies at its start.
    std::unique_ptr<std::byte[]> buffer;
    std::uint32_t buffer_samples = 0;
    alignas(8) std::array<std::byte, VORAX_SYNC_AREA_BYTES> sync_area{};

    // Stream set up by SetParametersStream.
    bool configured = false;
    int nch = 0;
    std::array<sim::vorax::ChannelRange, VORAX_MAX_CHANNELS> chan{};
    std::uint64_t conv_ticks = 0;
    std::uint64_t frame_ticks = 0;
    std::uint32_t ring_len = 0;
    std::int32_t start_word = 0;
    std::int32_t sync_kind = 0;
    std::uint64_t series_frames = 0; // frames per synchronisation pulse, 0 = no series

    bool streaming = false;
    bool waiting_edge = false;
    std::uint64_t start_ns = 0;       // start of the present burst of conversions
    std::uint64_t stream_start_ns = 0;
    std::uint64_t pulses_used = 0;    // scenario pulses consumed since the start
    std::uint64_t burst_base = 0;     // samples written before the present burst
    std::uint64_t written = 0;  // samples written since the start (absolute)
    std::uint64_t made_ahead = 0; // samples up to here are in the ring, made before their time
    // New whenever the stream is reset, so that no samples made for an
    // earlier stream are stored.
    std::uint64_t generation = 0;
    std::uint64_t consumed = 0; // absolute end of the last copy out
    std::uint64_t skip = 0;     // samples the driver ran ahead (forced overruns)
    std::uint64_t overruns = 0;
    std::uint64_t silent_ns = 0; // set: converts nothing after this moment (a test control)

    std::array<std::int32_t, 2> dac{};
    bool dac_on = false;
    bool ttl_on = false;
    std::uint32_t ttl_out = 0;
};

namespace sim::vorax {

// Every function below but the first expects the caller to hold this lock.
std::recursive_mutex& LibraryMutex();
// The board in a slot, or null; the boards are read from the scenario on
// first use.
VoraxBoard* BoardInSlot(int slot);
// Whether LoadAPIDLL finds no driver (scenario "vorax_driver missing").
bool& DriverMissing();
// Unloads the driver, forgets every board and reads them from the scenario
// in force.
void ReloadBoards();
// Whether the driver is loaded (LoadAPIDLL, until FreeAPIDLL).
bool DriverLoaded();
// How a late answer waits (sim::vorax::OnLateAnswer), null: on the pacing
// clock. Needs no lock.
std::atomic<void (*)(std::uint32_t ms)>& LateAnswerWait();
// What runs between a copy's writing and its answer (OnCopyWritten), null:
// nothing. Needs no lock.
std::atomic<void (*)(int slot)>& CopyWrittenHook();
// Brings a streaming board's ring up to the present.
void BringUpToPresent(VoraxBoard& b);
// Makes the samples the library's own thread makes ahead for a streaming
// board, on the calling thread: a second past those written, as far as the
// ring has slots the reader has taken.
void MakeSamplesAhead(VoraxBoard& b);
// Starts a burst of conversions at a synchronisation pulse.
void BeginBurst(VoraxBoard& b, std::uint64_t at_ns);
// The factory coefficients the board's descriptor carries.
float FactoryOffsetOf(const VoraxBoard& b, int i);
float FactoryScaleOf(const VoraxBoard& b, int i);

// The record of the calls the library receives. Only a test program defines
// these (wvorax_test_controls.cpp); the library refers to them weakly, so in
// the program they stay unresolved and nothing is formatted or kept.
bool CallsRecorded();
void RecordCall(std::string_view name, int slot, std::string_view args, std::span<const unsigned char> record);

} // namespace sim::vorax
