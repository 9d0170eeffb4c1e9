// KMX40 crate module: 2-channel ADC that records in frames (library
// KMX40API). On a frame event the module takes `family_mode[0]` points per
// channel (with `family_mode[1]` points of pre-history) into its memory and
// sends them; the read looks for the event, counts the frame's words,
// starts the next frame and opens a new record segment for every frame
// after the first. `sync_analog_mode` is the frame start mode: 0 the
// program starts every frame, 8 a continuous stream without frames, other
// values frames the module starts itself.
//
// Also the rate and frame-size calculators of the hardware setup.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "KMX40API.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "hardware_records.h"

inline constexpr int Kmx40Channels = 2;
inline constexpr std::int32_t Kmx40MemoryWords = 0xFFFE00; // frame memory of the module
inline constexpr int Kmx40ProgramStartsFrames = 0;         // frame start modes
inline constexpr int Kmx40PeriodicFrames = 7;

// One start as the start set it, on the thread that starts the run, before
// its reads begin.
struct Kmx40StartStr {
    std::uint64_t start_ns = 0; // the module had started by then
    // Of a module starting its frames on its own period (else 0), as the run
    // set it: the stop sets the module back to frames the program starts.
    double period_ns = 0.0;
    double frame_ns = 0.0; // a frame's duration
};

// What the reads of one start counted: the acquisition thread's alone while
// the run lasts; the next start and the run's report read them once the
// reads have ended.
struct Kmx40StartCountsStr {
    std::uint64_t read = 0;      // frame events taken by the reads
    std::uint64_t dropped = 0;   // frames whose values did not all reach the record
    std::uint64_t overflows = 0; // receives that told of frames the memory could not hold
    bool dropping = false;       // the frame being read is counted as dropped
    // The last read of the run looked for a frame and found none; it looked
    // at `none_since_ns`, when every frame the module had taken was read.
    bool found_none = false;
    std::uint64_t none_since_ns = 0;
    // When the input of the run ended and the module stopped taking frames
    // for it (0 while it runs).
    std::uint64_t input_ended_ns = 0;
    // Set at the run's end once the frames then waiting were counted.
    bool end_counted = false;
    std::uint64_t end_ns = 0;      // frames taken by then were read or counted as left
    std::uint64_t left_events = 0; // frame events waiting then
    bool left_partly = false;      // a frame read only in part
};

// What became of the frames the module took in a recording: the start
// under way, and what its earlier starts lacked (a recording of several
// runs, a series, adds them up), taken after the recording by the
// user-interface thread. Each start begins with fresh records, so nothing
// of one start carries into the next.
struct Kmx40RunFramesStr {
    Kmx40StartStr start;
    Kmx40StartCountsStr counts;
    FramesMissingStr before; // of the earlier starts of the recording
};

// What the family keeps between calls. The frame words and flags are
// written by `Kmx40_start` on the user-interface thread and by the read on
// the acquisition thread; the start-mark base is per row (KmxMarkBase).
struct Kmx40DriverState : KmxReceiveState {
    KMX40_DESC hkmx40[MaxDevices];
    std::atomic<std::int32_t> frame_words[MaxDevices]; // words of the current frame received so far
    std::atomic<std::int32_t> in_frame[MaxDevices];    // a frame event was seen, its words are coming
    std::atomic<std::int32_t> first_frame[MaxDevices]; // set by start: the next frame opens no segment
    Kmx40RunFramesStr run_frames[MaxDevices];          // what became of the frames of the run
};
extern Kmx40DriverState Kmx40State;

// Calls of the driver into the acquisition engine, made on the acquisition
// thread while a run reads frames: a frame begins and opens its segment
// (OpenFrameSegment of the engine). Unset, the frames open no segments.
struct Kmx40Hooks {
    void (*open_frame_segment)(int row, bool first_frame, std::int64_t frame_frames) = nullptr;
};
extern Kmx40Hooks Kmx40Calls;

// Transfer rates of the crate interface (values per second) by speed index.
extern const double Kmx40Speeds[6];

int Kmx40Init(const char* programDir, int row);
int Kmx40Close(int row);
int TestRateKmx40(int row);
int Kmx40_start(int row);
int Kmx40_stop(int row);
// The input of the run ends now: the module takes no more frames, and those
// it kept wait in its memory to be read. The library's code.
int Kmx40EndInput(int row);
// What Kmx40_stop does beyond Kmx40EndInput, for a module whose input that
// ended: it is left idle with the program's frame start. The library's code.
int Kmx40StopAfterEnd(int row);
int Kmx40PrepareProc(int row, int firstRun);
int Kmx40AdcThread(int flag, double* output, int maxWords, int row);
// When the module starts the row's frames itself, on its own clock or a
// trigger (every frame start mode but the program's and the continuous
// stream), its frames may wait in its memory, and each read takes at most
// one: the most frames that can wait. 0 for the other modes.
std::int32_t Kmx40FramesWaitingAtMost(int row);
// At the run's end, after its frames then waiting were read: whether the
// module must be asked how many frames it still holds (it starts its frames
// itself, and the end's reads did not find it empty).
bool Kmx40AsksFramesLeftAtEnd(int row);
// The call that asks it: the frame events still waiting in the module's
// memory, at most Kmx40FramesWaitingAtMost. Made on a device call thread,
// which may answer after the run's end stopped waiting for it: it reads
// the module through its library descriptor and writes nothing of the run.
std::uint32_t Kmx40FramesLeftInMemory(int row);
// Counts the frames the module still holds at the run's end, which the
// record lacks, for the run's report; on the thread that ends the run.
// `left` is Kmx40FramesLeftInMemory's answer, asked at `asked_ns`; none
// when it was not asked, or did not answer in time: then nothing is known
// of what the module holds, and no frame of it is counted as missing.
void Kmx40CountFramesLeftAtEnd(int row, std::optional<std::uint32_t> left, std::uint64_t asked_ns);
// The frames the recording of `row` took that its record lacks, counted
// afresh from then on (FamilyTakeFramesMissing).
FramesMissingStr Kmx40TakeFramesMissing(int row);
int Kmx40_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx40SimpleThread(int flag);

// ---- Calculators of the hardware setup -------------------------------------
// Achieved ADC rate nearest to `freq` (Hz) with its two dividers; 0.0 when
// the library finds none.
double KMX40_CalcFreq(int row, double freq, std::int32_t* div1, std::int32_t* div2);
// Achieved frame rate nearest to `freq` (Hz) with its divider.
double KMX40_CalcFrameFreq(int row, double freq, std::int32_t* frame_div);
// Rates the dividers give (the first argument is not read).
double KMX40_CalcFreqByDiv(int row, std::int32_t div1, std::int32_t div2);
double KMX40_CalcFrameFreqByDiv(int row, std::int32_t frame_div);
// Brings a frame size and pre-history size (points per channel) into the
// module memory and the pre-history within the frame.
void KMX40_TestAndCorrectFrameSize(std::int32_t channels, std::int32_t* frame, std::int32_t* prehistory);
// A trigger level kept within the input range of `range` (0 to 4).
double KMX40_TestAndCorrectThreshold(std::int32_t range, double level);
// Largest frame the interface can carry at `freq` while the module records.
std::int32_t KMX40_GetMaxFrameSize(std::int32_t prehistory, std::int32_t channels, double freq, std::int32_t speed);
// Highest ADC rate for a frame size.
double KMX40_GetMaxFreq(std::int32_t frame, std::int32_t prehistory, std::int32_t channels, std::int32_t speed);
// -1 invalid, 1 acceptable, 0 corrected (the frame or pre-history lowered).
int KMX40_CheckFrameSize(std::int32_t channels, double freq, std::int32_t speed, std::int32_t* frame,
                         std::int32_t prehistory);
int KMX40_CheckHstSize(std::int32_t channels, double freq, std::int32_t speed, std::int32_t* prehistory,
                       std::int32_t* largest);

// Moves the family's per-row state with the device tree.
void Kmx40MoveRow(int from, int to);
