// Text and binary export of a range of the present record.
#include "record_files/file_export.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "shared/graph_units.h"
#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/utility/text_cp1251.h"
#include "shared/file_new_vars.h"

extern MessageTable<14> Var1String;

std::int32_t ExportSeparator = 0;
std::int32_t ExportHeaderOn = 1;
std::int32_t ExportAll = 1;
std::int32_t ExportDecimation = 1;
std::int32_t ExportAllChannels = 1;
std::int32_t ExportTimeScale = 0;
std::int64_t OutStart = 0;
std::int64_t OutEnd = 0;
std::uint64_t ExportPoints = 0;

std::int16_t ExportRows[MaxDevices] = {};
std::int16_t ExportRowsN = 0;
std::int32_t ExportBaseRow = 0;

std::uint64_t ExportStartKadr = 0;
std::uint64_t ExportEndKadr = 0;
std::int32_t ExportLineStarted = 0;

const char* const Export1String[2] = {"Нечего экспортировать", "Nothing to export"};
const char* const Export2String[2] = {"КОНЕЦ БЛОКА ДОЛЖЕН БЫТЬ БОЛЬШЕ НАЧАЛА",
                                      "Block end must have a value greater than the onset"};
const char* const Export3String[2] = {"ВЫБРАННЫЙ БЛОК ПУСТОЙ", "The chosen block is empty"};
const char* const Export4String[2] = {"Слишком много данных. Уменьшите длительность данных для экспорта.",
                                      "Слишком много данных. Уменьшите длительность данных для экспорта."};
const char* const Export5String[2] = {"ОШИБКА ОТКРЫТИЯ ФАЙЛА", "File open error "};
const char* const Export6String[2] = {"Экспорт закончен.", "Export completed successfully."};
const char* const Export7String[2] = {"Обработано %6llu кадров из %6llu", "Processed %6llu frames of %6llu"};
const char* const Export8String[2] = {"Все модули", "All modules"};
const char* const Export9String[2] = {
    "Экспорт займёт не меньше %s МБ, а на диске для файла %s свободно только %s МБ. Выберите меньший диапазон, "
    "меньше каналов или большее прореживание.",
    "The export would take at least %s MB, but the disk for %s has only %s MB free. Choose a shorter range, fewer "
    "channels or a larger decimation."};

namespace {

constexpr std::array<const char*, 4> Separators = {"  ", "\t", ",", ";"};

const char* Separator()
{
    return ExportSeparator >= 0 && ExportSeparator < 4 ? Separators[static_cast<std::size_t>(ExportSeparator)] : "  ";
}

// Fixed-point text with the decimal point of the C locale, whatever the
// process locale is.
std::string Fixed(double value, int decimals)
{
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    std::array<char, 400> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                         decimals);
    return ec == std::errc{} ? std::string(text.data(), end) : std::string("0");
}

std::string PadLeft(std::string text, std::size_t width)
{
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string Printf(const char* format, auto... args)
{
    std::array<char, 512> text{};
    std::snprintf(text.data(), text.size(), format, args...);
    return text.data();
}

// Set by the first write of the running export that comes up short; the
// export then stops and reports it.
bool ExportWriteFailed = false;

void WriteBytes(std::FILE* file, const void* bytes, std::size_t size)
{
    if (std::fwrite(bytes, 1, size, file) != size) ExportWriteFailed = true;
}

// The program's texts are UTF-8; the file is code page 1251 with CR LF.
void WriteText(std::FILE* file, const std::string& utf8)
{
    std::string out;
    for (const char c : text::Utf8ToCp1251(utf8)) {
        if (c == '\n') out += '\r';
        out += c;
    }
    WriteBytes(file, out.data(), out.size());
}

// A file the failed export left behind holds a part of the range only.
// Devices and other special files are never removed.
void RemovePartialFile(const char* path)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

bool BinaryExport = false; // the running export writes a binary file

// The shortest text that reads back as the same number: a float or double
// code carries more digits than any fixed count of decimals would keep.
template <class Number>
std::string RoundTrip(Number value)
{
    if (!std::isfinite(value)) return Fixed(value, 0);
    std::array<char, 64> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} ? std::string(text.data(), end) : Fixed(value, 17);
}

// Written where a row has no sample at a line's time (between the frames of
// a row recording in frames): readers of numbers take it as "not a number".
constexpr double NoSample = std::numeric_limits<double>::quiet_NaN();
constexpr const char* NoSampleText = "NaN";

// Width of a row's value field in the text file. The shortest texts of
// float and double codes vary with the value: their field fits the longest
// ("-1.17549435e-38", "-2.2250738585072014e-308"), so every line of the file
// keeps one length.
std::size_t ValueWidth(int row)
{
    if (ExportOutputFormat != 0) return 10;
    switch (Hardware[DevicesTree[row].type_index].data_format) {
    case FormatFloat: return 15;
    case FormatDouble: return 24;
    default: return 10;
    }
}

std::string ValueText(double value, int row)
{
    if (ExportOutputFormat != 0) return PadLeft(Fixed(value, ExportPrecision), 10);
    switch (Hardware[DevicesTree[row].type_index].data_format) {
    case FormatFloat: return PadLeft(RoundTrip(static_cast<float>(value)), ValueWidth(row));
    case FormatDouble: return PadLeft(RoundTrip(value), ValueWidth(row));
    case FormatInt32: return Printf("%10d", static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)));
    default: // int16 codes
        return Printf("%10d", static_cast<int>(static_cast<std::int16_t>(static_cast<std::int32_t>(
                                  std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)))));
    }
}

std::string TimeItem(int reference_row, std::uint64_t reference_frame)
{
    const double t = GetTimeManIndex(reference_frame, ExportTimeScale, reference_row);
    return " " + PadLeft(Fixed(t, ExportPrecisionX), 12) + " ";
}

char HemisphereOrZero(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ? c : '0';
}

double FrameTime(std::int64_t frames, const DeviceTreeStr& reference)
{
    return WindowConvertKadrsToTime(static_cast<std::uint64_t>(frames), ExportTimeScale, reference.kadr_period);
}

// Every exported channel of `row` in export order.
template <class F>
void ForEachExportChannel(int row, F&& f)
{
    for (int c = 0; c < MaxDeviceChannels; ++c)
        if (ChanExportOn[row][c] != 0) f(c);
}

} // namespace

std::string MakeExportHeader()
{
    const DeviceTreeStr& b = DevicesTree[ExportBaseRow];
    const std::uint64_t frames = ExportEndKadr - ExportStartKadr;
    const int decimation = std::max(1, ExportDecimation);
    std::string h = "Oscilloscope Data File\n";
    h += "Experiment Time : " + std::string(b.start_time, strnlen(b.start_time, sizeof b.start_time)) + "\n";
    if (ExportRowsN > 1) h += Printf("\nNumber Of Modules : %u\n", static_cast<unsigned>(ExportRowsN));
    h += Printf("Number of frames: %llu\n", static_cast<unsigned long long>(frames));
    for (int i = 0; i < ExportRowsN; ++i) {
        const DeviceTreeStr& d = DevicesTree[ExportRows[i]];
        h += "\nModule: " + std::string(Hardware[d.type_index].full_name) + " (" +
             RowText(d.serial) + ")\n";
        h += Printf("\nNumber Of Channels : %d\n", d.nch);
        h += "Input Rate In kHz: " + Fixed(d.kadr_rate, 6) + "\n";
    }
    const DeviceTreeStr& last = DevicesTree[ExportRowsN > 0 ? ExportRows[ExportRowsN - 1] : ExportBaseRow];
    h += "Input Time In Sec: " + Fixed(last.real_input_time, 6) + "\n";
    h += Printf("Decimation: %u\n", static_cast<unsigned>(decimation));
    if (decimation > 1)
        h += Printf("Number of frames after Decimation: %llu\n",
                    static_cast<unsigned long long>(frames / static_cast<std::uint64_t>(decimation)));
    static constexpr std::array<const char*, 3> formats = {"ADC codes", "Volts", "Calibr"};
    h += std::string("Data Format: ") + formats[static_cast<std::size_t>(std::clamp(ExportOutputFormat, 0, 2))] + "\n";
    if (ExportTimeColumn != 0)
        h += std::string("Time markers scale: ") + Msg(Var1String, static_cast<std::size_t>(std::clamp(ExportTimeScale, 0, 6))) +
             "\n";
    const GpsRmcStr& g = b.gps_start;
    h += Printf("GPS time=%02u:%02u:%02u %02u-%02u-%04u\n", static_cast<unsigned>(g.utc_hour),
                static_cast<unsigned>(g.utc_minute), static_cast<unsigned>(g.utc_second),
                static_cast<unsigned>(g.utc_day), static_cast<unsigned>(g.utc_month), static_cast<unsigned>(g.utc_year));
    h += "GPS latitude=" + std::string(g.latitude, strnlen(g.latitude, sizeof g.latitude)) +
         ", latitude h=" + HemisphereOrZero(g.lat_hemisphere) + "\n";
    h += "GPS longitude=" + std::string(g.longitude, strnlen(g.longitude, sizeof g.longitude)) +
         ", longitude h=" + HemisphereOrZero(g.lon_hemisphere) + "\n";
    const int segments = SegmentsN.load();
    h += Printf("Segments: %u\n", static_cast<unsigned>(segments));
    if (segments > 1) {
        for (int i = 0; i < segments; ++i) {
            const SegmentStr* s = SegmentsNew[i][ExportBaseRow].get();
            const std::int64_t length = s ? s->seg_length : 0;
            const std::int64_t first = s ? s->seg_first_frame : 0;
            h += Printf("Segment %2llu: frames=%llu, start_offset: ", static_cast<unsigned long long>(i + 1),
                        static_cast<unsigned long long>(length)) +
                 Fixed(FrameTime(first, b), 3) + ", end_offset: " + Fixed(FrameTime(first + length - 1, b), 3) + "\n";
        }
    }
    h += "Data as Time Sequence:\n";
    std::string numbers = ExportTimeColumn != 0 ? std::string(16, ' ') : std::string();
    std::string names = numbers;
    for (int i = 0; i < ExportRowsN; ++i) {
        const DeviceTreeStr& d = DevicesTree[ExportRows[i]];
        ForEachExportChannel(ExportRows[i], [&](int c) {
            numbers += Printf("    Ch %2u  ", static_cast<unsigned>(c + 1));
            // The name is padded by its letters: the header goes out in code
            // page 1251, one byte a letter, as the row holds it.
            const std::size_t letters = strnlen(d.chan_name[c], sizeof d.chan_name[c]);
            names += " " + RowText(d.chan_name[c]);
            if (letters < 11) names.append(11 - letters, ' ');
        });
    }
    h += numbers + "\n" + names + "\n";
    return h;
}

namespace {

// One value of the line: its bytes in a binary file; in a text file its
// text, after the line's time item or the separator.
void WriteValueItem(std::FILE* file, double value, const std::string& text, int reference_row,
                    std::uint64_t reference_frame)
{
    if (BinaryExport) {
        std::array<unsigned char, 8> bytes{};
        if (ExportDoubleOn != 0) {
            const auto bits = std::bit_cast<std::uint64_t>(value);
            for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
            WriteBytes(file, bytes.data(), 8);
        } else {
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
            for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
            WriteBytes(file, bytes.data(), 4);
        }
        return;
    }
    std::string item;
    if (ExportTimeColumn != 0 && ExportLineStarted == 0) item = TimeItem(reference_row, reference_frame) + Separator();
    if (ExportLineStarted != 0) item += Separator();
    else ExportLineStarted = 1;
    item += text;
    WriteText(file, item);
}

void WriteNoSampleItem(std::FILE* file, int row, int reference_row, std::uint64_t reference_frame)
{
    WriteValueItem(file, NoSample, PadLeft(NoSampleText, ValueWidth(row)), reference_row, reference_frame);
}

} // namespace

int WriteNewTextItem(std::FILE* file, int row, std::int64_t frame, int channel, int reference_row,
                     std::uint64_t reference_frame)
{
    if (row == -1) {
        if (!BinaryExport) {
            WriteText(file, "\n");
            ExportLineStarted = 0;
        }
        return 0;
    }
    const double value = GetAdcUMode(channel, row, static_cast<std::uint64_t>(frame), ExportOutputFormat);
    WriteValueItem(file, value, BinaryExport ? std::string() : ValueText(value, row), reference_row, reference_frame);
    return 0;
}

std::string PrepareExportRange()
{
    const DeviceTreeStr& b = DevicesTree[ExportBaseRow];
    std::uint64_t start = 0, end = b.kadrs_inputed;
    if (ExportAll == 0) {
        if (ExportPoints == 0) return std::string("ERROR\n") + Msg(Export2String);
        start = GetIndexFromTime10Index(static_cast<std::uint64_t>(OutStart), ExportBaseRow);
        end = start + ExportPoints;
        if (end > b.kadrs_inputed || end < start) end = b.kadrs_inputed;
        if (start >= b.kadrs_inputed) return std::string("ERROR\n") + Msg(Export3String);
    }
    ExportStartKadr = start;
    ExportEndKadr = end;
    if (ExportBinaryOn == 0 && end - start >= (std::uint64_t{1} << 32)) return std::string("ERROR\n") + Msg(Export4String);
    return "";
}

namespace {

// Bytes a text field takes at the least: wider numbers only add to it.
constexpr std::uint64_t TimeItemBytes = 14; // a blank, a field of 12, a blank

std::uint64_t ExportedChannels()
{
    std::uint64_t n = 0;
    for (int i = 0; i < ExportRowsN; ++i) ForEachExportChannel(ExportRows[i], [&](int) { ++n; });
    return n;
}

std::uint64_t ValueFieldsBytes()
{
    std::uint64_t bytes = 0;
    for (int i = 0; i < ExportRowsN; ++i)
        ForEachExportChannel(ExportRows[i], [&](int) { bytes += ValueWidth(ExportRows[i]); });
    return bytes;
}

// Line ends go out as CR LF.
std::uint64_t TextFileBytes(const std::string& utf8)
{
    const std::string cp1251 = text::Utf8ToCp1251(utf8);
    return cp1251.size() + static_cast<std::uint64_t>(std::count(cp1251.begin(), cp1251.end(), '\n'));
}

std::string WholeMegabytes(std::uint64_t bytes) { return std::to_string((bytes + 1048575) / 1048576); }

// The segment of the reference row that holds the line being written. Lines
// only move forward, so the search goes on from the last line's segment.
struct SegmentCursor {
    std::int32_t segment = -1; // -1: the record has no segment table
};

std::int64_t FirstFrameOf(std::int32_t segment, int row)
{
    const SegmentStr* seg = SegmentsNew[segment][row].get();
    return seg ? seg->seg_first_frame : 0;
}

void MoveToSegmentOf(std::uint64_t reference_frame, SegmentCursor& cursor)
{
    const std::int32_t n = std::min(SegmentsN.load(), static_cast<std::int32_t>(MaxSegments));
    if (n <= 0 || !SegmentsNew[0][ExportBaseRow]) return;
    if (cursor.segment < 0) cursor.segment = 0;
    while (cursor.segment + 1 < n && SegmentsNew[cursor.segment + 1][ExportBaseRow] &&
           static_cast<std::int64_t>(reference_frame) >= FirstFrameOf(cursor.segment + 1, ExportBaseRow))
        ++cursor.segment;
}

// The frame of a row recording in frames at the moment of reference frame
// `f`. Every segment starts at one time on every row and such a row's
// segment holds one frame: the frame's samples stand from the start of
// their segment on, and after its last sample the row has none until the
// next frame.
std::optional<std::uint64_t> FrameOfFramedRow(int row, std::uint64_t f, const SegmentCursor& cursor)
{
    const DeviceTreeStr& b = DevicesTree[ExportBaseRow];
    const DeviceTreeStr& d = DevicesTree[row];
    std::int64_t reference_first = 0, first = 0, length = static_cast<std::int64_t>(d.kadrs_inputed);
    if (cursor.segment >= 0) {
        const SegmentStr* seg = SegmentsNew[cursor.segment][row].get();
        if (!seg) return std::nullopt;
        reference_first = FirstFrameOf(cursor.segment, ExportBaseRow);
        first = seg->seg_first_frame;
        length = seg->seg_length;
    }
    const double t = static_cast<double>(static_cast<std::int64_t>(f) - reference_first) * (1000.0 / b.kadr_rate); // µs
    const double x = t * d.kadr_rate / 1000.0;
    if (!(x >= 0.0) || x >= static_cast<double>(length)) return std::nullopt;
    const std::uint64_t index = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(x);
    if (index >= d.kadrs_inputed) return std::nullopt;
    return index;
}

// The frame of `row` for the line of reference frame `f`, or none when the
// row took no sample then. A streaming row that ended earlier repeats its
// last sample.
std::optional<std::uint64_t> RowFrameAt(int row, std::uint64_t f, const SegmentCursor& cursor)
{
    if (row == ExportBaseRow) return f;
    const DeviceTreeStr& d = DevicesTree[row];
    if (RecordsInFramesWithGaps(d)) return FrameOfFramedRow(row, f, cursor);
    const DeviceTreeStr& b = DevicesTree[ExportBaseRow];
    const double t = static_cast<double>(f) * (1000.0 / b.kadr_rate); // µs
    const double x = t * d.kadr_rate / 1000.0;
    std::uint64_t index = x > 0.0 ? static_cast<std::uint64_t>(std::min(x, 1.8e19)) : 0;
    if (index >= d.kadrs_inputed) index = d.kadrs_inputed > 0 ? d.kadrs_inputed - 1 : 0;
    return index;
}

} // namespace

std::uint64_t ExportFileBytes()
{
    const std::uint64_t step = static_cast<std::uint64_t>(std::max(1, ExportDecimation));
    const std::uint64_t frames = ExportEndKadr > ExportStartKadr ? ExportEndKadr - ExportStartKadr : 0;
    const std::uint64_t lines = (frames + step - 1) / step;
    const std::uint64_t channels = ExportedChannels();
    if (ExportBinaryOn != 0) return lines * channels * (ExportDoubleOn != 0 ? 8 : 4);
    const std::uint64_t separator = std::strlen(Separator());
    std::uint64_t line = 2; // the CR LF before it
    if (channels > 0) {
        line += ValueFieldsBytes() + (channels - 1) * separator;
        if (ExportTimeColumn != 0) line += TimeItemBytes + separator;
    }
    const std::uint64_t header = ExportHeaderOn != 0 ? TextFileBytes(MakeExportHeader()) : 0;
    return header + lines * line;
}

std::string ExportSpaceRefusal(const std::string& path)
{
    std::filesystem::path directory = std::filesystem::path(path).parent_path();
    if (directory.empty()) directory = ".";
    const std::optional<std::uint64_t> free = FreeDiskBytes(directory.c_str());
    const std::uint64_t needed = ExportFileBytes();
    if (!free || needed <= *free) return "";
    std::string text = Msg(Export9String);
    for (const std::string& part : {WholeMegabytes(needed), path, std::to_string(*free / 1048576)})
        if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, part);
    return text;
}

int WriteExportFile(const char* path, void (*progress)(const std::string& text))
{
    BinaryExport = ExportBinaryOn != 0;
    ExportWriteFailed = false;
    std::FILE* file = std::fopen(path, "wb"); // line ends are written as CR LF by hand
    if (file == nullptr) return 1;
    if (!BinaryExport && ExportHeaderOn != 0) WriteText(file, MakeExportHeader());

    const std::uint64_t step = static_cast<std::uint64_t>(std::max(1, ExportDecimation));
    const std::uint64_t lines = (ExportEndKadr - ExportStartKadr) / step;
    SegmentCursor cursor;
    std::uint64_t n = 0;
    for (std::uint64_t f = ExportStartKadr; f < ExportEndKadr && !ExportWriteFailed; f += step, ++n) {
        WriteNewTextItem(file, -1, 0, 0, ExportBaseRow, f);
        MoveToSegmentOf(f, cursor);
        for (int i = 0; i < ExportRowsN; ++i) {
            const int row = ExportRows[i];
            const std::optional<std::uint64_t> index = RowFrameAt(row, f, cursor);
            ForEachExportChannel(row, [&](int c) {
                if (index) WriteNewTextItem(file, row, static_cast<std::int64_t>(*index), c, ExportBaseRow, f);
                else WriteNoSampleItem(file, row, ExportBaseRow, f);
            });
        }
        if (progress != nullptr && n % 1000 == 0)
            progress(Printf(Msg(Export7String), static_cast<unsigned long long>(n),
                            static_cast<unsigned long long>(lines)));
    }
    if (std::ferror(file) != 0) ExportWriteFailed = true;
    // The close flushes what is still buffered: on a full disk it fails too.
    if (std::fclose(file) != 0) ExportWriteFailed = true;
    if (!ExportWriteFailed) return 0;
    RemovePartialFile(path);
    return 2;
}
