// The device tree: row defaults, insertion and deletion, range limits and
// data streams.
#include "shared/hardware.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "shared/language.h"
#include "platform/utility/text_cp1251.h"

const char* const Hardware1String[2] = {"Канал %u", "Channel %u"};

std::string RowText(const char* field, std::size_t size)
{
    return text::Cp1251ToUtf8(std::string_view(field, strnlen(field, size)));
}

void StoreRowText(char* field, std::size_t size, std::string_view utf8)
{
    if (size == 0)
        return;
    const std::string cp = text::Utf8ToCp1251(utf8);
    const std::size_t n = std::min(cp.size(), size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, cp.data(), n);
}

std::string RangeNameText(std::string_view name)
{
    std::string text(name);
    if (Language != 1) return text;
    // Longer units first, so "мВ" does not become "мV".
    constexpr std::pair<std::string_view, std::string_view> Units[] = {
        {"мВ", "mV"}, {"мА", "mA"}, {"Ом", "Om"}, {"В", "V"}};
    for (const auto& [ru, en] : Units)
        for (std::size_t at = text.find(ru); at != std::string::npos; at = text.find(ru, at + en.size()))
            text.replace(at, ru.size(), en);
    return text;
}

DeviceTreeStr DevicesTree[MaxDevices] = {};
std::int32_t DevicesN = 0;
DeviceOptionStr DevicesTreeOption[MaxDevices] = {};
DeviceTreeStr DevicesTreeCopy[MaxDevices] = {};
std::int32_t DevicesCopyN = 0;

double DataStream = 0.0;
std::int32_t ActiveDevices = 0;
std::int32_t OpenedDevices = 0;
double SecondsOffset = 0.0;

DeviceTreeMoveHooks DeviceTreeMoves;

bool IsRowInTree(int row)
{
    return row >= 0 && row < DevicesN;
}

namespace {

// Moves a row of the tree and of every table that moves with it.
void MoveRow(int from, int to)
{
    DevicesTree[to] = DevicesTree[from];
    DevicesTreeOption[to] = DevicesTreeOption[from];
    if (DeviceTreeMoves.move_row) DeviceTreeMoves.move_row(from, to);
}

std::string DefaultChanName(int ch, int language)
{
    char name[64];
    std::snprintf(name, sizeof name, Hardware1String[language == 1 ? 1 : 0], static_cast<unsigned>(ch + 1));
    return name;
}

} // namespace

int FirstDefaultColour(int row)
{
    int recording = 0;
    for (int r = 0; r < std::min(row, MaxDevices); ++r)
        if (CatalogueOf(DevicesTree[r]).channels > 0) ++recording;
    return recording;
}

void SetChannelDefaults(DeviceTreeStr& d, int first_colour)
{
    for (int c = 0; c < MaxDeviceChannels; ++c) {
        StoreRowText(d.chan_name[c], DefaultChanName(c, Language));
        d.chan_color[c] = DefaultChanColor(first_colour + c);
        d.chan_scale[c] = 1.0;
        d.chan_offset[c] = 0.0;
        d.chan_format[c] = 1;
        d.chan_window[c] = 1;
        d.chan_plot_style[c] = 0;
        d.chan_point_style[c] = 0;
        d.chan_precision[c] = 3;
        d.chan_real_a[c] = 0.0;
        d.chan_real_b[c] = 0.0;
        d.chan_line_width[c] = 1;
    }
}

namespace {

void SetTypeDefaults(DeviceTreeStr& d, DeviceOptionStr& option, std::int32_t type_code)
{
    switch (type_code) {
    case TypeCodeU70: case TypeCodeU71: case TypeCodeP13: case TypeCodeP11: case TypeCodeP12: case TypeCodeP21:
    case TypeCodeU73: case TypeCodeU71M: case TypeCodeP31: case TypeCodeP32: case TypeCodeP33:
        d.kadr_period = 100.0;
        break;
    case TypeCodeU72: case TypeCodeU72B:
        d.kadr_period = 0.2;
        d.start_sync = 1;
        d.kadr_sync = 1;
        break;
    case TypeCodeRx920: case TypeCodeRx910:
        d.kadr_period = 100.0;
        option.dac_panel_on = 1;
        d.ref_frequency = 1'500'000.0;
        break;
    case TypeCodeKmx7: case TypeCodeKmx5:
        d.kadr_period = 100.0;
        break;
    case TypeCodeKmx3:
        d.kadr_period = 10'000.0;
        d.family_mode[0] = 1;
        break;
    case TypeCodeKmx60:
        d.kadr_period = 50.0;
        break;
    case TypeCodeKmx63:
        d.kadr_period = 20'000.0;
        break;
    case TypeCodeKmx41:
        d.family_mode[2] = 1;
        break;
    case TypeCodeKmx90:
        d.kadr_period = 2.0;
        d.family_int[5] = 5000;
        // Two measurement intervals a frame, the fewest the rate fit keeps:
        // with none the fit finds no period to divide and gives its
        // slowest frame, about 33 s, which no run of minutes fills.
        d.family_int[2] = 2;
        d.family_mode[0] = 1000;
        // Frequencies in kHz: pulse rates of hundreds of hertz then read
        // as tenths, beside the other modules' signals in a shared graph
        // window.
        d.rate_format = 1;
        break;
    case TypeCodeKmx40:
        d.family_int[4] = 0;
        d.family_int[5] = 0;
        d.family_mode[0] = 100;
        d.family_mode[1] = 0;
        // A new module streams like the other ADC modules. In its frame
        // modes every frame after the first opens a segment on every row,
        // and frames the program starts follow each other at once: a first
        // recording would be cut into thousands of segments. The stream at
        // 10 kHz keeps its data beside the other modules' in size.
        d.sync_analog_mode = 8;
        d.kadr_period = 100.0;
        break;
    case TypeCodeKmx42:
        d.kadr_period = 1000.0;
        d.rate_format = 0;
        d.family_int[2] = 0;
        d.family_mode[0] = 0;
        d.family_mode[1] = 663;
        d.family_mode[2] = 0;
        d.chan_int_b[0] = d.chan_int_b[1] = d.chan_int_b[2] = 0;
        d.family_int[1] = 1;
        d.family_real[6] = 10.0;
        break;
    default:
        break;
    }
}

} // namespace

std::string ChanNameText(const DeviceTreeStr& d, int ch)
{
    if (ch < 0 || ch >= MaxDeviceChannels) return {};
    const std::string name = RowText(d.chan_name[ch]);
    for (const int language : {0, 1})
        if (name == DefaultChanName(ch, language)) return DefaultChanName(ch, Language);
    return name;
}

void SetHardwareDefault(int row)
{
    if (row < 0 || row >= MaxDevices) return;
    DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);

    d.used = 1;
    if (!d.is_plugin) {
        d.chan_on[0] = 1;
        d.correction_on = 1;
        d.input_time = 1.0;
        d.single_ended = 0;
        // The suffix is made in UTF-8 and cut to what its field holds.
        std::string suffix = "_";
        suffix.append(type.full_name, strnlen(type.full_name, sizeof type.full_name));
        suffix += '_';
        suffix += RowText(d.serial);
        StoreRowText(d.file_suffix, suffix);
    }
    for (int i = 0; i < 128; ++i) {
        d.calibr_scale[i] = 1.0;
        d.factory_scale[i] = 1.0;
        d.calibr_offset[i] = 0.0;
        d.factory_offset[i] = 0.0;
    }
    SetChannelDefaults(d, FirstDefaultColour(row));
    d.gps_start.rmc_count = 0;
    SetTypeDefaults(d, DevicesTreeOption[row], type.type_code);
    if (d.kadr_period > 0.0)
        d.kadrs_to_input = static_cast<std::uint64_t>(1'000'000.0 * d.input_time / d.kadr_period);
}

int InsertDevice(int row)
{
    if (DevicesN >= MaxDevices || row < 0 || row > DevicesN) return DevicesN;
    for (int r = DevicesN - 1; r >= row; --r) MoveRow(r, r + 1);
    return ++DevicesN;
}

void DeleteDevice(int row)
{
    if (!IsRowInTree(row)) return;
    const DeviceTreeStr deleted = DevicesTree[row];
    for (int r = row; r + 1 < DevicesN; ++r) MoveRow(r + 1, r);
    --DevicesN;

    std::int32_t* plugin_count = DeviceTreeMoves.plugin_count;
    if (!deleted.is_plugin || plugin_count == nullptr) return;
    for (int k = deleted.plugin_index; k >= 0 && k <= *plugin_count - 2; ++k) {
        for (int r = 0; r < DevicesN; ++r) {
            if (DevicesTree[r].is_plugin && DevicesTree[r].plugin_index == k + 1) {
                if (DeviceTreeMoves.plugin_move) DeviceTreeMoves.plugin_move(k + 1, k);
                --DevicesTree[r].plugin_index;
                break;
            }
        }
    }
    if (*plugin_count > 0) --*plugin_count;
}

void GetMinMaxRange(int row, int channel, double* max, double* min)
{
    double hi = 0.0, lo = 0.0;
    if (row >= 0 && row < MaxDevices && channel >= 0 && channel < MaxDeviceChannels) {
        const DeviceTreeStr& d = DevicesTree[row];
        const HardwareStr& type = CatalogueOf(d);
        if (type.kind != KindCrateModule) {
            hi = type.max_code;
            lo = -type.max_code;
        } else {
            const int r = d.range[channel] < MaxRanges ? d.range[channel] : 0;
            // A range without a divisor has no symmetric full scale of its own:
            // its limits are the tabled ones, else the type's full scale.
            const double divisor = type.gain[r];
            const double full = divisor != 0.0 ? type.range_volts / divisor : type.range_volts;
            hi = full;
            lo = -full;
            if (type.type_code == TypeCodeKmx3 || type.type_code == TypeCodeKmx41) {
                hi = type.range_max[r];
                lo = type.range_min[r];
            } else if (type.type_code == TypeCodeKmx63) {
                const int kind = d.submodules[channel / 2];
                if (kind >= 0 && kind < M63Kinds) {
                    // Mezzanine ranges are taken as symmetric about zero.
                    hi = M63RangesMax[kind];
                    lo = -hi;
                }
            }
        }
    }
    if (max) *max = hi;
    if (min) *min = lo;
}

void CalculateDataStreams()
{
    double total = 0.0;
    for (int row = 0; row < DevicesN; ++row) {
        DeviceTreeStr& d = DevicesTree[row];
        const HardwareStr& type = CatalogueOf(d);
        const double period = type.type_code == TypeCodeKmx40 ? 4.0 : d.kadr_period;
        if (type.kind == KindCrate || d.nch <= 0) {
            d.data_stream = 0.0;
        } else if (period > 0.0 && std::isfinite(period)) {
            d.data_stream = 1'000'000.0 / period * d.nch * SampleSizeOf(type.data_format);
        } // a row without a frame period keeps its stream
        if (d.used && d.no_disk == 0) total += d.data_stream;
    }
    DataStream = total;
}

int RowOfDevice(const char* serial)
{
    if (serial == nullptr || serial[0] == '\0') return -1;
    for (int r = 0; r < DevicesN && r < MaxDevices; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.is_plugin && d.type_index > 0 && std::strncmp(d.serial, serial, sizeof d.serial) == 0) return r;
    }
    return -1;
}
