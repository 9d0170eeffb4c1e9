// Recalculation of a stored record through a plug-in: the source device's
// whole record goes through the plug-in block by block, and the new channels
// become the plug-in device's record, in a data file or in memory.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "shared/segments_table.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_texts.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "plugin_host/plugin_graph.h"


namespace {

void Warn(const char* text) { MessagePopup(Msg(Block14String), text); }
void Error(const std::string& text) { MessagePopup(Msg(Adc7String), text.c_str()); }

void Redraw()
{
    if (PluginHostCalls.redraw_graphs) PluginHostCalls.redraw_graphs();
}

void Status(const char* text)
{
    if (PluginHostCalls.set_status_text) PluginHostCalls.set_status_text(text);
}

void RecheckAfterNewRecord()
{
    CheckDeviceTreeVars();
    if (PluginHostCalls.check_segments)
        PluginHostCalls.check_segments();
    else
        CheckSegments();
    if (PluginHostCalls.update_stat_table) {
        PluginHostCalls.update_stat_table(1);
        PluginHostCalls.update_stat_table(0);
    }
}

// The checks before a recalculation, each ending the command with its warning.
bool Ready(int row, int s)
{
    DeviceTreeStr& d = DevicesTree[row];
    if (!d.opened) {
        Warn(Msg(Recalc1String));
        return false;
    }
    if (d.nch <= 0) {
        Warn(Msg(Recalc2String));
        return false;
    }
    if (s < 0 || !DevicesTree[s].data_present) {
        Warn(Msg(Recalc3String));
        return false;
    }
    const DeviceTreeStr& src = DevicesTree[s];
    for (int i = 0; i < PluginInputs(d) && i < 32; ++i) {
        const int c = PluginInputChannel(d, i);
        if (c < 0 || c >= MaxDeviceChannels || !src.chan_on[c]) {
            char text[256];
            std::snprintf(text, sizeof text, Msg(Recalc4String), static_cast<unsigned>(i + 1),
                          static_cast<unsigned>(c + 1));
            Warn(text);
            return false;
        }
    }
    return true;
}

// The plug-in device's earlier record is let go before the new one is made.
void ReleaseRecord(int row)
{
    DevicesTree[row].data_present = 0;
    DeviceMemoryStr& m = Memory[row];
    m.sample_buffer.reset();
    m.sample_buffer_size = 0;
    m.display_ring.reset();
    m.display_ring_size = 0;
    m.display_ring_len = 0;
    os::CloseFile(m.dat_file);
}

// The data file of the new record; a bare file name lies in the data
// directory.
std::filesystem::path DataFilePath(const DeviceTreeStr& d)
{
    std::filesystem::path path(std::string(d.dat_file_name, strnlen(d.dat_file_name, sizeof d.dat_file_name)));
    if (!path.is_absolute())
        path = std::filesystem::path(std::string(AdcSetting.data_dir, strnlen(AdcSetting.data_dir, sizeof AdcSetting.data_dir))) / path;
    return path;
}

// One recalculation call; the frames of new channels it made, or nothing
// when the plug-in is still inside another call.
std::optional<std::int64_t> CallBlock(PluginStr& p, std::uint32_t n)
{
    auto data = std::make_unique<PluginDataStr>();
    data->n = static_cast<std::int32_t>(n);
    data->data_to_plugin = p.input_buffer.data();
    data->data_from_plugin = p.out_buffer.empty() ? nullptr : p.out_buffer.data();
    data->n_from_plugin = 0;
    if (CallPluginDataForWindow(p, PluginCall::exchange, *data) != PluginCallEnd::answered) return std::nullopt;
    return data->n_from_plugin;
}

// Frames of the new record: the source's length at the plug-in's frame
// period. Empty when that is no count at all, or when a record in memory
// would not fit the memory there is.
std::optional<std::uint64_t> PlannedFrames(std::uint64_t source_frames, double source_period_us,
                                           double plugin_period_us, std::uint64_t nch, bool to_file)
{
    if (!(plugin_period_us > 0.0) || !(source_period_us >= 0.0)) return 0;
    const double frames = static_cast<double>(source_frames) * source_period_us / plugin_period_us;
    // 2^53 frames: a count a double still holds exactly, far beyond any disk.
    if (!std::isfinite(frames) || frames >= 9007199254740992.0) return std::nullopt;
    // The plug-in's period is the source's turned into a rate and back, so
    // at the source's own rate the count can come out a hair below the
    // whole number (1000.9999999999999 for 1001 frames at 3 kHz): that is
    // the whole number, not a frame less. Only a real fraction is dropped.
    const double whole = std::round(frames);
    const auto planned = static_cast<std::uint64_t>(std::abs(frames - whole) <= whole * 1e-12 ? whole : frames);
    if (to_file || nch == 0 || planned == 0) return planned;
    const std::uint64_t limit = os::AvailablePhysicalMemory().value_or(std::numeric_limits<std::size_t>::max());
    if (planned > limit / (nch * 8)) return std::nullopt;
    return planned;
}

} // namespace

int RecalculatePlugin(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    const int s = d.parent_row >= 0 && d.parent_row < DevicesN ? d.parent_row : -1;
    if (!Ready(row, s)) return 1;
    if (ConfirmPopup(Msg(Block14String), Msg(Recalc5String)) != 1) return 1;
    char text[PluginErrorTextBytes] = {};
    if (ExchangePluginDataInfo(row, text) != 0) {
        Error(text);
        return 1;
    }
    StartPlugin(row);

    const DeviceTreeStr& src = DevicesTree[s];
    const std::uint64_t K = src.kadrs_inputed;
    const std::uint64_t B = p->input_buffer_kadrs > 0 ? static_cast<std::uint64_t>(p->input_buffer_kadrs) : 0;
    const std::uint64_t blocks = B > 0 ? (K + B - 1) / B : 0;
    const bool to_file = DiskOn.load() != 0;
    const auto nch = static_cast<std::uint64_t>(d.nch);
    const std::optional<std::uint64_t> planned_frames = PlannedFrames(K, src.kadr_period, d.kadr_period, nch, to_file);
    if (!planned_frames) {
        // Refused before anything is let go: every record stays as it was.
        Error(Msg(Recalc7String));
        Redraw();
        return 1;
    }
    const std::uint64_t planned = *planned_frames;
    // The new record is made beside the earlier one, which stays until the
    // new one is complete: a failure leaves the plug-in's record as it was.
    std::unique_ptr<std::byte[]> new_buffer;
    os::OwnedFile file;
    std::filesystem::path path, part;
    if (to_file) {
        if (d.dat_file_name[0] == '\0') UpdatePluginFilename(row);
        path = DataFilePath(d);
        path += ".dat";
        part = path;
        part += ".new";
        if (os::CreateAlways(part, file.Ref()) != 0) {
            Error(FormatTexts(Msg(Recalc6String), {part.string()}));
            Redraw();
            return 1;
        }
    } else {
        try {
            new_buffer = std::make_unique<std::byte[]>(static_cast<std::size_t>(nch * 8 * planned));
        } catch (const std::bad_alloc&) {
            Error(Msg(Recalc7String));
            Redraw();
            return 1;
        }
    }
    const auto give_up = [&](const std::string& message) {
        if (to_file) {
            os::CloseFile(file.Ref());
            os::DeleteFile(part);
        }
        // The stage under way when it failed is over: the status line does
        // not keep it as if still in progress.
        Status("");
        Error(message);
        Redraw();
        return 1;
    };

    const std::uint64_t out_fits = nch > 0 ? p->out_buffer.size() / nch : 0;
    std::uint64_t total = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        char stage[128];
        std::snprintf(stage, sizeof stage, Msg(Recalc8String), static_cast<unsigned>(b + 1),
                      static_cast<unsigned>(blocks));
        Status(stage);
        ProcessDrawEvents();
        ProcessSystemEvents();
        const auto n = static_cast<std::uint32_t>(std::min(B, K - b * B));
        GetDoubleKadrArray(static_cast<std::int64_t>(b * B), n, p->input_buffer.data(), 0, s);
        const std::optional<std::int64_t> made = CallBlock(*p, n);
        if (!made) return give_up(InLanguage(PluginBusyText(*p)));
        const std::uint64_t m =
            std::min({static_cast<std::uint64_t>(std::max<std::int64_t>(*made, 0)), planned - total, out_fits});
        const auto* values = reinterpret_cast<const std::byte*>(p->out_buffer.data());
        const std::size_t bytes = static_cast<std::size_t>(m * nch * 8);
        if (to_file) {
            if (!os::Write(file.Get(), std::span(values, bytes)).Ok()) return give_up(Msg(Recalc9String));
        } else if (bytes > 0) {
            std::memcpy(new_buffer.get() + total * nch * 8, values, bytes);
        }
        total += m;
    }
    if (to_file && (os::CloseFile(file.Ref()) != 0 || os::RenameOver(part, path) != 0))
        return give_up(Msg(Recalc9String));

    // The new record replaces the earlier one.
    if (d.data_present) ReleaseRecord(row);
    d.kadrs_to_input = planned;
    d.kadrs_inputed = total;
    DeviceMemoryStr& memory = Memory[row];
    if (!to_file) {
        memory.sample_buffer = std::move(new_buffer);
        memory.sample_buffer_size = static_cast<std::int64_t>(nch * 8 * planned);
        d.data_present = 1;
        RecheckAfterNewRecord();
        Redraw();
        Status(Msg(Recalc10String));
        return 0;
    }
    std::filesystem::path par = path;
    par.replace_extension(".par");
    if (WriteParFile(par.string().c_str(), row) != 0) {
        Redraw();
        Error(Msg(Recalc11String));
        return 1;
    }
    RecheckAfterNewRecord();
    std::string message;
    if (OpenDatFile(row, path.string(), 1, &message) != 0) {
        Redraw();
        Error(FormatTexts(Msg(Recalc12String), {path.string()}));
        return 1;
    }
    d.data_present = 1;
    Redraw();
    Status(Msg(Recalc10String));
    return 0;
}

int PLUGIN_RECALCULATE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = PluginRowOfControlPanel(panel);
    if (row >= 0) RecalculatePlugin(row);
    return 0;
}
