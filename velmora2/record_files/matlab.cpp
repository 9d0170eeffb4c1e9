// MATLAB scripts of recorded devices.
#include "record_files/matlab.h"

#include "platform/utility/fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "shared/hardware.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "platform/ui/userint.h"
#include "platform/os/files.h"
#include "platform/utility/text_cp1251.h"
#include "record_files/file.h"
#include "velmora_uir.h"


// Composes a MATLAB script that opens, scales and plots the data file of one device row, and runs
// the dialog that sets the options and starts the writing. CreateMatLabScript chooses the data
// path, has MakeMatLabScript build the text in UTF-8 from DevicesTree and MatLabSetting, then
// converts it to code page 1251 and writes it. The dialog callbacks change MatLabSetting in place,
// so a choice takes effect with the next script without a separate save step. PutMatLabSetting and
// GetMatLabSetting carry the same struct to and from its stored bytes.
const char* const MatLab2String[2] = {"Не могу открыть указанный файл для записи скрипта matlab",
                                      "Can't open the specified file for writing matlab script"};

namespace {

// Limit in bytes, not samples; CountsOf divides it by the sample size.
constexpr std::uint64_t MaxScriptDataBytes = 4294967295u;

// "%f" in the C locale, whatever the user's locale, when its six decimals
// hold the number exactly; otherwise the shortest text that reads back as
// the same double (six decimals make a 1.25 V scale 0.16 % low).
std::string Fixed(double value)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the buffer is long enough for a finite value.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc{}) return "0.000000";
    double back = 0.0;
    const auto [parsed, parse_error] = std::from_chars(buffer, end, back);
    // The text is parsed back to see whether six decimals were enough. 0.5 gives 0.500000 and
    // stays; 1.25/32768 gives 0.000038, reads back as another number and becomes
    // 3.814697265625e-05 below. NaN never equals itself, so the isfinite test lets non-finite
    // values leave here too.
    if ((parse_error == std::errc{} && parsed == end && back == value) || !std::isfinite(value))
        return std::string(buffer, end);
    const auto [shortest, shortest_error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return shortest_error == std::errc{} ? std::string(buffer, shortest) : std::string("0.000000");
}

// The bytes of a text as a MATLAB expression that gives the text whatever
// encoding the reader takes the script file in: code page 1251 cannot hold
// every letter of a path, and a reader of UTF-8 scripts cannot read it.
std::string Utf8Expression(std::string_view utf8)
{
    // "C:" becomes native2unicode(uint8([67 58]), 'UTF-8'). The expression is pure ASCII, so the
    // later conversion of the whole script to code page 1251 cannot alter it.
    std::string out = "native2unicode(uint8([";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (i > 0) out += ' ';
        // The step through unsigned char matters where char is signed: byte 0xD0 would otherwise
        // turn into a huge number instead of 208.
        out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(utf8[i])));
    }
    return out + "]), 'UTF-8')";
}

// A MATLAB character literal. Quotes are doubled; a control character (which
// would end the line and let the rest run as code) is spliced in with char().
std::string Quoted(std::string_view text)
{
    // The text a'b becomes 'a''b'. With a tab between a and b the result is ['a' char(9) 'b'],
    // where the brackets join the pieces into one character row.
    std::string out = "'";
    bool spliced = false;
    for (const char ch : text) {
        // Compared as unsigned, so that UTF-8 bytes from 0x80 up are copied as they are and not
        // taken for control characters.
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
    // strnlen stops at the field width, so a field filled to its last byte without a terminator is
    // still read within its bounds.
    return std::string(field, strnlen(field, width));
}

// On both paths through CountsOf, samples equals frames times the channel count, so the two
// numbers in the script agree with each other.
struct ScriptCounts {
    std::uint64_t frames;
    std::uint64_t samples;
};

// The script reads at most 4294967295 bytes of data.
ScriptCounts CountsOf(const DeviceTreeStr& d)
{
    const std::uint64_t nch = d.nch > 0 ? static_cast<std::uint64_t>(d.nch) : 0;
    // The row's own sample size is used when it is positive; otherwise the size follows from its
    // data format.
    const std::uint64_t point = d.point_bytes > 0 ? static_cast<std::uint64_t>(d.point_bytes)
                                                  : static_cast<std::uint64_t>(SampleSizeOf(d.data_format));
    ScriptCounts c{d.kadrs_inputed, nch * d.kadrs_inputed};
    // The limit is divided by the sample size instead of multiplying the samples, which keeps the
    // comparison clear of overflow. The nch test also guards the division by nch below.
    if (nch != 0 && c.samples > MaxScriptDataBytes / point) {
        c.samples = MaxScriptDataBytes / point;
        // Rounds down to whole frames. With 2-byte samples and 3 channels the limit is 2147483647
        // samples, which gives 715827882 frames and then 2147483646 samples.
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
    // Each value is followed by a space, the last one too, which MATLAB accepts before the closing
    // bracket. With n = 0 the row is an empty array.
    s += head;
    for (int k = 0; k < n; ++k) s += value(k) + " ";
    Line(s, tail);
}

} // namespace

// Writes the row's values as MATLAB assignments first and then text that uses those variables by
// name. A variable renamed in one half has to be renamed in the other, and the assignments must
// stay in front.
std::string MakeMatLabScript(int row, const std::string& dat_path)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);
    // Bounds the frame positions that the lambdas and rows below use as array indexes.
    const int nch = std::clamp(d.nch, 0, MaxDeviceChannels);
    const ScriptCounts counts = CountsOf(d);
    // The period counts in microseconds: 1000 frames with a period of 500 give 0.5 s here and 2000
    // Hz in the next value.
    const double total_time = static_cast<double>(counts.frames) * d.kadr_period / 1'000'000.0;
    // Goes out as AdcRate. It is the rate of whole frames, not of single samples, because the
    // script divides a frame index by it to get the time axis.
    const double frame_rate_hz = 1'000'000.0 / d.kadr_period;
    // The script labels this in milliseconds, so adc_rate counts in kHz: 100 gives 0.01 ms. A rate
    // of zero gives 0 instead of a division by zero.
    const double channel_delay_ms = d.adc_rate == 0.0 ? 0.0 : 1.0 / d.adc_rate;
    // Translates a position in the frame into the channel sampled there. The clamp keeps a stored
    // channel number usable as an index whatever it holds.
    auto channel_at = [&](int k) { return std::clamp(d.kadr_chan[k], 0, MaxDeviceChannels - 1); };
    const int mode = MatLabSetting.use_user_coeffs ? ChanFormatCalibrated : ChanFormatVolts;
    auto coefficient = [&](int k, int which) {
        const int c = channel_at(k);
        // These starting values change nothing in the script's formula: (y + 0) * 1 + 0 is y.
        double offset = 0.0, scale = 1.0, zero = 0.0;
        GetCalibr(0, mode, c, d.range[c], &offset, &scale, &zero, row);
        // which selects the number: 0 is the scale, 1 the offset, 2 the zero shift. Each call asks
        // GetCalibr again and keeps one of the three.
        return Fixed(which == 0 ? scale : which == 1 ? offset : zero);
    };
    auto limit = [&](int k, bool upper) {
        double max = 0.0, min = 0.0;
        // The maximum comes first in the argument list, then the minimum.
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
    // The factory coefficients go out for all MaxDeviceChannels in channel order. The user and
    // data coefficients below have nch entries in frame order, so the same index means different
    // things in the two kinds of array.
    Row(s, "CalibrScale = [", MaxDeviceChannels, [&](int k) { return Fixed(d.factory_scale[k]); },
        "];        % массив с калибровочными коэффициентами масштаба");
    Row(s, "CalibrOffset = [", MaxDeviceChannels, [&](int k) { return Fixed(d.factory_offset[k]); },
        "];        % массив с калибровочными коэффициентами смещения нуля");
    Row(s, "UserCalibrScale = [", nch, [&](int k) { return Fixed(d.calibr_scale[channel_at(k)]); },
        "];        % массив с пользовательскими калибровочными коэффициентами масштаба");
    Row(s, "UserCalibrOffset = [", nch, [&](int k) { return Fixed(d.calibr_offset[channel_at(k)]); },
        "];        % массив с пользовательскими калибровочными коэффициентами смещения нуля");
    // This array and the next two feed the plotting loop, which computes (y + zero) * scale +
    // offset. A reading of 100 with zero -4, scale 0.5 and offset 1 becomes 49.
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
         })
        Line(s, text);
    // The path above stands in code page 1251, as the script does; a reader
    // that takes the script as UTF-8 cannot open it, and a record copied
    // elsewhere lies beside its script, not at the stored path.
    Line(s, "if fid < 0                 % путь в кодировке UTF-8");
    // DataFileName itself is replaced, not just the argument of fopen, so the attempt after this
    // one takes the file name from the decoded path.
    Line(s, "   DataFileName = " + Utf8Expression(dat_path) + ";");
    Line(s, "   fid = fopen(DataFileName, 'r');");
    Line(s, "end");
    Line(s, "if fid < 0                 % файл данных рядом со скриптом");
    Line(s, "   [DataDir, DataName, DataExt] = fileparts(DataFileName);");
    // Keeps only the name and extension of the data file and puts the script's own directory in
    // front.
    Line(s, "   DataFileName = fullfile(fileparts(mfilename('fullpath')), [DataName DataExt]);");
    Line(s, "   fid = fopen(DataFileName, 'r');");
    Line(s, "end");
    Line(s, "fseek(fid, 0, -1);");
    // The format becomes an index into DataFormatName, so a number outside the table falls back to
    // FormatInt16.
    const int format = type.data_format >= 0 && type.data_format < SampleFormatCount ? type.data_format : FormatInt16;
    Line(s, std::string("[y NSamples] = fread(fid, '") + DataFormatName[format] + "');");
    // The samples lie frame after frame and MATLAB fills matrices column by column, so each row of
    // y becomes one channel: 1 2 3 4 5 6 with two channels gives rows 1 3 5 and 2 4 6.
    for (const char* text : {
             "y = reshape(y, RealChannelsQuantity, RealKadrsQuantity);",
             "fclose(fid);",
             "for i = 1:RealChannelsQuantity;",
             "   t = (0:RealKadrsQuantity-1)/AdcRate;",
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
    // Bad arguments return 1 without a message; only a failed write shows one.
    if (row < 0 || row >= MaxDevices || path == nullptr) return 1;
    const DeviceTreeStr& d = DevicesTree[row];
    std::string name = path;
    // With suffix _1 the path C:\out\run becomes C:\out\run_1.m. When the flag is 0 the caller
    // supplies the complete name, extension included.
    if (suffix_flag != 0) name += RowText(d.file_suffix) + ".m";

    // The path held in Memory takes precedence. Only when it is empty is the name built from the
    // row's dat_file_name, to which the extension is added here.
    std::string dat_path = FieldText(Memory[row].dat_path, sizeof Memory[row].dat_path);
    if (dat_path.empty()) dat_path = FieldText(d.dat_file_name, sizeof d.dat_file_name) + ".dat";
    const std::string script = text::Utf8ToCp1251(MakeMatLabScript(row, dat_path));

    os::OwnedFile file;
    // The chain stops at the first failure. Closing is part of the test, so an error reported only
    // at that point also counts as a failed write.
    const bool written = os::CreateAlways(name, file.Ref()) == 0 &&
                         os::Write(file.Get(), std::as_bytes(std::span(script))).Ok() &&
                         os::CloseFile(file.Ref()) == 0;
    if (!written) {
        // The message hook may be unset; the caller then learns of the failure from the return
        // value alone.
        if (RecordFileCalls.message) RecordFileCalls.message(Msg(Adc7String), Msg(MatLab2String));
        return 1;
    }
    return 0;
}

void PutMatLabSetting(fields::Writer& w, const MatLabSettingStr& s)
{
    // The offsets are the stored format and must match those in GetMatLabSetting. The directory
    // has the 2048 bytes from 8 to 2055. The reserved bytes are copied both ways, so their content
    // survives a load and save.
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
    // A stored text may fill the whole field, so the last byte is forced to a terminator.
    s.dir[sizeof s.dir - 1] = '\0';
    s.use_user_coeffs = r.get<std::int32_t>(2056);
    s.show_info = r.get<std::int32_t>(2060);
    r.get_bytes(2064, std::as_writable_bytes(std::span(s.reserved)));
}

// ---- The "Export to MATLAB" dialog (MATLABPNL) ------------------------------

const char* const MatLab1String[2] = {"Все модули", "All modules"};

namespace {

const char* const MatLab3String[2] = {"Выберите имя файла", "Choose file name"};

// List values of the module control that stand for no single row. Both are negative, so they
// cannot collide with row numbers, which start at 0.
constexpr int AllModules = -1;
constexpr int NoModules = -2;

// The two numbered MATLABPNL_WHERE entries must keep their order: 0 is the directory of the
// settings, 1 the data directory, and the control's value goes straight into use_data_dir.
const LanguageItemStr LanguageMATLAB_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Экспорт в MATLAB", "Export to MATLAB"},
    {MATLABPNL_MANUALHEAD, 0, 5, "Ручное создание скрипта", "Create script manually"},
    {MATLABPNL_MODULES, ATTR_LABEL_TEXT, 9, "Модули", "Modules"},
    {MATLABPNL_START, ATTR_LABEL_TEXT, 9, "Создать MATLAB скрипт", "Create MATLAB script"},
    {MATLABPNL_OPTIONSHEAD, 0, 5, "Параметры создания скриптов", "Parameters of scripts"},
    {MATLABPNL_AUTO, ATTR_LABEL_TEXT, 9, "автоматически  создавать скрипты MATLAB при создании файлов",
     " create MATLAB scripts automatically while creating data file "},
    {MATLABPNL_USERCOEFFS, ATTR_LABEL_TEXT, 9, "использовать пользовательские коэффициенты",
     "use user's coefficents for offset & scale"},
    {MATLABPNL_SHOWINFO, ATTR_LABEL_TEXT, 9, "показывать информацию о данных",
     "display data information when script loads"},
    {MATLABPNL_DIRHEAD, 0, 5, "Параметры директории для создания скриптов", "Parameters of directory for scripts "},
    {MATLABPNL_WHERE, ATTR_LABEL_TEXT, 9, "Место создания MATLAB скриптов", "Where to create MATLAB scripts"},
    {MATLABPNL_WHERE, 0, 4, "В указанной директории", "in the specified directory"},
    {MATLABPNL_WHERE, 1, 4, "В той же директории, что и данные", "the same as data directory"},
    {MATLABPNL_DIR, ATTR_LABEL_TEXT, 9, "Директория", "Directory"},
    {MATLABPNL_DIRSET, ATTR_LABEL_TEXT, 9, "Изменить директорию", "Change directory"},
    {MATLABPNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

bool RowHoldsData(int row) { return DevicesTree[row].data_present != 0; }

void ShowMatLabSettings(int panel)
{
    const MatLabSettingStr& s = MatLabSetting;
    SetCtrlVal(panel, MATLABPNL_AUTO, s.auto_script);
    SetCtrlVal(panel, MATLABPNL_WHERE, s.use_data_dir);
    SetCtrlVal(panel, MATLABPNL_DIR, FieldText(s.dir, sizeof s.dir).c_str());
    SetCtrlVal(panel, MATLABPNL_USERCOEFFS, s.use_user_coeffs);
    SetCtrlVal(panel, MATLABPNL_SHOWINFO, s.show_info);
    // The script directory has no effect while the data directory is used, so its field and its
    // button are dimmed together.
    const int dim = s.use_data_dir != 0 ? 1 : 0;
    SetCtrlAttribute(panel, MATLABPNL_DIR, ATTR_DIMMED, dim);
    SetCtrlAttribute(panel, MATLABPNL_DIRSET, ATTR_DIMMED, dim);
}

void FillMatLabModules(int panel)
{
    int listed = 0;
    // Both flags must be set, otherwise the list stays empty even if rows hold data.
    if (DataOn.load() != 0 && DiskOn.load() != 0) {
        for (int row = 0; row < DevicesN; ++row) {
            if (!RowHoldsData(row)) continue;
            const DeviceTreeStr& d = DevicesTree[row];
            const std::string label = std::string(CatalogueOf(d).full_name) + " (" +
                                      RowText(d.serial) + ")";
            // The row number is the item's value, so the selection leads back to the row even
            // though rows without data leave gaps.
            InsertListItem(panel, MATLABPNL_MODULES, -1, label.c_str(), row);
            ++listed;
        }
    }
    if (listed > 0) {
        // Inserted in front of the rows already listed. If rows 0 and 2 hold data, the values in
        // the list are -1, 0, 2.
        InsertListItem(panel, MATLABPNL_MODULES, 0, Msg(MatLab1String), AllModules);
    } else {
        // The placeholder keeps the list from being empty, and its value makes MATLAB_START_F
        // return without writing.
        InsertListItem(panel, MATLABPNL_MODULES, 0, Msg(Graph13String), NoModules);
        SetCtrlAttribute(panel, MATLABPNL_MODULES, ATTR_DIMMED, 1);
        SetCtrlAttribute(panel, MATLABPNL_START, ATTR_DIMMED, 1);
    }
    SetCtrlIndex(panel, MATLABPNL_MODULES, 0);
}

// The chosen path without its extension; a dot in a directory name is not one.
std::string WithoutExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of("/\\");
    // C:\data\test.m becomes C:\data\test, while C:\run.1\test is returned whole because its last
    // dot stands before the last separator.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return path;
    return path.substr(0, dot);
}

int GET_MATLAB_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // All four options are read whichever control was changed. The directory is not among them;
    // MATLAB_DIR_SET_F sets it.
    GetCtrlVal(panel, MATLABPNL_AUTO, &MatLabSetting.auto_script);
    GetCtrlVal(panel, MATLABPNL_WHERE, &MatLabSetting.use_data_dir);
    GetCtrlVal(panel, MATLABPNL_SHOWINFO, &MatLabSetting.show_info);
    GetCtrlVal(panel, MATLABPNL_USERCOEFFS, &MatLabSetting.use_user_coeffs);
    // Showing the settings again updates the dimming after a change of the directory choice.
    ShowMatLabSettings(panel);
    return 0;
}

int MATLAB_DIR_SET_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    std::string chosen;
    if (DirSelectPopup(FieldText(MatLabSetting.dir, sizeof MatLabSetting.dir).c_str(), Msg(SelectDirectoryString),
                       &chosen) != VAL_DIRECTORY_SELECTED)
        return 0;
    // Cuts an overlong path so that one byte is left for the terminator.
    if (chosen.size() >= sizeof MatLabSetting.dir) chosen.resize(sizeof MatLabSetting.dir - 1);
    // Clearing the whole field first terminates the new path and removes the tail of a longer old
    // one, which would otherwise be stored with the settings.
    std::memset(MatLabSetting.dir, 0, sizeof MatLabSetting.dir);
    std::memcpy(MatLabSetting.dir, chosen.data(), chosen.size());
    ShowMatLabSettings(panel);
    return 0;
}

int MATLAB_START_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Only the directory the file dialog opens in; the path the user picks there decides where the
    // scripts go.
    const std::string start = MatLabSetting.use_data_dir != 0
                                  ? FieldText(AdcSetting.data_dir, sizeof AdcSetting.data_dir)
                                  : FieldText(MatLabSetting.dir, sizeof MatLabSetting.dir);
    std::string chosen;
    if (FileSelectPopup(start.c_str(), "*.m", "", Msg(MatLab3String), VAL_SAVE_BUTTON, &chosen) ==
        VAL_NO_FILE_SELECTED)
        return 0;
    // CreateMatLabScript adds the suffix and ".m" itself. Without this step test.m would turn into
    // test.m_1.m for suffix _1.
    const std::string base = WithoutExtension(chosen);
    // Starts as NoModules, so nothing is written if the control delivers no value.
    int selected = NoModules;
    GetCtrlVal(panel, MATLABPNL_MODULES, &selected);
    if (selected == NoModules) return 0;
    if (selected == AllModules) {
        // A row that fails does not stop the others; its return value is not used.
        for (int row = 0; row < DevicesN; ++row)
            if (RowHoldsData(row)) CreateMatLabScript(row, 1, base.c_str());
    } else if (selected >= 0 && selected < DevicesN) {
        // The list was filled when the dialog opened, so the row is compared with the present
        // DevicesN first.
        CreateMatLabScript(selected, 1, base.c_str());
    }
    return 0;
}

int MATLAB_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The options were taken over at each commit, so closing has nothing left to save.
    RemovePopup(0);
    DiscardPanel(panel);
    return 0;
}

} // namespace

void MATLAB_BAR_F(int, int, void*, int)
{
    const int panel = LoadPanel(0, "velmora.uir", MatLabPanelNumber);
    if (panel < 0) return;
    // Texts, values and the module list are set before InstallPopup, so the dialog appears already
    // filled.
    SetPanelLanguage(panel, LanguageMATLAB_PNL);
    ShowMatLabSettings(panel);
    FillMatLabModules(panel);
    InstallPopup(panel);
}

void MatLabRegisterCallbacks()
{
    RegisterPanelLanguage(MatLabPanelNumber, LanguageMATLAB_PNL);
    RegisterCtrlCallback("GET_MATLAB_F", GET_MATLAB_F);
    RegisterCtrlCallback("MATLAB_DIR_SET_F", MATLAB_DIR_SET_F);
    RegisterCtrlCallback("MATLAB_START_F", MATLAB_START_F);
    RegisterCtrlCallback("MATLAB_EXIT_F", MATLAB_EXIT_F);
}
