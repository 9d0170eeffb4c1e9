// Plug-ins as devices: rebuilding the list from the device rows, linking a
// plug-in device to its source, the per-check update of every plug-in row,
// the parameter values between records and rows, and the row's file name.
#include <cstring>
#include <memory>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_texts.h"
#include "record_files/file.h"

namespace {

bool IsCrateRow(const DeviceTreeStr& d) { return CatalogueOf(d).kind == KindCrate; }

// PluginErrorsKeptForCaller alive (user-interface thread only).
int g_errors_kept_for_caller = 0;

// The record a plug-in row points to while the row is being built (before
// DevicesN and PluginN count it).
PluginStr* RecordOf(const DeviceTreeStr& d)
{
    if (!d.is_plugin || d.plugin_index < 0 || d.plugin_index >= MaxPlugins) return nullptr;
    return &PluginList[d.plugin_index];
}

int FindSource(bool switched_on_only)
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& s = DevicesTree[r];
        if (s.is_plugin || IsCrateRow(s)) continue;
        if (switched_on_only && !s.used) continue;
        return r;
    }
    return -1;
}

// Re-links the row to the row whose serial is its parent_serial.
void RelinkSource(DeviceTreeStr& d)
{
    if (d.parent_serial[0] == '\0') return;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& s = DevicesTree[r];
        if (s.is_plugin || IsCrateRow(s)) continue;
        if (std::strncmp(s.serial, d.parent_serial, sizeof s.serial) == 0) {
            d.parent_row = r;
            return;
        }
    }
    std::memset(d.parent_serial, 0, sizeof d.parent_serial);
    d.parent_row = -1;
}

void SetDerivedValues(DeviceTreeStr& d)
{
    for (int k = 0; k < MaxDeviceChannels; ++k) {
        d.chan_kadr_offset[k] = k;
        d.kadr_chan[k] = k;
    }
    d.point_bytes = 8;
    d.data_format = 4;
    d.temp_samples = DataAdcTempBytesN / 8;
    d.synchronised = 0;
    if (d.kadr_period > 0.0) d.kadr_rate = static_cast<float>(1000.0 / d.kadr_period);
    d.real_input_time = static_cast<double>(d.kadrs_inputed) * d.kadr_period / 1'000'000.0;
    d.samples_inputed = static_cast<std::uint64_t>(std::max(d.nch, 0)) * d.kadrs_inputed;
}

// What a check before a run found: whether the plug-in takes part, and, left
// out, the call that holds it, for the report after the run.
void NoteLeftOut(PluginStr& p, bool left_out)
{
    p.run_figures.left_out = left_out;
    if (left_out) p.run_figures.hung_in = p.gate ? PluginCallHolding(*p.gate) : PluginCall::none;
}

// Shows the reason kept for the row, unless the user has been told it.
void TellKeptPluginError(int row)
{
    DeviceOptionStr& option = DevicesTreeOption[row];
    const char* text = option.plugin_error[Language == 1 ? 1 : 0];
    if (text[0] == '\0' || option.plugin_error_told) return;
    option.plugin_error_told = 1;
    MessagePopup(Msg(Adc7String), text);
}

} // namespace

int CreatePluginList()
{
    for (int k = 0; k < PluginN; ++k) DiscardPluginPanels(PluginList[k]);
    PluginN = 0;
    // A plug-in record is large: the scratch one is made for the first
    // plug-in row, not for every start.
    std::unique_ptr<PluginStr> scratch;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (!d.is_plugin) continue;
        if (!scratch) scratch = std::make_unique<PluginStr>();
        std::string error;
        if (ReadDllPlugin(d.plugin_path, *scratch, error) != 0) {
            if (!error.empty()) MessagePopup(Msg(Adc7String), error.c_str());
            // The empty record keeps this row's place in the list. A second
            // empty record would be refused by name, so the row is pointed
            // at the entry it got rather than at another plug-in's.
            std::string ignored;
            const int before = PluginN;
            AddPluginToList(*scratch, ignored);
            d.plugin_index = PluginN > before ? PluginN - 1 : -1;
            d.opened = 0;
            continue;
        }
        if (AddPluginToList(*scratch, error) != 0) {
            MessagePopup(Msg(Adc7String), error.c_str());
            // The name belongs to another row: this row has no record.
            d.plugin_index = -1;
            d.opened = 0;
            continue;
        }
        d.opened = 0;
        EnterDescribedPlugin(r, PluginN - 1);
    }
    return 0;
}

void EnterDescribedPlugin(int row, int k)
{
    DeviceTreeStr& d = DevicesTree[row];
    d.plugin_index = k;
    AssignPluginSerial(row, PluginList[k]);
    d.type_index = PluginTypeIndex;
    LoadPluginParms(row);
}

int ConnectPluginToAdc(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    int s = FindSource(true);
    if (s < 0) s = FindSource(false);
    if (s < 0) {
        std::memset(d.parent_serial, 0, sizeof d.parent_serial);
        d.parent_row = -1;
        return 1;
    }
    const DeviceTreeStr& src = DevicesTree[s];
    std::memcpy(d.parent_serial, src.serial, sizeof d.parent_serial);
    d.parent_row = s;
    const PluginStr* p = RecordOf(d);
    const int max_nch = p ? p->max_nch : 0;
    int inputs = 0;
    for (int j = 0; j < src.nch && j < max_nch && j < MaxDeviceChannels; ++j) {
        SetPluginInputChannel(d, j, src.kadr_chan[j]);
        ++inputs;
    }
    PluginInputs(d) = inputs;
    return 0;
}

void UpdatePluginHardware()
{
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (!d.is_plugin) continue;
        PluginStr* p = PluginOfRow(r);
        if (p && PluginInputs(d) < p->min_nch) PluginInputs(d) = p->min_nch;
        RelinkSource(d);
        if (p) p->source_device = d.parent_row;
        if (d.used) ++ActiveDevices;
        SetDerivedValues(d);
        if (!p || p->source_device < 0) {
            if (p && d.used)
                SetPluginError(r,
                               InBothLanguages([&](int language) {
                                   return FormatTexts(Plugin29String[language], {PluginNameUtf8(*p)});
                               }),
                               false);
            d.opened = 0;
            // One closed by an open call that did not answer is left out and
            // named all the same.
            if (p && run_mode.load() == 0) NoteLeftOut(*p, PluginLeftOutUnopened(r));
        } else {
            const bool held_before = p->gate && p->gate->hung_in.load() != PluginCall::none;
            const int result = ExchangePluginDataInfo(r, nullptr);
            // The checks of a Start decide, before its run, whether the
            // plug-in takes part; those during and after the run do not.
            const bool before_a_run = run_mode.load() == 0;
            bool left_out = false;
            if (result == 0) {
                DevicesTreeOption[r].plugin_error_told = 0;
            } else if (result == PluginBusy) {
                // Still inside an earlier call (one a stop gave up on, or its
                // set-up): it stays open and out of runs until that call
                // returns, the devices record without it, and the run's
                // report names the call it is inside.
                SetPluginError(r, p->setup_error.Said(), false);
                left_out = d.used != 0;
                // A set-up given up just now (at the program's start, say)
                // is told at once, as a description call given up is; one a
                // caller names in its own word (Start) is left to it.
                const bool given_up_now = !held_before && p->gate->hung_in.load() == PluginCall::data_info;
                if (given_up_now && before_a_run && d.used && g_errors_kept_for_caller == 0) TellKeptPluginError(r);
            } else if (PluginLeftOutUnopened(r)) {
                // Its open call did not answer: closed, it is left out and
                // named, and the devices record without it.
                left_out = true;
            } else if (!p->setup_error.Empty()) {
                // The plug-in refused: its device closes, and the user hears
                // why rather than find it gone.
                d.opened = 0;
                SetPluginError(r, p->setup_error.Said(), true);
            }
            if (before_a_run) NoteLeftOut(*p, left_out);
        }
        if (d.opened) ++OpenedDevices;
    }
}

void SavePluginParms()
{
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        const PluginStr* p = PluginOfRow(r);
        if (!p) continue;
        for (int k = 0; k < p->parameters && k < 32; ++k) {
            if (p->parameters_type[k] == 0 || p->parameters_type[k] == 2)
                PluginParamInt(d)[k] = p->value_parameters_int[k];
            else if (p->parameters_type[k] == 1)
                PluginParamDbl(d)[k] = p->value_parameters_dbl[k];
        }
    }
}

void LoadPluginParms(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return;
    DeviceTreeStr& d = DevicesTree[row];
    for (int k = 0; k < p->parameters && k < 32; ++k) {
        if (p->parameters_type[k] == 0 || p->parameters_type[k] == 2)
            p->value_parameters_int[k] = PluginParamInt(d)[k];
        else if (p->parameters_type[k] == 1)
            p->value_parameters_dbl[k] = PluginParamDbl(d)[k];
    }
}

void UpdatePluginFilename(int row)
{
    if (row < 0 || row >= DevicesN) return;
    DeviceTreeStr& d = DevicesTree[row];
    std::string path(AdcSetting.data_dir, strnlen(AdcSetting.data_dir, sizeof AdcSetting.data_dir));
    if (!path.empty() && path.back() != '/') path += '/';
    char base[1024] = {};
    MakeFileName(base, sizeof base);
    path += base;
    path += RowText(d.file_suffix);
    CopyTextField(d.dat_file_name, sizeof d.dat_file_name, path.c_str());
}

int TestPluginIndex(const char* name)
{
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin && std::strncmp(DevicesTree[r].serial, name, sizeof DevicesTree[r].serial) == 0 &&
            std::strlen(name) < sizeof DevicesTree[r].serial)
            return r;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin && DevicesTree[r].used) return r;
    return -1;
}

void InformPluginError(int row)
{
    if (row < 0 || row >= DevicesN) return;
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.is_plugin || !d.used || d.opened) return;
    TellKeptPluginError(row);
}

void SetPluginError(int row, const TwoLanguageText& text, bool tell)
{
    if (row < 0 || row >= DevicesN) return;
    DeviceOptionStr& option = DevicesTreeOption[row];
    for (std::size_t language = 0; language < text.size(); ++language) {
        char (&kept)[sizeof option.plugin_error[0]] = option.plugin_error[language];
        if (text[language] != kept) option.plugin_error_told = 0;
        std::snprintf(kept, sizeof kept, "%s", text[language].c_str());
    }
    if (tell && g_errors_kept_for_caller == 0) InformPluginError(row);
}

PluginErrorsKeptForCaller::PluginErrorsKeptForCaller() { ++g_errors_kept_for_caller; }
PluginErrorsKeptForCaller::~PluginErrorsKeptForCaller() { --g_errors_kept_for_caller; }

void ReopenPluginRow(int row)
{
    if (row < 0 || row >= DevicesN) return;
    DeviceTreeStr& d = DevicesTree[row];
    if (!d.is_plugin || !d.used || d.opened) return;
    DevicesTreeOption[row].plugin_error_told = 0;
    PluginInit(row);
    CheckDeviceTreeVars();
    InformPluginError(row);
}
