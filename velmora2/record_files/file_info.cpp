// Record information: the window title, the status line, the information
// text of the present record and the New command.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "shared/main_state.h"
#include "shared/file_new_vars.h"
#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "shared/menu_adc_parm_units.h"
#include "record_files/file.h"
#include "shared/main_texts.h"

// Turns the state of the loaded record into text and passes it to the user interface through the
// hooks in RecordFileCalls, which are tested before use because they may be unset. The title and
// the status line travel as functions that build the string when called, so they follow the state
// and language of that moment. The device tree supplies the figures, and DataOn decides whether
// there is a record to describe. NEW_F runs the opposite way: it clears DataOn, empties the loaded
// data and then refreshes the same displays.
const char* const File22String[2] = {"Начало ввода %s, Файл %s, Длительность %s %s",
                                     "Input onset %s, File %s, Duration %s %s"};
const char* const InfoTitleString[2] = {"Информация", "Information"};
const char* const InfoNoDataString[2] = {"Данные не загружены", "No data loaded"};
const char* const InfoDeviceString[2] = {"Модуль ввода данных: %s, серийный номер: %s",
                                         "ADC board name: %s, serial number: %s"};
const char* const InfoDurationString[2] = {"Продолжительность ввода, %s: %s", "Input duration, %s: %s"};
const char* const InfoTimeString[2] = {"Время ввода: %s", "Input time: %s"};
const char* const InfoBulkString[2] = {"Объем данных, Мб: %s", "Data bulk, Mb: %s"};
const char* const InfoChannelsString[2] = {"Число каналов АЦП: %s", "Number of ADC channels : %s"};
const char* const InfoChannelListString[2] = {"Введенные каналы АЦП: ", "Data from ADC channels: "};
const char* const InfoRateString[2] = {"Частота АЦП на один канал, кГц: %s", "ADC sample rate per channel, kHz: %s"};
const char* const InfoParFileString[2] = {"Файл с параметрами: %s", "Parameters file: %s"};
const char* const InfoDatFileString[2] = {"Файл с данными: %s", "Data file: %s"};

namespace {

// strnlen stops at the field's width, so a field filled to its last byte without a terminating
// zero is not read past its end.
std::string FieldText(const char* field, std::size_t width)
{
    return std::string(field, strnlen(field, width));
}

// Fixed-point text in the C locale.
std::string Fixed(double value, int digits)
{
    // The largest double has 309 digits before the point; with sign, point and the three decimals
    // used here that is 314 characters, so 400 are enough.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    // to_chars writes no terminating zero, hence the string is built from the end pointer; a
    // failed conversion gives "0".
    return error == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// Fills the %s placeholders of `pattern` in order.
std::string Fill(const char* pattern, std::initializer_list<std::string> values)
{
    std::string text = pattern;
    std::size_t from = 0;
    for (const std::string& v : values) {
        const auto at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, v);
        // The search goes on behind the inserted value, so a "%s" inside a file name is not
        // filled. "%s, %s" with the values "a%s" and "b" gives "a%s, b". Surplus values are
        // dropped and surplus placeholders stay.
        from = at + v.size();
    }
    return text;
}

// The unit indexes the table of unit names, so a stored value outside 0 to 6 is pulled to the
// nearer end: 9 becomes 6.
std::int32_t DisplayUnit()
{
    return std::clamp(WindowSetting.x_units, 0, 6);
}

std::string UnitName()
{
    return Msg(Var1String, static_cast<std::size_t>(DisplayUnit()));
}

void SetTitle(std::function<std::string()> make)
{
    if (RecordFileCalls.set_title) RecordFileCalls.set_title(std::move(make));
}

void SetStatusLine(std::function<std::string()> make)
{
    if (RecordFileCalls.set_status_line) RecordFileCalls.set_status_line(std::move(make));
}

// `row` must be the index of `d` in DevicesTree, because the frame count is converted to time by
// row. `first` adds the duration and start time, which are given once per record.
void AppendDevice(std::string& text, const DeviceTreeStr& d, int row, bool first)
{
    const HardwareStr& type = CatalogueOf(d);
    text += Fill(Msg(InfoDeviceString), {FieldText(type.full_name, sizeof type.full_name),
                                         RowText(d.serial)});
    // The revision is printed in hexadecimal without padding: 26 appears as "1A".
    if (type.type_code == TypeCodeP21) {
        char revision[32];
        std::snprintf(revision, sizeof revision, ", Revision %0X", static_cast<unsigned>(d.revision));
        text += revision;
    }
    text += "\n";
    if (first) {
        text += Fill(Msg(InfoDurationString),
                     {UnitName(), Fixed(ConvertKadrsToTimeForRow(d.kadrs_inputed, row, DisplayUnit()), 3)}) + "\n";
        text += Fill(Msg(InfoTimeString), {FieldText(d.start_time, sizeof d.start_time)}) + "\n";
    }
    // The first factor is converted to double, so the product cannot overflow an integer. Two
    // bytes, 4 channels and 1048576 frames give 8.000.
    const double megabytes = static_cast<double>(d.point_bytes) * d.nch * static_cast<double>(d.kadrs_inputed) / 1048576.0;
    text += Fill(Msg(InfoBulkString), {Fixed(megabytes, 3)}) + "\n";
    char channels[16];
    std::snprintf(channels, sizeof channels, "%2u", static_cast<unsigned>(d.nch));
    text += Fill(Msg(InfoChannelsString), {channels}) + "\n";
    text += Msg(InfoChannelListString);
    // The list follows the channel order within a frame. Both the count and each channel number
    // are clamped, so odd values in a record cannot index outside the channel arrays.
    for (int k = 0; k < std::clamp(d.nch, 0, MaxDeviceChannels); ++k) {
        const int c = std::clamp(d.kadr_chan[k], 0, MaxDeviceChannels - 1);
        if (k > 0) text += ", ";
        text += ChanNameText(d, c);
    }
    text += "\n";
    text += Fill(Msg(InfoRateString), {Fixed(d.kadr_rate, 3)}) + "\n";
    // dat_file_name is held without an extension; the two files of a record differ only in the
    // ending added here.
    if (DiskOn) {
        const std::string name = FieldText(d.dat_file_name, sizeof d.dat_file_name);
        text += Fill(Msg(InfoParFileString), {name}) + ".par\n";
        text += Fill(Msg(InfoDatFileString), {name}) + ".dat\n";
    }
}

void AppendGps(std::string& text, const GpsRmcStr& g)
{
    char line[256];
    std::snprintf(line, sizeof line, "GPS time=%02u:%02u:%02u %02u-%02u-%04u\n", static_cast<unsigned>(g.utc_hour),
                  static_cast<unsigned>(g.utc_minute), static_cast<unsigned>(g.utc_second),
                  static_cast<unsigned>(g.utc_day), static_cast<unsigned>(g.utc_month),
                  static_cast<unsigned>(g.utc_year));
    text += line;
    text += "GPS latitude=" + FieldText(g.latitude, sizeof g.latitude) + ", latitude h=" + g.lat_hemisphere + "\n";
    text += "GPS longitude=" + FieldText(g.longitude, sizeof g.longitude) + ", longitude h=" + g.lon_hemisphere + "\n";
}

} // namespace

// The version packs two numbers into its low 16 bits: 548 is 0x224 and gives 2 and 36. The path is
// joined outside the fixed buffer, so a long one is not cut; a null or empty path leaves the file
// part out.
std::string MakeWindowTitle(const char* path)
{
    char title[128];
    std::snprintf(title, sizeof title, Msg(Main3String), static_cast<unsigned>((VelmoraVersion >> 8) & 0xFF),
                  static_cast<unsigned>(VelmoraVersion & 0xFF), static_cast<unsigned>(VelmoraBuild));
    std::string text = title;
    if (Betta) text += " Beta. ";
    if (path != nullptr && *path != '\0') text += std::string("; file ") + path;
    return text;
}

// The values must stand in the order of the placeholders in File22String: start time, file,
// duration, unit. The clamp keeps SegmentIndex a valid row.
std::string MakeStatusLine()
{
    const int row = std::clamp(SegmentIndex, 0, MaxDevices - 1);
    const DeviceTreeStr& d = DevicesTree[row];
    const double duration = ConvertKadrsToTimeForRow(d.kadrs_inputed, row, DisplayUnit());
    return Fill(Msg(File22String), {FieldText(d.start_time, sizeof d.start_time),
                                    FieldText(LoadedFileName, sizeof LoadedFileName), Fixed(duration, 2), UnitName()});
}

// Rows without data are skipped. `first` serves twice: once set, it puts a blank line before later
// devices, and at the end it names the device whose GPS start is printed. With no data in any row
// the text is empty.
std::string MakeRecordInfoText()
{
    std::string text;
    const DeviceTreeStr* first = nullptr;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.data_present) continue;
        if (first != nullptr) text += "\n";
        AppendDevice(text, d, r, first == nullptr);
        if (first == nullptr) first = &d;
    }
    if (first != nullptr && first->gps_start.rmc_count != 0) AppendGps(text, first->gps_start);
    return text;
}

// The function keeps its own copy of the path, since the caller's buffer may hold another name by
// the time the title is made.
void ShowFileNameInPanel(const char* path)
{
    SetTitle([file = std::string(path)] { return MakeWindowTitle(file.c_str()); });
}

// Without data the status line is left alone here, which is why NEW_F empties it itself.
void ShowFileInfo()
{
    if (DataOn) {
        SetStatusLine(MakeStatusLine);
        ShowFileNameInPanel(LoadedFileName);
    } else {
        ShowFileNameInPanel("");
    }
}

// DataOn goes to 0 first, so that ShowFileInfo further down takes the branch without a record. The
// left edge is reset before the graphs are created anew.
void NEW_F()
{
    DataOn = 0;
    CloseLoadedFiles();
    EraseSegments();
    if (RecordFileCalls.update_graph_channels) RecordFileCalls.update_graph_channels();
    CheckDeviceTreeVars();
    GraphSetting.x_left = 0;
    if (RecordFileCalls.create_graphs) RecordFileCalls.create_graphs(0);
    ShowFileInfo();
    if (RecordFileCalls.create_stat_table) RecordFileCalls.create_stat_table(0);
    SetStatusLine([] { return std::string(); });
}

void INFO_F()
{
    if (!RecordFileCalls.message) return;
    if (!DataOn) {
        RecordFileCalls.message(Msg(InfoTitleString), Msg(InfoNoDataString));
        return;
    }
    RecordFileCalls.message(Msg(InfoTitleString), MakeRecordInfoText());
}

// Splits the value into 32-bit halves: 0x100000002 gives low 2 and high 1. A null `out` is
// ignored.
void ConvertToLargeInt(std::uint64_t value, LargeIntPair* out)
{
    if (out == nullptr) return;
    out->low_part = static_cast<std::uint32_t>(value);
    out->high_part = static_cast<std::uint32_t>(value >> 32);
}
