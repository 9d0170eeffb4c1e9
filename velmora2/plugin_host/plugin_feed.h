// Feeding a plug-in during a run. The acquisition thread never waits for a
// plug-in: it appends each block of a source to a bounded input ring per
// plug-in and goes on; every plug-in of the run has a thread of its own
// that makes the block calls from its ring, one after the other and in
// order, as the plug-in contract expects. A plug-in that falls behind loses
// blocks of its own input (counted and reported after the run), never the
// devices' data.
//
// Threads and ownership: the record below belongs to the plug-in's thread
// and to its host record alike (shared). The acquisition thread writes the
// input ring and reads the new-channel ring; the plug-in's thread reads the
// first and writes the second; the user-interface thread takes the display
// outputs and ends the thread at the stop. A call that does not return at
// the stop leaves its thread behind: it keeps this record, its buffers and
// its own reference to the library, so nothing is freed or unloaded under
// it, and it touches no host record and no device after that.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/plugin.h"
#include "platform/os/library.h"
#include "platform/os/threads.h"
#include "plugin_host/plugin_progress.h"
#include "plugin_host/plugin_texts.h"

struct DeviceTreeStr;
struct PluginGateStr;
struct PluginStr;

// What a block call asks of the source device: handed by the acquisition
// thread to the device's call thread (device_outputs.h), which makes it.
struct PluginRequestStr {
    std::int32_t ttl_out_submit = 0;
    std::uint32_t ttl_out = 0;
    std::array<std::int32_t, 8> dac_submit{};
    std::array<double, 8> dac_value{};
    std::int32_t stop_event = 0;
};

// The display outputs of one or more calls, copied out of the plug-in's
// memory while its call was in hand (host memory only).
struct PluginOutputsStr {
    double time_s = -1.0; // processing time of the last timed call, -1 none
    bool any = false;     // at least one call delivered
    std::uint64_t kadr_number = 0;
    std::array<double, PLUGIN_MAX_OBJECTS> slow_data{};
    struct Series {
        bool sent = false;
        std::vector<double> y, x;
        std::int32_t control_index = 0, color = 0, line_type = 0, line_mode = 0, delete_flag = 0;
        char name[32] = {};
    };
    std::array<Series, PLUGIN_MAX_SERIES> series;
    std::vector<GraphObjectStr> marks;
    std::vector<TableDataRowStr> rows;
};

// The run figures of one plug-in, for the report after the run.
struct PluginRunFiguresStr {
    std::uint64_t frames_skipped = 0;  // input blocks the plug-in had no room for
    std::uint64_t frames_left = 0;     // input not handed over when the input ended
    std::uint64_t frames_unsaved = 0;  // new-channel frames made but not taken
    bool keeps_every_frame = false;    // asked for every frame (ring mode)
    bool not_answering = false;        // a call had not returned at the stop
    bool left_out = false;             // a Start found it held by a call and left it out
    PluginCall hung_in = PluginCall::none; // the call it was found in (either), as the gate named it
    bool stopped_input = false;        // its stop request ended the acquisition
    double frame_period_us = 0.0;      // source frame period, for the seconds
};

struct PluginFeedStr : std::enable_shared_from_this<PluginFeedStr> {
    // Set before the thread starts, read only afterwards. The start and
    // stop calls of the run are the thread's too: whatever they do, the
    // devices start and Stop ends the run.
    PluginDataExchangeProc exchange_fn = nullptr;
    PluginStartInputProc start_fn = nullptr;
    PluginStopInputProc stop_fn = nullptr;
    std::string dat_file_name, dir_name; // handed to the start call
    std::shared_ptr<PluginGateStr> gate;
    os::LibraryHandle library = nullptr; // the thread's own reference
    std::int64_t nch = 0;                // source channels
    double frame_period_us = 0.0;        // of the source
    std::int32_t format = 4;             // source sample format code
    std::int64_t bytes = 8;              // bytes per source sample
    std::int64_t min_samples = 0, max_samples = 0;
    bool keep_old = true; // ring mode: unread frames stay for the next call
    bool calibrate = false;
    std::array<double, 32> calibr_zero{}, calibr_scale{}, calibr_offset{};
    bool ttl_read = false;
    std::int32_t plugin_nch = 0;
    std::int32_t objects_n = 0;
    std::array<std::int32_t, PLUGIN_MAX_OBJECTS> object_types{};

    // Input ring, in samples of the source: the acquisition thread advances
    // ring_write, the plug-in's thread ring_read. One frame always stays
    // free, so that equal positions mean empty.
    std::vector<std::byte> ring;
    std::int64_t ring_samples = 0;
    std::atomic<std::int64_t> ring_write{0}, ring_read{0};
    std::atomic<std::uint32_t> ttl_in{0}; // the source's digital input, read before the block

    // The thread's own call buffers and record.
    std::vector<double> input_buffer, out_buffer;
    std::unique_ptr<PluginDataStr> data;

    // New-channel frames, plugin_nch doubles each: the plug-in's thread
    // writes, the acquisition thread takes them as the plug-in device's data.
    std::vector<double> out_ring;
    std::int64_t out_ring_samples = 0;
    std::atomic<std::int64_t> out_write{0}, out_read{0};

    // Requests for the source device, in call order.
    std::mutex requests_mutex;
    std::vector<PluginRequestStr> requests;

    // Display outputs not yet taken by the user-interface thread.
    std::mutex outputs_mutex;
    PluginOutputsStr outputs;

    // Control. `wake` moves on with every append and every order; the
    // thread sleeps on wake_cv until it moves. The acquisition thread never
    // waits for wake_mutex: when another holds it, the thread's next look
    // (a few milliseconds on) finds the news.
    std::atomic<std::uint32_t> wake{0};
    std::mutex wake_mutex;
    std::condition_variable wake_cv;
    std::atomic<bool> input_ended{false}, stop_requested{false}, busy{false}, finished{false};
    // Real clock at which the thread set out to make its call under way
    // (start, block or stop; the gate names which); 0 between calls.
    std::atomic<std::uint64_t> call_since_ns{0};
    // Calls begun so far: one that returned is progress whatever its time.
    std::atomic<std::uint64_t> call_serial{0};
    // Whether the thread was started at all, and the thread itself: what
    // its watch looks at.
    std::atomic<bool> thread_started{false};
    WatchedThreadStr watched;
    // The call (its serial) the run's wait found making no progress; 0 none.
    // The stop then gives it up at once.
    std::atomic<std::uint64_t> stalled_serial{0};
    // The run's watch of the thread's progress: the acquisition thread's
    // alone, and the serial of the call it watches.
    ProgressWatch watch;
    std::uint64_t watched_serial = 0;
    std::atomic<std::uint64_t> stop_asked_ns{0}; // real clock, 0 before the stop
    std::atomic<bool> asked_stop{false};

    // Figures (frames of the source, or of the new channels).
    std::atomic<std::uint64_t> frames_skipped{0}, frames_unsaved{0};

    std::thread thread;
    std::mutex finished_mutex;
    std::condition_variable finished_cv;
    bool left_behind = false; // under finished_mutex: the stop gave up on the thread
    bool left_inside = false; // under finished_mutex: inside a call, which the gate names as hung

    PluginFeedStr() = default;
    PluginFeedStr(const PluginFeedStr&) = delete;
    PluginFeedStr& operator=(const PluginFeedStr&) = delete;
    ~PluginFeedStr(); // lets go of the library reference
};

// User-interface thread, around a run. The feeding record of plug-in `p`
// for a run (its rings sized by AllocatePluginMemory), fed by `source`, with
// `row` the plug-in's device row. Throws std::bad_alloc. Once the last host
// copy of the pointer goes, a thread still running is told to stop and let
// go of, whatever way the record went.
std::shared_ptr<PluginFeedStr> NewPluginFeed(PluginStr& p, const DeviceTreeStr& source, const DeviceTreeStr& row);
// Starts the thread of the record's feeder (after PluginStartInput).
void StartPluginFeed(PluginStr& p);
// Ends it: asks it to stop and waits for it; leaves it behind when the run
// found its call making no progress, or, where the run did not wait for it,
// when its call does not return within the stop's moment. The outputs not yet
// drawn and the run figures go into the record; new-channel frames that
// came too late, and input a plug-in with new channels left unworked,
// count as lost only for a `short_record`.
void EndPluginFeed(PluginStr& p, bool short_record = false);

// Acquisition thread: a served block of `count` samples of `row`, appended
// to the ring of every plug-in it feeds; the requests of earlier calls are
// carried out on the way.
void FeedPlugins(int row, const void* block, std::uint32_t count);
// Acquisition thread: the new-channel frames of plug-in device `row` made so
// far, as doubles into `out` (room for `limit` samples); the samples copied.
std::uint32_t TakePluginOutput(int row, double* out, std::uint32_t limit);
// Acquisition thread, when the input ends: with `finish` each plug-in works
// through what waits in its ring; without, each stops after its call under
// way.
void EndPluginInput(int finish);
// Acquisition thread: 1 once no plug-in of the run has a call under way or
// due that can still bring anything: each has worked through its ring, or
// is inside a call that makes no progress (plugin_progress.h). What they
// handed over may still wait to be taken.
int PluginInputDone();
// Acquisition thread, once the plug-ins were told to stop: 1 once every
// plug-in's thread has ended (its stop call returned), or is inside a call
// that makes no progress, which the stop then gives up at once.
int PluginThreadsEnded();
// Whether the plug-in of `row` has worked through its ring: no call under
// way or due. A row without a feeding thread has nothing to do.
bool PluginFeedIdle(int row);
// Threads of plug-ins whose calls had not returned at a stop and that are
// still inside them.
int PluginThreadsLeftBehind();
