// MATLAB scripts of recorded devices.
#include "record_files/matlab.h"

#include "platform/utility/fields.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/hardware.h"
#include "core/var.h"
#include "display/calibr.h"
#include "platform/os/files.h"
#include "platform/utility/text_cp1251.h"
#include "record_files/file.h"

MatLabSettingStr MatLabSetting{};

const char* const MatLab2String[2] = {"Не могу открыть указанный файл для записи скрипта matlab",
                                      "Can't open the specified file for writing matlab script"};

namespace {

constexpr std::uint64_t MaxScriptDataBytes = 4294967295u;

// "%f" in the C locale, whatever the user's locale.
std::string Fixed(double value)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc{}) return "0.000000";
    return std::string(buffer, end);
}

// A MATLAB character literal. Quotes are doubled; a control character (which
// would end the line and let the rest run as code) is spliced in with char().
std::string Quoted(std::string_view text)
{
    std::string out = "'";
    bool spliced = false;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\'') {
            out += "''";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "' char(" + std::to_string(byte) + ") '";
            spliced = true;
        } else {
            out += ch;
        }
    }
    out += "'";
    return spliced ? "[" + out + "]" : out;
}

std::string FieldText(const char* field, std::size_t width)
{
    return std::string(field, strnlen(field, width));
}

struct ScriptCounts {
    std::uint64_t frames;
    std::uint64_t samples;
};

// The script reads at most 4294967295 bytes of data.
ScriptCounts CountsOf(const DeviceTreeStr& d)
{
    const std::uint64_t nch = d.nch > 0 ? static_cast<std::uint64_t>(d.nch) : 0;
    const std::uint64_t point = d.point_bytes > 0 ? static_cast<std::uint64_t>(d.point_bytes)
                                                  : static_cast<std::uint64_t>(SampleSizeOf(d.data_format));
    ScriptCounts c{d.kadrs_inputed, nch * d.kadrs_inputed};
    if (nch != 0 && c.samples > MaxScriptDataBytes / point) {
        c.samples = MaxScriptDataBytes / point;
        c.frames = c.samples / nch;
        c.samples = nch * c.frames;
    }
    return c;
}

void Line(std::string& s, std::string_view text)
{
    s += text;
    s += '\n';
}

// "<head>v0 v1 ... <tail>" with one value per frame position or channel.
template <class Value>
void Row(std::string& s, std::string_view head, int n, Value value, std::string_view tail)
{
    s += head;
    for (int k = 0; k < n; ++k) s += value(k) + " ";
    Line(s, tail);
}

} // namespace

std::string MakeMatLabScript(int row, const std::string& dat_path)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);
    const int nch = std::clamp(d.nch, 0, MaxDeviceChannels);
    const ScriptCounts counts = CountsOf(d);
    const double total_time = static_cast<double>(counts.frames) * d.kadr_period / 1'000'000.0;
    const double frame_rate_hz = 1'000'000.0 / d.kadr_period;
    const double channel_delay_ms = d.adc_rate == 0.0 ? 0.0 : 1.0 / d.adc_rate;
    auto channel_at = [&](int k) { return std::clamp(d.kadr_chan[k], 0, MaxDeviceChannels - 1); };
    const int mode = MatLabSetting.use_user_coeffs ? ChanFormatCalibrated : ChanFormatVolts;
    auto coefficient = [&](int k, int which) {
        const int c = channel_at(k);
        double offset = 0.0, scale = 1.0, zero = 0.0;
        GetCalibr(0, mode, c, d.range[c], &offset, &scale, &zero, row);
        return Fixed(which == 0 ? scale : which == 1 ? offset : zero);
    };
    auto limit = [&](int k, bool upper) {
        double max = 0.0, min = 0.0;
        GetMinMaxRange(row, channel_at(k), &max, &min);
        return Fixed(upper ? max : min);
    };

    std::string s;
    Line(s, "clc");
    Line(s, "clear all");
    Line(s, "close all");
    Line(s, "format long");
    Line(s, "DataFileName=" + Quoted(dat_path) + ";               % Имя файла данных (dat)");
    if (MatLabSetting.show_info)
        Line(s, "ShowInfo = 1;              %% Показывать информацию о файле данных");
    else
        Line(s, "ShowInfo = 0;             %% Не показывать информацию о файле данных");
    Line(s, "\n\n%%");
    Line(s, "module_name            = " + Quoted(FieldText(type.full_name, sizeof type.full_name)) +
                ";           % название платы");
    Line(s, "time_string           = " + Quoted(FieldText(d.start_time, sizeof d.start_time)) +
                ";                       % число и время начала ввода данных");
    Line(s, "chan_max              = " + std::to_string(static_cast<unsigned>(type.channels)) +
                ";          % общее число каналов для выбранной платы");
    Line(s, "RealChannelsQuantity  = " + std::to_string(static_cast<unsigned>(d.nch)) +
                ";          % число введенных (активных) каналов");
    Line(s, "RealKadrsQuantity     = " + std::to_string(counts.frames) +
                ";        % число собранных кадров в формате 'int' ( < 2.147.483.648)");
    Line(s, "RealSamplesQuantity   = " + std::to_string(counts.samples) +
                ";        % число собранных отсчетов в формате 'int' (<2.147.483.648)");
    Line(s, "TotalTime             = " + Fixed(total_time) + ";          % время ввода в cекундах");
    Line(s, "AdcRate               = " + Fixed(frame_rate_hz) + ";          % частота АЦП в Гц");
    Line(s, "InterkadrDelay        = " + Fixed(channel_delay_ms) + ";          % межканальная задержка в мс");
    Row(s, "ActiveAdcChannelArray = [", nch, [&](int k) { return std::to_string(unsigned{d.chan_on[k]}); },
        "];        % логический массив с признаком введенных каналов (с нуля)");
    Row(s, "AdcGainMax = [", nch, [&](int k) { return limit(k, true); },
        "];        % массив с верхним диапазоном каналов АЦП");
    Row(s, "AdcGainMin = [", nch, [&](int k) { return limit(k, false); },
        "];        % массив с нижним диапазоном каналов АЦП");
    Row(s, "CalibrScale = [", MaxDeviceChannels, [&](int k) { return Fixed(d.factory_scale[k]); },
        "];        % массив с калибровочными коэффициентами масштаба");
    Row(s, "CalibrOffset = [", MaxDeviceChannels, [&](int k) { return Fixed(d.factory_offset[k]); },
        "];        % массив с калибровочными коэффициентами смещения нуля");
    Row(s, "UserCalibrScale = [", nch, [&](int k) { return Fixed(d.calibr_scale[channel_at(k)]); },
        "];        % массив с пользовательскими калибровочными коэффициентами масштаба");
    Row(s, "UserCalibrOffset = [", nch, [&](int k) { return Fixed(d.calibr_offset[channel_at(k)]); },
        "];        % массив с пользовательскими калибровочными коэффициентами смещения нуля");
    Row(s, "DataCalibrScale = [", nch, [&](int k) { return coefficient(k, 0); },
        "];        % массив с преобразованием шкалы");
    Row(s, "DataCalibrOffset = [", nch, [&](int k) { return coefficient(k, 1); },
        "];        % массив с преобразованием смещения нуля");
    Row(s, "DataCalibrZeroK = [", nch, [&](int k) { return coefficient(k, 2); },
        "];        %% массив со смещением нуля");
    for (const char* text : {
             "if ShowInfo == 1       %% Показывать информацию о файле",
             "   format short",
             "   disp('-------------------------')",
             "   disp('Параметры формата данных:')",
             "   disp([' Название модуля           : ' module_name]);",
             "   disp([' Число и время ввода данных: ' time_string]);",
             "   disp([' Число активных каналов    : ' num2str(RealChannelsQuantity)]);",
             "   disp([' Число собранных кадров    : ' num2str(RealKadrsQuantity, 9)]);",
             "   disp([' Число собранных отсчетов  : ' num2str(RealSamplesQuantity, 9)]);",
             "   disp([' Время ввода               : ' num2str(TotalTime, 9) ' c']);",
             "   disp([' Частота АЦП               : ' num2str(AdcRate, 9) ' Гц']);",
             "   disp([' Межканальная задержка      : ' num2str(InterkadrDelay, 9) ' мс']);",
             "   disp('-------------------------')",
             "end",
             "fid = fopen(DataFileName, 'r');",
             "fseek(fid, 0, -1);",
         })
        Line(s, text);
    const int format = type.data_format >= 0 && type.data_format < SampleFormatCount ? type.data_format : FormatInt16;
    Line(s, std::string("[y NSamples] = fread(fid, '") + DataFormatName[format] + "');");
    for (const char* text : {
             "y = reshape(y, RealChannelsQuantity, RealKadrsQuantity);",
             "fclose(fid);",
             "for i = 1:RealChannelsQuantity;",
             "   t = linspace(0,TotalTime,RealKadrsQuantity);",
             "   y(i,:) = (y(i,:)+DataCalibrZeroK(i))*DataCalibrScale(i)+DataCalibrOffset(i);",
             "   figure(i),plot(t,y(i,:),'y-'),grid on;",
             "   xlabel('t,sec');",
             "   ylabel('U, V');",
             "end;",
         })
        Line(s, text);
    return s;
}

int CreateMatLabScript(int row, int suffix_flag, const char* path)
{
    if (row < 0 || row >= MaxDevices || path == nullptr) return 1;
    const DeviceTreeStr& d = DevicesTree[row];
    std::string name = path;
    if (suffix_flag != 0) name += FieldText(d.file_suffix, sizeof d.file_suffix) + ".m";

    std::string dat_path = FieldText(Memory[row].dat_path, sizeof Memory[row].dat_path);
    if (dat_path.empty()) dat_path = FieldText(d.dat_file_name, sizeof d.dat_file_name) + ".dat";
    const std::string script = text::Utf8ToCp1251(MakeMatLabScript(row, dat_path));

    os::OwnedFile file;
    const bool written = os::CreateAlways(name, file.Ref()) == 0 &&
                         os::Write(file.Get(), std::as_bytes(std::span(script))).Ok() &&
                         os::CloseFile(file.Ref()) == 0;
    if (!written) {
        if (RecordFileCalls.message) RecordFileCalls.message(Msg(Adc7String), Msg(MatLab2String));
        return 1;
    }
    return 0;
}

void PutMatLabSetting(fields::Writer& w, const MatLabSettingStr& s)
{
    w.put<std::int32_t>(0, s.auto_script);
    w.put<std::int32_t>(4, s.use_data_dir);
    w.put_chars(8, s.dir);
    w.put<std::int32_t>(2056, s.use_user_coeffs);
    w.put<std::int32_t>(2060, s.show_info);
    w.put_bytes(2064, std::as_bytes(std::span(s.reserved)));
}

void GetMatLabSetting(fields::Reader& r, MatLabSettingStr& s)
{
    s.auto_script = r.get<std::int32_t>(0);
    s.use_data_dir = r.get<std::int32_t>(4);
    r.get_chars(8, s.dir);
    s.dir[sizeof s.dir - 1] = '\0';
    s.use_user_coeffs = r.get<std::int32_t>(2056);
    s.show_info = r.get<std::int32_t>(2060);
    r.get_bytes(2064, std::as_writable_bytes(std::span(s.reserved)));
}
