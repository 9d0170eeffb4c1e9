// Plug-ins during acquisition, on the acquisition thread: each served block
// of a source goes into the input ring of every plug-in it feeds, a block
// call follows once enough frames wait, and the new channels a plug-in made
// are taken as its device's data.
#include <algorithm>
#include <cstring>

#include "core/hardware.h"
#include "core/var.h"
#include <thread>

#include "platform/os/threads.h"
#include "plugin_host/plugin.h"

namespace {

std::uint64_t ThreadCpuTime100ns()
{
    const os::CpuTimes t = os::CurrentThreadCpuTimes();
    return (t.user_ns + t.system_ns) / 100;
}

std::int32_t SampleFormatOf(const DeviceTreeStr& src)
{
    return src.data_format >= 1 && src.data_format <= 4 ? src.data_format : CatalogueOf(src).data_format;
}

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

std::int64_t Waiting(const PluginStr& p)
{
    return p.ring_write >= p.ring_read ? p.ring_write - p.ring_read : p.ring_samples - p.ring_read + p.ring_write;
}

// Copies `count` samples into the ring at ring_write, wrapping at its end.
void CopyIn(PluginStr& p, const std::byte* block, std::int64_t count, std::int64_t bytes)
{
    const std::int64_t first = std::min(count, p.ring_samples - p.ring_write);
    std::memcpy(p.ring.data() + p.ring_write * bytes, block, static_cast<std::size_t>(first * bytes));
    if (count > first)
        std::memcpy(p.ring.data(), block + first * bytes, static_cast<std::size_t>((count - first) * bytes));
    p.ring_write = (p.ring_write + count) % p.ring_samples;
}

// Ring mode: unread frames stay between calls. Returns the load figure in
// percent: the samples waiting after the append.
double AppendKeeping(PluginStr& p, const std::byte* block, std::int64_t count, std::int64_t bytes,
                     std::int64_t nch)
{
    // One frame of the ring stays unused: a full ring would otherwise read
    // as an empty one. An exact fit therefore counts as an overflow.
    const std::int64_t room = p.ring_samples - nch;
    if (count > room) {
        // Longer than the whole ring: only its newest frames can be kept.
        const std::int64_t skip = count - room;
        block += skip * bytes;
        count = room;
    }
    if (room - Waiting(p) < count) {
        p.ring_overflow = 1;
        p.ring_read = p.ring_write;
    }
    CopyIn(p, block, count, bytes);
    return 100.0 * static_cast<double>(Waiting(p)) / static_cast<double>(p.ring_samples);
}

// Block mode: the ring is a linear buffer of one call's worth from position
// 0, emptied after every call. Returns the load figure in percent.
double AppendBlock(PluginStr& p, const std::byte* block, std::int64_t count, std::int64_t bytes, std::int64_t nch)
{
    const std::int64_t min = static_cast<std::int64_t>(p.input_kadrs_min) * nch;
    const std::int64_t max = static_cast<std::int64_t>(p.input_kadrs_max) * nch;
    std::int64_t take = count;
    if (p.ring_write + count >= min) take = std::clamp<std::int64_t>(max - p.ring_write, 0, count);
    take = std::min(take, p.ring_samples - p.ring_write);
    std::memcpy(p.ring.data() + p.ring_write * bytes, block, static_cast<std::size_t>(take * bytes));
    p.ring_write += take;
    if (p.ring_write >= p.ring_samples) {
        p.ring_overflow = 1;
        p.ring_read = p.ring_write = 0;
    }
    return 100.0 * static_cast<double>(take) / static_cast<double>(p.ring_samples);
}

void SetLoad(int row, double load)
{
    DeviceOptionStr& option = DevicesTreeOption[row];
    if (load >= 100.0) {
        option.buffer_load = 100.0;
        option.buffer_overflow = 1;
    } else {
        option.buffer_load = load;
    }
}

// Takes `take` waiting samples from ring_read, in ring order, as calibrated
// doubles into the input buffer.
void TakeFromRing(PluginStr& p, std::int64_t take, std::int32_t format, std::int64_t bytes, std::int64_t nch)
{
    const std::int64_t first = std::min(take, p.ring_samples - p.ring_read);
    double* to = p.input_buffer.data();
    ConvertSamples(format, p.ring.data() + p.ring_read * bytes, first, to);
    if (take > first) ConvertSamples(format, p.ring.data(), take - first, to + first);
    if (!p.calibrate) return;
    for (std::int64_t j = 0; j < take; ++j) {
        const auto c = static_cast<std::size_t>(j % nch);
        to[j] = (to[j] + p.calibr_zero[c]) * p.calibr_scale[c] + p.calibr_offset[c];
    }
}

} // namespace

std::uint64_t (*PluginThreadCpuTime100ns)() = ThreadCpuTime100ns;

void FeedPlugins(int row, const void* block, std::uint32_t count)
{
    if (row < 0 || row >= DevicesN || count == 0) return;
    const DeviceTreeStr& src = DevicesTree[row];
    const std::int64_t nch = src.nch;
    if (nch <= 0) return;
    const std::int64_t bytes = SampleSizeOf(SampleFormatOf(src));
    const auto* from = static_cast<const std::byte*>(block);
    for (int j = 0; j < DevicesN; ++j) {
        const DeviceTreeStr& d = DevicesTree[j];
        if (!d.is_plugin || !d.in_run) continue;
        PluginStr* p = PluginOfRow(j);
        if (!p || p->source_device != row || p->input_kadrs_max == 0 || p->ring_samples <= 0) continue;
        const double load = p->no_omit_old_data ? AppendKeeping(*p, from, count, bytes, nch)
                                                : AppendBlock(*p, from, count, bytes, nch);
        p->samples_received += count;
        SetLoad(j, load);
        SendDataToPlugin(d.plugin_index);
    }
}

void SendDataToPlugin(int index)
{
    if (index < 0 || index >= PluginN) return;
    PluginStr& p = PluginList[index];
    const int s = p.source_device;
    if (s < 0 || s >= DevicesN || !p.exchange_fn || p.ring_samples <= 0) return;
    const DeviceTreeStr& src = DevicesTree[s];
    const std::int64_t nch = src.nch;
    if (nch <= 0) return;
    const std::int32_t format = SampleFormatOf(src);
    const std::int64_t bytes = SampleSizeOf(format);

    const std::int64_t min = static_cast<std::int64_t>(p.input_kadrs_min) * nch;
    const std::int64_t max = static_cast<std::int64_t>(p.input_kadrs_max) * nch;
    const std::int64_t avail = Waiting(p);
    if (avail < min || avail == 0) return;
    std::int64_t take = std::min({avail, max, static_cast<std::int64_t>(p.input_buffer.size())});
    take -= take % nch;
    if (take <= 0) return;
    TakeFromRing(p, take, format, bytes, nch);

    PluginDataStr data{};
    data.n = static_cast<std::int32_t>(take / nch);
    data.data_to_plugin = p.input_buffer.data();
    for (int i = 0; i < p.objects_n && i < PLUGIN_MAX_SERIES; ++i) data.delete_graphs[i] = 1;
    data.data_from_plugin = p.out_buffer.empty() ? nullptr : p.out_buffer.data();
    data.n_from_plugin = 0;
    HandlePluginTtlIn(data, s, index);

    {
        std::lock_guard lock(p.call_lock.mutex);
        const std::uint64_t before = PluginThreadCpuTime100ns();
        p.exchange_fn(&data);
        const std::uint64_t after = PluginThreadCpuTime100ns();
        double time_s = static_cast<double>(after - before) / 10'000'000.0;
        if (time_s == 0.0) time_s = -1.0;

        // Frames beyond the output buffer were never the plug-in's to write;
        // they are not taken.
        const std::int64_t width = std::max(p.plugin_nch, 1);
        const std::int64_t fits = static_cast<std::int64_t>(p.out_buffer.size()) / width;
        p.out_kadrs = static_cast<std::int32_t>(std::clamp<std::int64_t>(data.n_from_plugin, 0, fits));

        // The outputs point into plug-in memory: copy them before anyone
        // else may call the plug-in, unless they are being drawn.
        p.copying = 1;
        if (!p.drawing) CopyPluginDataToPlg(p, data, time_s);
        p.copying = 0;
    }

    if (p.no_omit_old_data)
        p.ring_read = (p.ring_read + take) % p.ring_samples;
    else
        p.ring_read = p.ring_write = 0;
    HandlePluginTtlAndDac(data, s, 1);
    if (data.stop_event != 0) HaltgateEvent = 1;
}

std::uint32_t TakePluginOutput(int row, double* out, std::uint32_t limit)
{
    PluginStr* p = PluginOfRow(row);
    if (!p || p->plugin_nch <= 0 || !out) return 0;
    if (p->out_kadrs == 0 && Waiting(*p) > 0) SendDataToPlugin(DevicesTree[row].plugin_index);
    if (p->out_kadrs <= 0) return 0;
    const std::uint32_t width = static_cast<std::uint32_t>(p->plugin_nch);
    const std::uint32_t frames = std::min(static_cast<std::uint32_t>(p->out_kadrs), limit / width);
    const std::size_t samples = static_cast<std::size_t>(frames) * width;
    std::copy_n(p->out_buffer.begin(), samples, out);
    // Frames that did not fit wait for the next turn.
    const std::size_t pending = static_cast<std::size_t>(p->out_kadrs) * width;
    std::copy(p->out_buffer.begin() + static_cast<std::ptrdiff_t>(samples),
              p->out_buffer.begin() + static_cast<std::ptrdiff_t>(pending), p->out_buffer.begin());
    p->out_kadrs -= static_cast<std::int32_t>(frames);
    return static_cast<std::uint32_t>(samples);
}

void BeginPluginDrawing(PluginStr& plugin)
{
    plugin.drawing = 1;
    // A copy that started before the flag was seen finishes first.
    while (plugin.copying) std::this_thread::yield();
}

void EndPluginDrawing(PluginStr& plugin) { plugin.drawing = 0; }
