// The run cycle of a plug-in: the set-up call and the host buffers, the
// input ring, start and stop, and the copy of a call's outputs for display.
// The block calls during acquisition live in plugin_feed.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "shared/hardware.h"
#include "engine/device_outputs.h"
#include "shared/var.h"
#include "platform/os/resources.h"
#include "platform/ui/userint.h"
#include "record_files/calibr.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_texts.h"
#include "plugin_host/plugin_graph.h"

namespace {

// A failed set-up call: the record keeps why, the caller gets it in the
// language of the moment.
int RefuseSetUp(PluginStr& p, char* text, const TwoLanguageText& message, int result)
{
    p.setup_error.Keep(message);
    if (text) std::snprintf(text, PluginErrorTextBytes, "%s", InLanguage(message).c_str());
    return result;
}

// "Error of plugin <name>: <reason>"; `reason(language)` says why.
template <class Reason>
TwoLanguageText PluginError(const PluginStr& p, Reason reason)
{
    return InBothLanguages(
        [&](int language) { return FormatTexts(Plugin21String[language], {PluginNameUtf8(p), reason(language)}); });
}

bool ValidSource(int s) { return s >= 0 && s < DevicesN; }

// What the set-up call is told: the source device and the parameters.
void FillDataInfo(PluginDataInfoStr& info, DeviceTreeStr& d, const PluginStr& p, int s)
{
    info.devices = ValidSource(s) ? 1 : 0;
    info.file_mode = DataOn.load();
    for (int i = 0; i < p.max_nch && i < 32; ++i) info.adc_channels[i] = PluginInputChannel(d, i);
    info.adc_nch = PluginInputs(d);
    if (ValidSource(s)) {
        const DeviceTreeStr& src = DevicesTree[s];
        const int channels = std::clamp(CatalogueOf(src).channels, 0, MaxDeviceChannels);
        for (int c = 0; c < channels; ++c) {
            info.chan_on[0][c] = src.chan_on[c];
            info.range[0][c] = src.range[c];
        }
        for (int i = 0; i < src.nch && i < MaxDeviceChannels; ++i) {
            const int c = src.kadr_chan[i];
            if (c >= 0 && c < MaxDeviceChannels) info.chan_kadr_offset[0][c] = i;
        }
        info.nch[0] = src.nch;
        // A period or ADC rate of 0 (not known for the type) gives 0, not an
        // infinite figure.
        info.rate[0] = src.kadr_period > 0.0 ? 1'000'000.0 / src.kadr_period : 0.0;
        info.devices_codes[0] = CatalogueOf(src).type_code;
        info.interchannel_delay[0] = src.adc_rate > 0.0 ? 1000.0 / src.adc_rate : 0.0;
        // Row and record both hold code page 1251: the bytes go over as stored.
        std::memcpy(info.serials[0], src.serial, strnlen(src.serial, std::min<std::size_t>(sizeof src.serial, 15)));
    }
    for (int k = 0; k < p.parameters && k < 32; ++k) {
        if (p.parameters_type[k] == 0 || p.parameters_type[k] == 2)
            info.parameters_int[k] = p.value_parameters_int[k];
        else if (p.parameters_type[k] == 1)
            info.parameters_dbl[k] = p.value_parameters_dbl[k];
    }
}

// The rate the plug-in announced for its new channels (0: the source's);
// empty when it is no rate at all (negative, not a number, beyond any device).
std::optional<double> NewChannelRate(const PluginDataInfoStr& info)
{
    double rate = info.plugin_channel_rate;
    if (rate == 0.0) rate = info.rate[0];
    if (rate == 0.0) return 0.0;
    if (!std::isfinite(rate) || rate < 0.0 || rate > PluginMaxChannelRateHz) return std::nullopt;
    // A rate so low that its frame period is beyond the doubles would plan
    // no frame at all and read as a run that succeeded.
    if (!std::isfinite(1'000'000.0 / rate)) return std::nullopt;
    return rate;
}

// New channels make the plug-in's row a data source.
void TakeNewChannels(DeviceTreeStr& d, PluginStr& p, const PluginDataInfoStr& info)
{
    // Members of the packed record are read by value, never by reference.
    const std::int32_t nch = info.plugin_nch;
    p.plugin_nch = std::clamp(nch, 0, 32);
    p.no_blocks = info.no_blocks;
    p.ttl_read_flag = info.ttl_read_flag;
    // A plug-in without new channels records nothing of its own.
    d.nch = p.plugin_nch;
    if (p.plugin_nch == 0) return;
    d.nch_max = p.plugin_nch;
    for (int k = 0; k < MaxDeviceChannels; ++k) d.chan_on[k] = k < p.plugin_nch ? 1 : 0;
    for (int k = 0; k < p.plugin_nch; ++k) {
        // Both the plug-in record and the row hold code page 1251.
        const char* name = info.plugin_channel_names[k];
        const std::size_t n = std::min(strnlen(name, sizeof info.plugin_channel_names[k]), sizeof d.chan_name[k] - 1);
        std::memset(d.chan_name[k], 0, sizeof d.chan_name[k]);
        std::memcpy(d.chan_name[k], name, n);
    }
    const std::optional<double> rate = NewChannelRate(info);
    if (rate && *rate > 0.0) d.kadr_period = 1'000'000.0 / *rate;
}

// The plug-in's block limits.
void TakeBlockLimits(PluginStr& p, const PluginDataInfoStr& info)
{
    const std::int32_t min = info.input_kadrs_min;
    const std::int32_t max = info.input_kadrs_max;
    p.input_kadrs_min = std::max(min, 0);
    p.input_kadrs_max = std::max(max, p.input_kadrs_min);
    p.no_omit_old_data = info.no_omit_old_data;
    if (p.out_buffer_kadrs == 0) p.out_buffer_kadrs = p.input_kadrs_max;
    if (p.plugin_nch > 0) p.no_omit_old_data = 1;
}

// The input, output and graph buffers. False when memory is short.
bool AllocateBuffers(PluginStr& p, int source_nch)
{
    const auto channels = static_cast<std::size_t>(std::max(source_nch, 0));
    // The output buffer holds a block of new channels even when the plug-in
    // makes more channels than its source has.
    const auto out_width = std::max(channels, static_cast<std::size_t>(p.plugin_nch));
    // The block limits are the plug-in's answer: at most 32 channels of
    // 2^31 frames, so the products below fit 64 bits; the sizes are bounded
    // before anything is allocated.
    const std::uint64_t widest = std::max<std::uint64_t>(out_width, 1) * 8;
    const std::uint64_t most_frames =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(p.input_kadrs_max, 0)),
                                static_cast<std::uint64_t>(std::max(p.out_buffer_kadrs, 0)));
    if (most_frames * widest > PluginMaxBufferBytes) return false;
    bool ok = true;
    try {
        p.input_buffer_kadrs = p.input_kadrs_max;
        p.input_buffer_samples = static_cast<std::int64_t>(p.input_kadrs_max) * static_cast<std::int64_t>(channels);
        p.input_buffer_bytes = p.input_buffer_samples * 8;
        p.input_buffer = {};
        p.input_buffer.assign(static_cast<std::size_t>(p.input_buffer_samples), 0.0);
        p.out_buffer = {};
        p.out_buffer.assign(static_cast<std::size_t>(p.out_buffer_kadrs) * out_width, 0.0);
    } catch (const std::bad_alloc&) {
        p.input_buffer = {};
        p.out_buffer = {};
        return false;
    }
    for (int i = 0; i < p.objects_n && i < 32; ++i) {
        if (p.visual_default[i].type != 0) continue;
        p.graph_y[i] = {};
        p.graph_x[i] = {};
        p.graph_capacity[i] = 0;
        try {
            p.graph_y[i].assign(PluginGraphStartPoints, 0.0);
            p.graph_x[i].assign(PluginGraphStartPoints, 0.0);
            p.graph_capacity[i] = PluginGraphStartPoints;
        } catch (const std::bad_alloc&) {
            p.graph_y[i] = {};
            p.graph_x[i] = {};
            ok = false;
        }
    }
    return ok;
}

// Copies `n` records of plug-in memory at `from` into `to`, as many as are
// readable: a count the plug-in answered wrongly ends where its memory does.
// Piece by piece, so that a count far beyond the memory behind it costs no
// more than that memory.
template <class T>
void CopyFromPlugin(const T* from, std::uint64_t n, std::vector<T>& to)
{
    constexpr std::uint64_t Piece = 65536;
    to.clear();
    if (!from) return;
    for (std::uint64_t at = 0; at < n;) {
        const std::uint64_t want = std::min(Piece, n - at);
        to.resize(static_cast<std::size_t>(at + want));
        const std::size_t got = os::CopyReadableMemory(to.data() + at, from + at, want * sizeof(T)) / sizeof(T);
        at += got;
        if (got < want) {
            to.resize(static_cast<std::size_t>(at));
            return;
        }
    }
}

std::uint64_t CountOf(std::int32_t answered, std::uint64_t limit)
{
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(answered, 0)), limit);
}

// One line of the run report: the message with the plug-in's name, a frame
// count and its duration in seconds at the source's frame period.
std::string LossLine(const char* const (&message)[2], const std::string& name, std::uint64_t frames,
                     double frame_period_us)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(frames) * frame_period_us / 1e6);
    return FormatTexts(Msg(message), {name, std::to_string(frames), seconds});
}

// Path of the source's data file without its extension.
std::string SourceDataFile(int s)
{
    std::string path = Memory[s].dat_path;
    if (path.empty())
        path.assign(DevicesTree[s].dat_file_name, strnlen(DevicesTree[s].dat_file_name, sizeof DevicesTree[s].dat_file_name));
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dat") == 0) path.resize(path.size() - 4);
    return path;
}

} // namespace

int ExchangePluginDataInfo(int row, char* text)
{
    if (text) text[0] = '\0';
    PluginStr* p = PluginOfRow(row);
    if (!p) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    auto info = std::make_unique<PluginDataInfoStr>();
    d.in_run = 0;
    if (!d.opened || !p->data_info_fn) return 1;

    const int s = ValidSource(d.parent_row) ? d.parent_row : -1;
    p->source_device = s;
    FillDataInfo(*info, d, *p, s);
    info->plugin_channel_rate = info->rate[0];
    {
        // The call fills a record of its own: a call given up on may still
        // write to it.
        if (!p->gate) p->gate = std::make_shared<PluginGateStr>();
        std::shared_ptr<PluginDataInfoStr> asked(std::move(info));
        const PluginDataInfoProc fn = p->data_info_fn;
        const PluginCallEnd end = CallPluginForWindow(p->gate, p->dll_path, PluginShownName(*p), PluginCall::data_info,
                                                      [fn, asked] { fn(asked.get()); });
        if (end != PluginCallEnd::answered) {
            // Not called because an earlier call still holds it, or this
            // one was given up: the gate names the call that holds it.
            const int result = RefuseSetUp(*p, text, PluginBusyText(*p), PluginBusy);
            // Given up because the program closes: the row keeps no reason,
            // which the devices' opening would tell in a box holding the close.
            if (end == PluginCallEnd::closing) p->setup_error.Clear();
            return result;
        }
        info = std::make_unique<PluginDataInfoStr>(*asked);
    }
    TakeNewChannels(d, *p, *info);
    TakeBlockLimits(*p, *info);

    if (info->error[0] != '\0') {
        // The plug-in's own words, in the one language it speaks.
        const std::string reason = text::Cp1251ToUtf8(std::string(info->error, strnlen(info->error, sizeof info->error)));
        return RefuseSetUp(*p, text, PluginError(*p, [&](int) { return reason; }), 1);
    }
    if (p->plugin_nch > 0 && !NewChannelRate(*info)) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%g", static_cast<double>(info->plugin_channel_rate));
        return RefuseSetUp(*p, text,
                           PluginError(*p, [&](int language) { return FormatTexts(Plugin23String[language], {rate}); }),
                           1);
    }
    if (!AllocateBuffers(*p, s >= 0 ? DevicesTree[s].nch : 0))
        return RefuseSetUp(*p, text, PluginError(*p, [](int language) { return Plugin22String[language]; }), 1);
    p->setup_error.Clear();
    d.in_run = 1;
    return 0;
}

int AllocatePluginMemory(int row)
{
    if (row < 0 || row >= DevicesN || !DevicesTree[row].is_plugin) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    d.in_run = 0;
    PluginStr* p = PluginOfRow(row);
    if (!p || !d.opened) return 1;
    const int s = d.parent_row;
    if (!ValidSource(s) || DevicesTree[s].nch <= 0) return 1;
    const DeviceTreeStr& src = DevicesTree[s];
    const std::int64_t bytes = SampleSizeOf(SourceSampleFormat(src));
    const std::int64_t frame_bytes = static_cast<std::int64_t>(src.nch) * bytes;

    auto size = static_cast<std::int64_t>(4.0 * src.data_stream);
    size = std::max<std::int64_t>(size, 0x400000);
    const auto max_block = static_cast<std::int64_t>(DevicesTreeOption[s].max_block_bytes);
    if (size < max_block) size = max_block + frame_bytes;

    p->ring_kadrs = size / frame_bytes;
    p->ring_samples = p->ring_kadrs * src.nch;
    p->ring_bytes = p->ring_samples * bytes;
    if (p->feeder) EndPluginFeed(*p);
    try {
        p->feeder = NewPluginFeed(*p, src, d);
    } catch (const std::bad_alloc&) {
        p->feeder.reset();
        p->ring_bytes = p->ring_samples = p->ring_kadrs = 0;
        return 1;
    }
    d.in_run = 1;
    return 0;
}

void FreePluginMemory()
{
    for (int k = 0; k < PluginN; ++k) {
        PluginStr& p = PluginList[k];
        EndPluginFeed(p);
        p.ring_bytes = p.ring_samples = p.ring_kadrs = 0;
        p.input_buffer = {};
        for (int g = 0; g < 32; ++g) {
            p.graph_y[g] = {};
            p.graph_x[g] = {};
            p.graph_capacity[g] = 0;
        }
    }
}

int StartPlugin(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return 0;
    auto data = std::make_unique<PluginDataStr>();
    const int s = ValidSource(p->source_device) ? p->source_device : -1;
    p->exchange_time = p->exchange_time_max = 0.0;
    p->exchange_time_new = 0;
    p->stopped = 0;
    DevicesTreeOption[row].buffer_load = 0.0;
    DevicesTreeOption[row].buffer_overflow = 0;
    ClearPluginViewPause();

    std::string dat_file = s >= 0 ? SourceDataFile(s) : std::string();
    std::string dir(AdcSetting.data_dir, strnlen(AdcSetting.data_dir, sizeof AdcSetting.data_dir));
    data->dat_file_name = dat_file.data();
    data->dir_name = dir.data();

    p->calibrate = 1;
    if (s >= 0) {
        const DeviceTreeStr& src = DevicesTree[s];
        for (int i = 0; i < src.nch && i < MaxDeviceChannels; ++i) {
            const int c = std::clamp(src.kadr_chan[i], 0, MaxDeviceChannels - 1);
            GetCalibr(0, src.chan_format[c], c, src.range[c], &p->calibr_offset[i], &p->calibr_scale[i],
                      &p->calibr_zero[i], s);
        }
    }
    if (p->feeder) {
        // The run's start call is the plug-in's own thread's first: the
        // devices start whatever the plug-in does with it.
        p->feeder->dat_file_name = dat_file;
        p->feeder->dir_name = dir;
        StartPluginFeed(*p);
        return 0;
    }
    // Without a run (a recalculation) the call is the window's, and waits
    // as long as the plug-in takes.
    if (p->start_fn && CallPluginDataForWindow(*p, PluginCall::start, *data) != PluginCallEnd::answered) {
        p->run_figures.not_answering = true;
        return 0;
    }
    HandlePluginTtlAndDac(*data, s, 0);
    return 0;
}

int StopPlugin(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return 0;
    // A plug-in device whose record has its planned length lost nothing by
    // frames made beyond it.
    // The stop call is the last of the plug-in's thread (its requests are
    // carried out as the thread ends).
    const DeviceTreeStr& d = DevicesTree[row];
    EndPluginFeed(*p, d.nch > 0 && d.samples_inputed < d.samples_to_input);
    p->stopped = 1;
    return 0;
}

void CopyPluginOutputs(const PluginDataStr& data, double time_s, PluginOutputsStr& into)
{
    into.any = true;
    if (time_s >= 0.0) into.time_s = time_s;
    for (std::size_t j = 0; j < PLUGIN_MAX_OBJECTS; ++j) into.slow_data[j] = data.slow_data[j];
    std::uint64_t points_left = PluginMaxGraphPoints;
    for (int g = 0; g < PLUGIN_MAX_SERIES; ++g) {
        const std::uint64_t m = CountOf(data.n_from_graph[g], points_left);
        const double* y = data.data_from_graph[g];
        if (m == 0 || !y) continue;
        PluginOutputsStr::Series& series = into.series[static_cast<std::size_t>(g)];
        CopyFromPlugin(y, m, series.y);
        points_left -= series.y.size();
        // X values follow the Y values; without them the previous X stay.
        CopyFromPlugin(static_cast<const double*>(data.x_data[g]), series.y.size(), series.x);
        series.sent = !series.y.empty();
        series.control_index = data.control_index[g];
        series.color = data.color[g];
        series.line_type = data.line_type[g];
        series.line_mode = data.line_mode[g];
        series.delete_flag = data.delete_graphs[g];
        std::memcpy(series.name, data.name[g], 31);
        series.name[31] = '\0';
        into.kadr_number = data.kadr_number;
    }
    CopyFromPlugin(static_cast<const GraphObjectStr*>(data.graph_objects),
                   CountOf(data.graph_objects_n, PluginMaxMarks), into.marks);
    CopyFromPlugin(static_cast<const TableDataRowStr*>(data.table_rows), CountOf(data.table_rows_n, PluginMaxTableRows),
                   into.rows);
}

void ApplyPluginOutputs(PluginStr& p, PluginOutputsStr& o)
{
    if (!o.any) return;
    if (o.time_s >= 0.0) p.exchange_time = o.time_s;
    p.exchange_time_new = 1;
    p.graph_objects = std::move(o.marks);
    p.table_rows = std::move(o.rows);
    for (int j = 0; j < p.objects_n && j < PLUGIN_MAX_OBJECTS; ++j) {
        const int type = p.visual_default[j].type;
        if (type >= 1 && type <= 8) p.slow_value[j] = o.slow_data[static_cast<std::size_t>(j)];
    }
    for (int g = 0; g < PLUGIN_MAX_SERIES; ++g) {
        PluginOutputsStr::Series& series = o.series[static_cast<std::size_t>(g)];
        if (!series.sent) continue;
        const auto m = static_cast<std::int32_t>(series.y.size());
        if (p.graph_capacity[g] < m) {
            try {
                p.graph_y[g].resize(static_cast<std::size_t>(m));
                p.graph_x[g].resize(static_cast<std::size_t>(m));
                p.graph_capacity[g] = m;
            } catch (const std::bad_alloc&) {
                // No room for this series: it is not shown this time.
                p.graph_y[g] = {};
                p.graph_x[g] = {};
                p.graph_capacity[g] = 0;
                p.graph_n[g] = 0;
                continue;
            }
        }
        std::copy(series.y.begin(), series.y.end(), p.graph_y[g].begin());
        std::copy(series.x.begin(), series.x.end(), p.graph_x[g].begin());
        p.graph_n[g] = m;
        p.graph_control_index[g] = series.control_index;
        p.graph_color[g] = series.color;
        p.graph_line_type[g] = series.line_type;
        p.graph_line_mode[g] = series.line_mode;
        p.graph_delete[g] = series.delete_flag;
        std::memcpy(p.graph_name[g], series.name, sizeof p.graph_name[g]);
        p.kadr_number = o.kadr_number;
    }
}

void CopyPluginDataToPlg(PluginStr& p, const PluginDataStr& data, double time_s)
{
    PluginOutputsStr outputs;
    CopyPluginOutputs(data, time_s, outputs);
    ApplyPluginOutputs(p, outputs);
}

void CopySlowToData(const PluginStr& p, PluginDataStr& data)
{
    for (int j = 0; j < p.objects_n && j < PLUGIN_MAX_OBJECTS; ++j) {
        const PluginVisualStr& v = p.visual_default[j];
        if (v.type == 0) {
            for (int k = 0; k < v.cursors_n && k < PLUGIN_MAX_CURSORS; ++k) {
                data.cursor_x[j][k] = p.cursor_x[j][k];
                data.cursor_y[j][k] = p.cursor_y[j][k];
                data.cursor_change_flag[j][k] = p.cursor_change_flag[j][k];
            }
        } else if (v.type >= 1 && v.type <= 8) {
            data.slow_data[j] = p.slow_value[j];
        }
    }
}

void HandlePluginTtlAndDac(const PluginDataStr& data, int row, int flag)
{
    if (row < 0 || row >= DevicesN) return;
    OutputRequestStr request;
    request.set_ttl = data.ttl_out_submit != 0;
    request.ttl_word = static_cast<std::int32_t>(data.ttl_out);
    bool any = request.set_ttl;
    for (std::size_t i = 0; i < request.set_dac.size(); ++i) {
        request.set_dac[i] = data.dac_submit[i] != 0;
        request.dac_volts[i] = data.dac_value[i];
        any = any || request.set_dac[i];
    }
    request.dac_in_acquisition = flag;
    if (!any) return;
    // Outside a run the device is asked from the window's thread: the call
    // is made apart from it, and a device that does not answer is told.
    const std::array<OutputRequestStr, 1> requests{request};
    if (MakeOutputsWithinLimit(row, requests)) return;
    const std::string told = TakeOutputsUnansweredReport();
    if (!told.empty()) MessagePopup(Msg(Block14String), told.c_str());
}

void TakePluginRunReport(std::string& losses, std::string& stopped_by, bool* left_out)
{
    losses.clear();
    stopped_by.clear();
    if (left_out) *left_out = false;
    for (int k = 0; k < PluginN; ++k) {
        PluginStr& p = PluginList[k];
        const PluginRunFiguresStr f = std::exchange(p.run_figures, PluginRunFiguresStr{});
        // One that never described itself goes by its library's name.
        const std::string name = PluginShownName(p);
        std::vector<std::string> lines;
        // Only a plug-in that asks for every frame loses anything by a skip:
        // one in block mode takes the newest frames by its own choice.
        if (f.keeps_every_frame && f.frames_skipped > 0)
            lines.push_back(LossLine(Plugin24String, name, f.frames_skipped, f.frame_period_us));
        if (f.keeps_every_frame && f.frames_left > 0)
            lines.push_back(LossLine(Plugin25String, name, f.frames_left, f.frame_period_us));
        if (f.frames_unsaved > 0)
            lines.push_back(FormatTexts(Msg(Plugin26String), {name, std::to_string(f.frames_unsaved)}));
        if (f.not_answering) lines.push_back(FormatTexts(Msg(Plugin27String), {name, PluginCallSaid(f.hung_in)}));
        if (f.left_out) lines.push_back(FormatTexts(Msg(Plugin30String), {name, PluginCallSaid(f.hung_in)}));
        if (f.left_out && left_out) *left_out = true;
        for (const std::string& line : lines) losses += (losses.empty() ? "" : "\n") + line;
        if (f.stopped_input && stopped_by.empty()) stopped_by = name;
    }
    // The devices that did not answer what the plug-ins asked of their outputs.
    if (const std::string outputs = TakeOutputsUnansweredReport(); !outputs.empty())
        losses += (losses.empty() ? "" : "\n") + outputs;
}
