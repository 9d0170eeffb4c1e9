// Plug-ins during acquisition: each served block of a source goes into the
// input ring of every plug-in it feeds; each plug-in's own thread makes the
// block calls from its ring and hands its new channels back, which the
// acquisition thread takes as the plug-in device's data. The acquisition
// thread never waits for a plug-in: a plug-in whose ring is full loses the
// block, not the devices.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "shared/hardware.h"
#include "engine/device_outputs.h"
#include "shared/var.h"
#include "platform/os/threads.h"
#include "plugin_host/plugin.h"

namespace {

// The calling thread's processor time so far.
std::uint64_t OwnCpuTimeNs() { return os::ThreadCpuTimeNs(os::CurrentThread()).value_or(0); }

template <class T>
void ConvertRun(const std::byte* from, std::int64_t count, double* to)
{
    for (std::int64_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, from + i * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        to[i] = static_cast<double>(v);
    }
}

// `count` samples of `format` from `from` as doubles into `to`.
void ConvertSamples(std::int32_t format, const std::byte* from, std::int64_t count, double* to)
{
    switch (format) {
    case 1: ConvertRun<std::int32_t>(from, count, to); break;
    case 2: ConvertRun<float>(from, count, to); break;
    case 3: ConvertRun<std::int16_t>(from, count, to); break;
    case 4: ConvertRun<double>(from, count, to); break;
    default: std::fill_n(to, count, 0.0); break;
    }
}

// Used part of a ring of `size` with the two positions.
std::int64_t Used(std::int64_t write, std::int64_t read, std::int64_t size)
{
    return write >= read ? write - read : size - read + write;
}

std::int64_t Waiting(const PluginFeedStr& f)
{
    return Used(f.ring_write.load(), f.ring_read.load(), f.ring_samples);
}

// Samples that must wait before a call is made: the plug-in's minimum, and
// one whole frame.
std::int64_t CallThreshold(const PluginFeedStr& f) { return std::max(f.min_samples, f.nch); }

std::int64_t NewChannelSamplesWaiting(const PluginFeedStr& f)
{
    return f.out_ring_samples > 0 ? Used(f.out_write.load(), f.out_read.load(), f.out_ring_samples) : 0;
}

// The thread looks at its ring at least this often, whatever it was told.
constexpr auto FeedLookEvery = std::chrono::milliseconds(5);

void Wake(PluginFeedStr& f)
{
    f.wake.fetch_add(1);
    {
        // Only to step between the thread's look and its sleep.
        std::unique_lock lock(f.wake_mutex, std::try_to_lock);
    }
    f.wake_cv.notify_one();
}

void RequestStop(PluginFeedStr& f)
{
    std::uint64_t none = 0;
    f.stop_asked_ns.compare_exchange_strong(none, os::MonotonicNs());
    f.stop_requested = true;
    Wake(f);
}

// Marks the thread as left to end by itself. Called with finished_mutex
// held and the thread not finished.
void LeaveBehind(PluginFeedStr& f)
{
    f.left_behind = true;
    // The plug-in is not called while the call stays inside it; the gate
    // names the call.
    const PluginCall inside = f.gate->in_call.load();
    f.left_inside = inside != PluginCall::none;
    if (f.left_inside) f.gate->hung_in = inside;
    CountPluginThreadLeftBehind(+1);
}

// The host's hold on a feeding record: when the record goes without its
// thread having been ended, the thread is told to stop and let go of.
struct FeedHostHold {
    std::shared_ptr<PluginFeedStr> feed;
    FeedHostHold(const FeedHostHold&) = delete;
    FeedHostHold& operator=(const FeedHostHold&) = delete;
    explicit FeedHostHold(std::shared_ptr<PluginFeedStr> f) : feed(std::move(f)) {}
    ~FeedHostHold()
    {
        PluginFeedStr& f = *feed;
        if (!f.thread.joinable()) return;
        RequestStop(f);
        bool finished = false;
        {
            const std::lock_guard lock(f.finished_mutex);
            finished = f.finished.load();
            if (!finished) LeaveBehind(f);
        }
        if (finished)
            f.thread.join();
        else
            f.thread.detach();
    }
};

// No call under way or due.
bool Idle(const PluginFeedStr& f)
{
    return f.finished.load() || (!f.busy.load() && Waiting(f) < CallThreshold(f));
}

// Acquisition thread: whether the thread is inside a call that makes no
// progress. A call that returned is progress: the watch begins again with
// each call, so a plug-in whose calls return, however slowly, is never
// judged. The verdict stays with its call, for the stop to see.
bool StalledInCall(PluginFeedStr& f)
{
    const std::uint64_t serial = f.call_serial.load();
    if (f.call_since_ns.load() == 0 || f.watched.kernel_id.load() == 0) {
        f.watch.Forget();
        return false;
    }
    if (serial != 0 && f.stalled_serial.load() == serial) return true;
    if (serial != f.watched_serial) {
        f.watch.Forget();
        f.watched_serial = serial;
    }
    if (!f.watch.Stalled(f.watched)) return false;
    f.stalled_serial = serial;
    return true;
}

// The run found the call the thread is in making no progress.
bool FoundStalled(const PluginFeedStr& f)
{
    const std::uint64_t stalled = f.stalled_serial.load();
    return stalled != 0 && stalled == f.call_serial.load() && f.call_since_ns.load() != 0;
}

constexpr auto StopLookEvery = std::chrono::milliseconds(10);

// Whether the stop gives up on the feeding thread, looked at from
// `arrived`, when the host came to the stop: at once when the run found its
// call making no progress. Where the run's wait was cut short, it is the
// plug-in's call that gets PluginStopWaitMs (a call begun before the stop
// counts from the stop): a thread still in the host's own work, or waiting
// for a processor on a busy machine, has not hung, and is waited for up to
// PluginCallReturnMs. However late the host comes, a thread gets a moment to
// end a call it was about to return from.
bool GiveUpStop(const PluginFeedStr& f, std::uint64_t arrived)
{
    if (FoundStalled(f)) return true;
    constexpr std::uint64_t ms = 1'000'000;
    const std::uint64_t now = os::MonotonicNs();
    if (now - arrived < PluginBusyWaitMs * ms) return false;
    const std::uint64_t asked = f.stop_asked_ns.load();
    const std::uint64_t call = f.call_since_ns.load();
    if (call != 0 && now - std::max(call, asked) > PluginStopWaitMs * ms) return true;
    return now - asked > PluginCallReturnMs * ms;
}

// A call of the run's thread into the plug-in, timed from the moment the
// thread sets out to make it (the run's watch and the stop judge it by
// that), and named at the gate from the moment the thread holds the gate
// and goes in (Enter): waiting for the gate counts as the call, as an
// earlier call that does not return holds this one up as much, while the
// gate names only the call actually inside the plug-in.
class RunCallUnderWay {
public:
    explicit RunCallUnderWay(PluginFeedStr& f) : f_(f)
    {
        f_.call_serial.fetch_add(1);
        f_.call_since_ns = std::max<std::uint64_t>(os::MonotonicNs(), 1);
    }
    // The thread holds the gate.
    void Enter(PluginCall call) { named_.emplace(*f_.gate, call); }
    ~RunCallUnderWay()
    {
        named_.reset();
        f_.call_since_ns = 0;
    }
    RunCallUnderWay(const RunCallUnderWay&) = delete;
    RunCallUnderWay& operator=(const RunCallUnderWay&) = delete;

private:
    PluginFeedStr& f_;
    std::optional<PluginCallUnderWay> named_;
};

// ---- Acquisition thread -----------------------------------------------------

// Copies `count` samples into the ring, wrapping at its end, and returns the
// samples waiting after it: counted before the plug-in's thread is woken,
// so the figure does not depend on how soon that thread takes them. -1, and
// the block left out, when the ring has no room for it.
std::int64_t Append(PluginFeedStr& f, const std::byte* block, std::int64_t count)
{
    const std::int64_t write = f.ring_write.load();
    const std::int64_t waiting = Used(write, f.ring_read.load(), f.ring_samples);
    if (count > f.ring_samples - f.nch - waiting) return -1;
    const std::int64_t first = std::min(count, f.ring_samples - write);
    std::memcpy(f.ring.data() + write * f.bytes, block, static_cast<std::size_t>(first * f.bytes));
    if (count > first)
        std::memcpy(f.ring.data(), block + first * f.bytes, static_cast<std::size_t>((count - first) * f.bytes));
    f.ring_write = (write + count) % f.ring_samples;
    Wake(f);
    return waiting + count;
}

// The ring's load after an append of `waiting` samples (-1: the block was
// left out).
void SetLoad(int row, const PluginFeedStr& f, std::int64_t waiting)
{
    DeviceOptionStr& option = DevicesTreeOption[row];
    const double load = 100.0 * static_cast<double>(waiting) / static_cast<double>(f.ring_samples);
    if (waiting < 0 || load >= 100.0)
        StoreBufferLoad(option, 100.0, true);
    else
        StoreBufferLoad(option, load, false);
}

bool AsksOutputs(const PluginRequestStr& r)
{
    const auto asked = [](std::int32_t submit) { return submit != 0; };
    return r.ttl_out_submit != 0 || std::any_of(r.dac_submit.begin(), r.dac_submit.end(), asked);
}

OutputRequestStr OutputRequestOf(const PluginRequestStr& r, bool in_acquisition)
{
    OutputRequestStr request;
    request.set_ttl = r.ttl_out_submit != 0;
    request.ttl_word = static_cast<std::int32_t>(r.ttl_out);
    for (std::size_t i = 0; i < request.set_dac.size(); ++i) {
        request.set_dac[i] = r.dac_submit[i] != 0;
        request.dac_volts[i] = r.dac_value[i];
    }
    request.dac_in_acquisition = in_acquisition ? 1 : 0;
    return request;
}

// The requests of the calls made since the last time, in their order, for
// the source device; a stop request ends the acquisition after them. During
// the acquisition they are handed to the device's call thread, and the
// thread that hands them over never waits for the device (the acquisition
// thread); after it (the stop call's requests, on the interface thread)
// they are made at once, waited for at most the call limit while the window
// answers. The DAC form follows: in acquisition, or not.
void CarryOutRequests(PluginFeedStr& f, int source, bool in_acquisition = true)
{
    std::vector<PluginRequestStr> due;
    {
        std::unique_lock lock(f.requests_mutex, std::try_to_lock);
        if (!lock || f.requests.empty()) return;
        due.swap(f.requests);
    }
    const bool to_device = source >= 0 && source < DevicesN;
    std::vector<OutputRequestStr> outputs;
    for (const PluginRequestStr& r : due) {
        if (to_device && AsksOutputs(r)) {
            const OutputRequestStr request = OutputRequestOf(r, in_acquisition);
            if (in_acquisition)
                AskDeviceOutputs(source, request);
            else
                outputs.push_back(request);
        }
        if (r.stop_event != 0) {
            f.asked_stop = true;
            HaltgateEvent = 1;
        }
    }
    if (!outputs.empty()) MakeOutputsWithinLimit(source, outputs);
}

PluginFeedStr* FeedOfRow(int row)
{
    const PluginStr* p = PluginOfRow(row);
    return p && DevicesTree[row].in_run ? p->feeder.get() : nullptr;
}

// ---- The plug-in's thread ---------------------------------------------------

// Takes `take` samples from `read`, in ring order, as calibrated doubles
// into the input buffer.
void TakeFromRing(PluginFeedStr& f, std::int64_t read, std::int64_t take)
{
    const std::int64_t first = std::min(take, f.ring_samples - read);
    double* to = f.input_buffer.data();
    ConvertSamples(f.format, f.ring.data() + read * f.bytes, first, to);
    if (take > first) ConvertSamples(f.format, f.ring.data(), take - first, to + first);
    if (!f.calibrate) return;
    for (std::int64_t j = 0; j < take; ++j) {
        const auto c = static_cast<std::size_t>(j % f.nch);
        to[j] = (to[j] + f.calibr_zero[c]) * f.calibr_scale[c] + f.calibr_offset[c];
    }
}

// Hands `frames` new-channel frames of the output buffer to the acquisition
// thread, waiting for room while it takes them; dropped once a stop is due.
void HandOverNewChannels(PluginFeedStr& f, std::int64_t frames)
{
    const std::int64_t width = f.plugin_nch;
    if (width <= 0 || frames <= 0 || f.out_ring_samples <= 0) return;
    std::int64_t left = frames * width;
    const double* from = f.out_buffer.data();
    while (left > 0) {
        const std::int64_t write = f.out_write.load();
        const std::int64_t free = f.out_ring_samples - width - Used(write, f.out_read.load(), f.out_ring_samples);
        std::int64_t n = std::min(left, free);
        n -= n % width;
        if (n <= 0) {
            if (f.stop_requested.load()) {
                f.frames_unsaved += static_cast<std::uint64_t>(left / width);
                return;
            }
            os::SleepMs(1);
            continue;
        }
        const std::int64_t first = std::min(n, f.out_ring_samples - write);
        std::copy_n(from, first, f.out_ring.begin() + write);
        std::copy_n(from + first, n - first, f.out_ring.begin());
        f.out_write = (write + n) % f.out_ring_samples;
        from += n;
        left -= n;
    }
}

// The requests of a call for the source device; `may_stop`: its stop
// request counts (block calls only: a start or stop call has no run to end).
void QueueRequests(PluginFeedStr& f, const PluginDataStr& data, bool may_stop = true)
{
    PluginRequestStr r;
    r.ttl_out_submit = data.ttl_out_submit;
    r.ttl_out = data.ttl_out;
    bool any = r.ttl_out_submit != 0;
    for (std::size_t i = 0; i < 8; ++i) {
        r.dac_submit[i] = data.dac_submit[i];
        r.dac_value[i] = data.dac_value[i];
        any = any || r.dac_submit[i] != 0;
    }
    r.stop_event = may_stop ? data.stop_event : 0;
    if (!any && r.stop_event == 0) return;
    const std::lock_guard lock(f.requests_mutex);
    f.requests.push_back(r);
}

// One block call: at most max_samples of the waiting samples go to the
// plug-in; its outputs are copied before anything may call it again.
void SendDataToPlugin(PluginFeedStr& f, std::int64_t read, std::int64_t write)
{
    std::int64_t take = std::min({Used(write, read, f.ring_samples), f.max_samples,
                                  static_cast<std::int64_t>(f.input_buffer.size())});
    take -= take % f.nch;
    if (take > 0) {
        TakeFromRing(f, read, take);
        PluginDataStr& data = *f.data;
        data = PluginDataStr{};
        data.n = static_cast<std::int32_t>(take / f.nch);
        data.data_to_plugin = f.input_buffer.data();
        for (int i = 0; i < f.objects_n && i < PLUGIN_MAX_SERIES; ++i) data.delete_graphs[i] = 1;
        data.data_from_plugin = f.out_buffer.empty() ? nullptr : f.out_buffer.data();
        data.n_from_plugin = 0;
        if (f.ttl_read) data.ttl_in = f.ttl_in.load();

        std::int32_t made = 0;
        {
            const std::lock_guard call(f.gate->mutex);
            const std::uint64_t before = OwnCpuTimeNs();
            {
                RunCallUnderWay under_way(f);
                under_way.Enter(PluginCall::exchange);
                f.exchange_fn(&data);
            }
            const std::uint64_t after = OwnCpuTimeNs();
            double time_s = static_cast<double>(after - before) / 1e9;
            if (time_s == 0.0) time_s = -1.0;
            made = data.n_from_plugin;
            const std::lock_guard outputs(f.outputs_mutex);
            CopyPluginOutputs(data, time_s, f.outputs);
        }
        QueueRequests(f, data);
        // Frames beyond the output buffer were never the plug-in's to write;
        // they are not taken.
        const std::int64_t fits = f.plugin_nch > 0 ? static_cast<std::int64_t>(f.out_buffer.size()) / f.plugin_nch : 0;
        HandOverNewChannels(f, std::clamp<std::int64_t>(made, 0, fits));
    }
    // Ring mode keeps what was not taken; block mode drops it, as does a
    // block that could not be taken at all.
    f.ring_read = f.keep_old && take > 0 ? (read + take) % f.ring_samples : write;
}

// Takes the plug-in's gate for the start call, waiting while an earlier
// call holds it; false when the run stops first (the plug-in is then not
// started, nor stopped).
bool TakeGateForStart(PluginFeedStr& f, std::unique_lock<std::mutex>& gate)
{
    gate = std::unique_lock(f.gate->mutex, std::defer_lock);
    while (!gate.try_lock()) {
        if (f.stop_requested.load()) return false;
        os::SleepMs(1);
    }
    return true;
}

// The run's start call; false when the plug-in was not started.
bool StartCall(PluginFeedStr& f)
{
    if (!f.start_fn) return true;
    f.busy = true;
    PluginDataStr& data = *f.data;
    {
        // The call leaves the gate (its name first) before the gate is let go.
        std::unique_lock<std::mutex> gate;
        RunCallUnderWay under_way(f);
        if (!TakeGateForStart(f, gate)) {
            f.busy = false;
            return false;
        }
        data = PluginDataStr{};
        data.dat_file_name = f.dat_file_name.data();
        data.dir_name = f.dir_name.data();
        under_way.Enter(PluginCall::start);
        f.start_fn(&data);
    }
    QueueRequests(f, data, false);
    f.busy = false;
    return true;
}

void StopCall(PluginFeedStr& f)
{
    if (!f.stop_fn) return;
    PluginDataStr& data = *f.data;
    data = PluginDataStr{};
    {
        const std::lock_guard gate(f.gate->mutex);
        RunCallUnderWay under_way(f);
        under_way.Enter(PluginCall::stop);
        f.stop_fn(&data);
    }
    QueueRequests(f, data, false);
}

void FeedLoop(PluginFeedStr& f)
{
    while (!f.stop_requested.load()) {
        const std::uint32_t seen = f.wake.load();
        const std::int64_t write = f.ring_write.load();
        const std::int64_t read = f.ring_read.load();
        if (Used(write, read, f.ring_samples) >= CallThreshold(f)) {
            // Busy only with work in hand: the ring position moves on once
            // the call's new channels are handed over, so a look from outside
            // sees either the work or its result.
            f.busy = true;
            SendDataToPlugin(f, read, write);
            f.busy = false;
            continue;
        }
        if (f.input_ended.load()) break;
        std::unique_lock lock(f.wake_mutex);
        f.wake_cv.wait_for(lock, FeedLookEvery, [&] { return f.wake.load() != seen; });
    }
}

} // namespace

std::int32_t SourceSampleFormat(const DeviceTreeStr& src)
{
    return src.data_format >= 1 && src.data_format <= 4 ? src.data_format : CatalogueOf(src).data_format;
}

PluginFeedStr::~PluginFeedStr() { os::FreeLibrary(library); }

std::shared_ptr<PluginFeedStr> NewPluginFeed(PluginStr& p, const DeviceTreeStr& src, const DeviceTreeStr& d)
{
    auto f = std::make_shared<PluginFeedStr>();
    if (!p.gate) p.gate = std::make_shared<PluginGateStr>();
    f->gate = p.gate;
    f->exchange_fn = p.exchange_fn;
    f->start_fn = p.start_fn;
    f->stop_fn = p.stop_fn;
    if (p.dll_path[0] == '/') {
        std::string ignored;
        f->library = os::LoadLibrary(p.dll_path, ignored);
    }
    f->nch = src.nch;
    f->frame_period_us = src.kadr_period;
    f->format = SourceSampleFormat(src);
    f->bytes = SampleSizeOf(f->format);
    f->min_samples = static_cast<std::int64_t>(p.input_kadrs_min) * src.nch;
    f->max_samples = static_cast<std::int64_t>(p.input_kadrs_max) * src.nch;
    f->keep_old = p.no_omit_old_data != 0;
    f->ttl_read = p.ttl_read_flag != 0;
    f->plugin_nch = p.plugin_nch;
    f->objects_n = std::clamp<std::int32_t>(p.objects_n, 0, PLUGIN_MAX_OBJECTS);
    for (int j = 0; j < f->objects_n; ++j) f->object_types[static_cast<std::size_t>(j)] = p.visual_default[j].type;
    f->ring_samples = p.ring_samples;
    f->ring.resize(static_cast<std::size_t>(p.ring_bytes));
    f->data = std::make_unique<PluginDataStr>();
    if (p.plugin_nch > 0) {
        // Four seconds of the new channels, and always several calls' worth.
        const auto width = static_cast<std::int64_t>(p.plugin_nch);
        const double per_second = d.kadr_period > 0.0 ? 1e6 / d.kadr_period : 0.0;
        const auto four_seconds = static_cast<std::int64_t>(std::min(4.0 * per_second, 1e9));
        std::int64_t frames = std::max<std::int64_t>(four_seconds, 4 * std::max(p.out_buffer_kadrs, 1));
        frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(PluginMaxBufferBytes / 8) / width);
        f->out_ring_samples = (frames + 1) * width;
        f->out_ring.resize(static_cast<std::size_t>(f->out_ring_samples));
    }
    auto hold = std::make_shared<FeedHostHold>(f);
    return std::shared_ptr<PluginFeedStr>(hold, f.get());
}

void StartPluginFeed(PluginStr& p)
{
    if (!p.feeder || p.feeder->thread.joinable()) return;
    // The thread holds the record itself, not the host's hold on it.
    const std::shared_ptr<PluginFeedStr> f = p.feeder->shared_from_this();
    f->calibrate = p.calibrate != 0;
    std::copy_n(p.calibr_zero, 32, f->calibr_zero.begin());
    std::copy_n(p.calibr_scale, 32, f->calibr_scale.begin());
    std::copy_n(p.calibr_offset, 32, f->calibr_offset.begin());
    // The record's buffers serve the thread during the run.
    f->input_buffer = std::move(p.input_buffer);
    f->out_buffer = std::move(p.out_buffer);
    p.input_buffer.clear();
    p.out_buffer.clear();
    f->thread_started = true;
    f->thread = std::thread([feed = f]() mutable {
        os::NameCurrentThread("velmora-plugin");
        feed->watched.SetDown();
        if (StartCall(*feed)) {
            FeedLoop(*feed);
            StopCall(*feed);
        }
        bool left_behind = false;
        {
            const std::lock_guard lock(feed->finished_mutex);
            feed->finished = true;
            left_behind = feed->left_behind;
            // The call given up on has returned: the plug-in may be called
            // again. While the gate names it, nothing else goes in to be
            // named in its place.
            if (feed->left_inside) feed->gate->hung_in = PluginCall::none;
        }
        feed->finished_cv.notify_all();
        // The last holder of a thread left behind: its buffers and its
        // library reference go now, after its call has returned.
        feed.reset();
        if (left_behind) CountPluginThreadLeftBehind(-1);
    });
}

void EndPluginFeed(PluginStr& p, bool short_record)
{
    std::shared_ptr<PluginFeedStr> f = std::move(p.feeder);
    p.feeder.reset();
    if (!f) return;
    PluginRunFiguresStr& figures = p.run_figures;
    bool answered = true;
    if (f->thread.joinable()) {
        RequestStop(*f);
        {
            std::unique_lock lock(f->finished_mutex);
            const std::uint64_t arrived = os::MonotonicNs();
            while (!f->finished.load() && !GiveUpStop(*f, arrived))
                f->finished_cv.wait_for(lock, StopLookEvery, [&] { return f->finished.load(); });
            if (!f->finished.load()) {
                // A call that does not return: its thread is left to end by
                // itself and keeps all it uses.
                LeaveBehind(*f);
                answered = false;
                figures.hung_in = PluginCallHolding(*f->gate);
            }
        }
        if (answered) {
            f->thread.join();
            // The stop call's requests: the acquisition is over, the source
            // device is reached from here.
            if (IsRowInTree(p.source_device)) CarryOutRequests(*f, p.source_device, false);
        } else {
            f->thread.detach();
        }
        // Whatever ended the run, what the plug-in was handed and did not
        // work through is missing from its record, and is told. A plug-in
        // device whose record has its planned length lost nothing by input
        // beyond it left unworked.
        const std::int64_t waiting = Waiting(*f);
        if (waiting >= CallThreshold(*f) && (f->plugin_nch == 0 || short_record))
            figures.frames_left += static_cast<std::uint64_t>(waiting / f->nch);
        if (f->plugin_nch > 0 && short_record)
            figures.frames_unsaved +=
                static_cast<std::uint64_t>(NewChannelSamplesWaiting(*f) / f->plugin_nch) + f->frames_unsaved.load();
    }
    figures.frame_period_us = f->frame_period_us;
    figures.frames_skipped += f->frames_skipped.load();
    figures.keeps_every_frame = figures.keeps_every_frame || f->keep_old;
    figures.not_answering = figures.not_answering || !answered;
    figures.stopped_input = figures.stopped_input || f->asked_stop.load();
    {
        const std::lock_guard lock(f->outputs_mutex);
        ApplyPluginOutputs(p, f->outputs);
        f->outputs = PluginOutputsStr{};
    }
    if (answered) {
        // The buffers come back for the calls between runs, unless a set-up
        // made new ones meanwhile.
        if (p.input_buffer.empty()) p.input_buffer = std::move(f->input_buffer);
        if (p.out_buffer.empty()) p.out_buffer = std::move(f->out_buffer);
    }
}

void CollectPluginOutputs(PluginStr& p)
{
    if (!p.feeder) return;
    PluginOutputsStr taken;
    {
        const std::lock_guard lock(p.feeder->outputs_mutex);
        std::swap(taken, p.feeder->outputs);
    }
    ApplyPluginOutputs(p, taken);
}

void FeedPlugins(int row, const void* block, std::uint32_t count)
{
    if (row < 0 || row >= DevicesN || count == 0) return;
    const DeviceTreeStr& src = DevicesTree[row];
    if (src.nch <= 0) return;
    const auto* from = static_cast<const std::byte*>(block);
    for (int j = 0; j < DevicesN; ++j) {
        if (!DevicesTree[j].is_plugin) continue;
        PluginFeedStr* f = FeedOfRow(j);
        const PluginStr* p = PluginOfRow(j);
        if (!f || p->source_device != row) continue;
        CarryOutRequests(*f, row);
        if (f->ring_samples <= 0 || f->max_samples == 0 || f->nch != src.nch) continue;
        // The block call is handed the last word the device's call thread
        // read, and a fresh read is asked for the next: waiting here for the
        // read would hold every device's input on this device's answer.
        if (f->ttl_read) f->ttl_in = static_cast<std::uint32_t>(AskTtlInputs(row));
        const std::int64_t waiting = Append(*f, from, count);
        if (waiting < 0) f->frames_skipped += count / static_cast<std::uint64_t>(f->nch);
        SetLoad(j, *f, waiting);
    }
}

std::uint32_t TakePluginOutput(int row, double* out, std::uint32_t limit)
{
    PluginFeedStr* f = FeedOfRow(row);
    if (!f || !out) return 0;
    const int source = DevicesTree[row].parent_row;
    if (source >= 0 && source < DevicesN) CarryOutRequests(*f, source);
    const std::int64_t width = f->plugin_nch;
    if (width <= 0 || f->out_ring_samples <= 0) return 0;
    const std::int64_t read = f->out_read.load();
    std::int64_t n = std::min(Used(f->out_write.load(), read, f->out_ring_samples), static_cast<std::int64_t>(limit));
    n -= n % width;
    if (n <= 0) return 0;
    const std::int64_t first = std::min(n, f->out_ring_samples - read);
    std::copy_n(f->out_ring.begin() + read, first, out);
    std::copy_n(f->out_ring.begin(), n - first, out + first);
    f->out_read = (read + n) % f->out_ring_samples;
    return static_cast<std::uint32_t>(n);
}

void EndPluginInput(int finish)
{
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].is_plugin) continue;
        PluginFeedStr* f = FeedOfRow(row);
        if (!f) continue;
        if (finish) {
            f->input_ended = true;
            Wake(*f);
        } else {
            RequestStop(*f);
        }
    }
}

int PluginInputDone()
{
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].is_plugin) continue;
        PluginFeedStr* f = FeedOfRow(row);
        if (f && !Idle(*f) && !StalledInCall(*f)) return 0;
    }
    return 1;
}

int PluginThreadsEnded()
{
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].is_plugin) continue;
        PluginFeedStr* f = FeedOfRow(row);
        if (f && f->thread_started.load() && !f->finished.load() && !StalledInCall(*f)) return 0;
    }
    return 1;
}

bool PluginFeedIdle(int row)
{
    const PluginStr* p = PluginOfRow(row);
    return !p || !p->feeder || Idle(*p->feeder);
}
