// The settings file: layout, saving and loading.
#include "record_files/file_new.h"
#include "record_files/matlab.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "record_files/hardware_grb.h"
#include "shared/language.h"
#include "shared/record_image.h"
#include "shared/var.h"
#include "shared/var_image.h"
#include "engine/hardware_search.h"
#include "platform/os/files.h"
#include "platform/utility/paths.h"
#include "shared/file_error_text.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "record_files/file_window_format.h"

// Saves the program's settings as one binary image and loads them back. The fixed part is
// described once, by functions that call a visitor with the offset and variable of each field; the
// same description serves storing, checking and loading. The variable part follows as a run of
// sections whose order must be the same in BuildSettingsImage, CheckSettingsImage and
// TakeVariablePart. A load reads the whole file, checks its structure, and only then changes
// globals; the stored devices go through a copy of the tree before they are merged into the live
// one. Outside services are reached through the hooks in SettingsFileCalls, with defaults for some
// of them.
const char* const File2String[2] = {"Не могу открыть указанный файл для записи",
                                    "Can't open the specified file for writing "};
const char* const File3String[2] = {"Выберите файл", "Choose file"};
const char* const File35String[2] = {"Настройки сохранены успешно", "Settings saved succesfully"};
const char* const Filenew90String[2] = {"Файл настроек %s повреждён и не загружен.",
                                        "The settings file %s is damaged and was not loaded."};
const char* const Filenew92String[2] = {
    "Таблица устройств в файле настроек %s повреждена или длиннее 100 строк и не загружена; копия файла "
    "сохранена с окончанием \".bad\".",
    "The device table of the settings file %s is damaged or longer than 100 rows and was not loaded; a copy of "
    "the file is kept with the ending \".bad\"."};
const char* const Filenew91String[2] = {"Ошибка записи файла настроек %s; прежний файл сохранён.",
                                        "Error writing the settings file %s; the previous file is kept."};
const char* const Filenew93String[2] = {"Ошибка записи файла настроек %s; настройки не сохранены.",
                                        "Error writing the settings file %s; the settings are not saved."};

// A hook may be empty, so it is tested before each call. Messages, the time scale and the plug-in
// list then have a default here; for the others the step is left out.
SettingsFileHooks SettingsFileCalls;

namespace {

constexpr int EventCommit = 1;
// Files before version 548 have no field at this offset, and everything behind it lies four bytes
// lower.
constexpr std::size_t AutoloadOffset = 100028;
// This offset and the next are named because FixedPartIsSound reads the two counts directly,
// before they are loaded.
constexpr std::size_t ZapuskScheduleNOffset = 98032;
constexpr std::size_t HistoryCountOffset = 98688;
constexpr std::size_t ChannelSettingOffset = 2432;
constexpr std::size_t AdcSettingOffset = 93208;
constexpr std::size_t RightAxisBytes = 4 * MaxDeviceChannels;
// The largest size a settings file may have, with all device rows and plug-ins present.
// ReadWholeFile reads at most one byte more, which is enough for the check to see that a file is
// too long.
constexpr std::size_t GrbMaxFileBytes = 103209 + 13516 * MaxDevices + 85164 * GrbMaxPlugins;

// ---- Layout ----------------------------------------------------------------

// Values of the fixed part that a load does not put straight into their
// globals.
struct GrbHeldAside {
    // The period is stored twice, as its low half here and as a whole further on. After a load
    // this half is simply dropped.
    std::uint32_t period_low = 0;   // low half of ZapuskPeriodMinutes; the whole value follows
    std::int64_t time_per_div = 0;
    std::int32_t history_n = 0;
    std::int64_t history[XScaleHistorySize] = {};
    std::int64_t x_left = 0;        // read back into LastKadrLeft
    // A save writes this default, the running program's version; a load overwrites it with the
    // file's.
    std::int32_t version = VelmoraVersion;
};

// Offsets count from the start of the record, which the caller shifts to its place: chan_name at
// 16424 lands at 2432 + 16424 = 18856 in the file. They are the file format, so changing one makes
// existing files unreadable.
template <class Rec, class F>
void VisitChannelSetting(Rec& c, F&& f)
{
    f(0, c.chan_n);
    f(4, c.range_n);
    f(8, c.range_name);
    f(40, c.chan_window);
    f(4136, c.chan_color);
    f(8232, c.chan_plot_style);
    f(12328, c.chan_line_style);
    f(16424, c.chan_name);
    f(41000, c.chan_precision);
    f(45096, c.chan_calibr_offset);
    f(53288, c.chan_calibr_scale);
    f(61480, c.chan_format);
    f(65576, c.chan_point_style);
    f(69672, c.chan_line_width);
    f(73768, c.use_calibration);
}

template <class Rec, class F>
void VisitBlockSettingNew(Rec& b, F&& f)
{
    f(0, b.start);
    f(8, b.end);
    f(16, b.show); // three zero bytes follow
    f(20, b.colour);
}

// Some offsets leave four unused bytes before an eight-byte field, as between 24 and 32. The
// record spans 1152 bytes: it starts at 96624 and the next field of the fixed part is at 97776.
template <class Rec, class F>
void VisitSpektrSetting(Rec& s, F&& f)
{
    f(0, s.spektr_channel);
    f(4, s.spektr_points);
    f(8, s.spektr_average);
    f(12, s.spektr_window);
    f(16, s.spektr_scaling);
    f(20, s.spektr_unit);
    f(24, s.spektr_y_autofit);
    f(32, s.spektr_y_max);
    f(40, s.spektr_y_min);
    f(48, s.spektr_harmonic_on);
    f(52, s.spektr_autodetect);
    f(56, s.spektr_harmonics_n);
    f(60, s.spektr_show_harmonics);
    f(64, s.spektr_fundamental);
    f(72, s.spektr_color);
    f(76, s.spektr_line_width);
    f(80, s.spektr_plot_style);
    f(84, s.spektr_point_style);
    f(88, s.spektr_line_style);
    f(92, s.spektr_x_autofit);
    f(96, s.spektr_x_min);
    f(104, s.spektr_x_max);
    f(112, s.spektr_harm_amplitudes);
    f(624, s.spektr_harm_frequencies);
    f(1136, s.spektr_thd);
    f(1144, s.spektr_thd_noise);
}

template <class Rec, class F>
void VisitSearchSetting(Rec& s, F&& f)
{
    f(0, s.search_channel);
    f(4, s.search_kind);
    f(8, s.search_threshold);
    f(16, s.search_from_start);
}

// The record starts at 97852, which is not a multiple of eight, so its doubles are unaligned in
// the file and the fields are moved one by one.
template <class Rec, class F>
void VisitGistSetting(Rec& g, F&& f)
{
    f(0, g.gist_bins_mode);
    f(4, g.gist_channel1);
    f(8, g.gist_channel2);
    f(12, g.gist_block_mode);
    f(16, g.gist_reserved_a);
    f(28, g.gist_bins);
    f(32, g.gist_reserved_b);
    f(40, g.gist_width);
    f(48, g.gist_x_autofit);
    f(52, g.gist_y_autofit);
    f(56, g.gist_x_min);
    f(64, g.gist_x_max);
    f(72, g.gist_y_min);
    f(80, g.gist_y_max);
    f(88, g.gist_show_values);
    f(96, g.gist_data_max);
    f(104, g.gist_data_min);
    f(112, g.gist_data_valid);
    f(116, g.gist_two_channels);
    f(120, g.gist_plot_type);
    f(124, g.gist_color_mode);
    f(128, g.gist_color);
}

// The fixed part, offsets 0 to 100347, as a version-548 file has it.
template <class F>
void VisitFixedPart(GrbHeldAside& h, F&& f)
{
    using Visitor = std::remove_reference_t<F>;
    // Shifts a record's own offsets to its place in the file: with a base of 98616, the block end
    // at 8 is visited at 98624.
    const auto at = [&f](std::size_t base) { return ImageShift<Visitor>{f, base}; };
    VisitWindowLayout(WindowSetting, f);
    VisitChannelSetting(ChannelSetting, at(ChannelSettingOffset));
    VisitAdcSetting(AdcSetting, at(AdcSettingOffset));
    VisitSpektrSetting(SpektrSetting, at(96624));
    f(97776, ZoomSetting.snap_to_point);
    f(97780, ZoomSetting.zoom_cursors_on);
    f(97784, ZoomSetting.cursor1_color);
    f(97788, ZoomSetting.cursor2_color);
    f(97792, ZoomSetting.frame_color);
    f(97796, CalibrSetting.unused);
    f(97800, CalibrSetting.graph_choice);
    f(97804, CalibrSetting.frames);
    VisitSearchSetting(SearchSetting, at(97808));
    f(97832, BlockSetting);
    f(97848, ProcessorLoad);
    VisitGistSetting(GistSetting, at(97852));
    f(97988, Language);
    f(97992, FifoSizeAutoDetect);
    f(97996, U72NewSetting.image);
    f(98020, U73_DigitalSynchroType);
    f(98024, U73_DigitalSynchroLine);
    f(98028, ZapuskMode);
    f(ZapuskScheduleNOffset, ZapuskScheduleN);
    f(98036, ZapuskScheduleOnlyFirst);
    f(98040, ZapuskSynchroDelay);
    f(98044, ZapuskSynchroOnlyFirst);
    f(98048, ZapuskSynchroTimeMode);
    f(98052, ZapuskSynchroN);
    f(98056, h.period_low);
    // The loop visits all entries, whatever ZapuskScheduleN says, so that the fields behind the
    // table keep fixed offsets.
    for (std::size_t i = 0; i < MaxScheduledStarts; ++i)
        VisitScheduleTime(ZapuskScheduleDate[i], at(98060 + ScheduleTimeImageSize * i));
    f(98540, GpsSynchroOn);
    f(98544, GpsSynchroType);
    f(98548, GpsSynchroPeriod);
    f(98552, GpsComPort);
    f(98556, GpsStopNoGps);
    f(98560, GpsStopNoConnect);
    f(98564, GpsOnlineControl);
    VisitScheduleTime(GpsSynchroDate, at(98568));
    f(98592, ZapuskDirCreateOn);
    f(98596, ZapuskDirSimpleFile);
    f(98600, ZapuskPeriodMinutes);
    f(98608, ZapuskPeriodTimeMode);
    f(98612, ZapuskPeriodN);
    VisitBlockSettingNew(BlockSettingNew, at(98616));
    f(98640, GpsComBaudIndex);
    f(98644, h.time_per_div);
    f(98652, ZoomType);
    f(98656, ShowErrorMessageRescale);
    f(98660, WindowLastXAxe);
    f(98664, WindowNameRight);
    f(98668, PreLookSizeMb);
    f(98672, ExportPrecision);
    f(98676, ExportPrecisionX);
    f(98680, ExportOutputFormat);
    f(98684, ExportTimeColumn);
    f(HistoryCountOffset, h.history_n);
    f(98692, h.history); // all 16 entries, whatever history_n says
    f(98820, WindowSelector);
    f(98824, HystPrecision);
    f(98828, GistStart);
    f(98836, GistEnd);
    f(98844, SpektrStart);
    f(98852, SpektrEnd);
    f(98860, SpektrBlockMode);
    f(98864, NoBoardWarning);
    f(98868, AutoLoadFile);
    f(98872, WasFileLoaded);
    f(98876, LoadedFileName);
    f(99900, h.x_left);
    f(99908, NotEqualWindows);
    f(99912, NotEqualK);
    f(99976, AxeYLeft);
    f(99980, AxeXMode);
    f(99984, ShowTimeMs);
    f(99988, BoardChangeWarningOn);
    f(99992, AutoSetInterDelay);
    f(99996, WriteSerialSegmentsToOneFile);
    f(100000, SegmentsColor);
    f(100004, SegmentsShowBorders);
    f(100008, SegmentsShowText);
    f(100012, ExportBinaryOn);
    f(100016, ExportDoubleOn);
    f(100020, ImportDataType);
    f(GrbVersionOffset, h.version);
    f(AutoloadOffset, Autoload); // from version 548
    f(100032, LastActiveDevice);
    f(100096, AdcSettingKadrs);
    f(100104, AdcSettingKadrsMode);
    f(100108, AdcSettingKadrsSerial);
    for (std::size_t i = 0; i < CrateServerRows; ++i)
        VisitCrateServer(KmxServerIp[i], at(100172 + CrateServerImageSize * i));
}

// Files before version 548 lack Autoload: what follows it lies four bytes
// earlier.
template <class F>
struct FixedPartOfVersion {
    // Held by reference, so that what the visitor gathers, such as the `ok` of a text check, is
    // seen by the caller after the visit.
    F& visitor;
    bool has_autoload;

    template <class T>
    void operator()(std::size_t offset, T& value)
    {
        // For a version 547 file, Autoload at 100028 is skipped and keeps its present value, while
        // LastActiveDevice at 100032 is read from 100028. Fields below 100028 pass unchanged.
        if (!has_autoload && offset >= AutoloadOffset) {
            if (offset < AutoloadOffset + 4) return;
            offset -= 4;
        }
        visitor(offset, value);
    }
};

bool HasAutoload(std::int32_t version)
{
    return version >= 548;
}

// The fixed part is 100348 bytes long from version 548 on and 100344 before. The variable part
// begins right behind it, so a wrong length here would misplace every later section.
std::size_t FixedPartBytesFor(std::int32_t version)
{
    return HasAutoload(version) ? GrbFixedPartBytes : GrbFixedPartBytes - 4;
}

// Window settings, second part (737 bytes).
template <class Rec, class F>
void VisitWindowPart2(Rec& w, F&& f)
{
    VisitWindowAxes(w, f);
    f(704, w.grid_colors);
    f(736, w.no_serial_in_name);
}

// ---- Hooks and their defaults ----------------------------------------------

struct CarriedPlugin {
    std::vector<std::byte> entry;
    std::array<std::uint8_t, GrbPluginObjects> no_save{};
};

// Without a plug-in host the stored entries are kept as read.
std::vector<CarriedPlugin>& CarriedPlugins()
{
    // Filled by a load and read by the next save, so plug-in settings survive a load and save in a
    // program that has no plug-in host.
    static std::vector<CarriedPlugin> carried;
    return carried;
}

void ShowMessage(const char* title, const std::string& text)
{
    if (SettingsFileCalls.message)
        SettingsFileCalls.message(title, text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", title, text.c_str());
}

// Replaces the first "%s" by the path; a format without one is returned as it is.
std::string WithPath(const char* format, const std::filesystem::path& path)
{
    std::string text = format;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path.string());
    return text;
}

void ChangeXScale(std::int64_t left, std::int64_t span)
{
    if (SettingsFileCalls.change_x_scale)
        SettingsFileCalls.change_x_scale(left, span);
    else
        ChangeXScaleHistory(left, span);
}

// This hook and store_plugin_entry belong together: a count from a host combined with the default
// store would index the carried list beyond its end.
int PluginCount()
{
    if (SettingsFileCalls.plugin_count) return SettingsFileCalls.plugin_count();
    return static_cast<int>(CarriedPlugins().size());
}

// `k` must be below PluginCount(), since the default does not check it. The marks are returned
// apart from the entry because the file keeps them in a later section.
void StorePluginEntry(int k, std::span<std::byte, GrbPluginEntryBytes> entry,
                      std::span<std::uint8_t, GrbPluginObjects> no_save)
{
    if (SettingsFileCalls.store_plugin_entry) {
        SettingsFileCalls.store_plugin_entry(k, entry, no_save);
        return;
    }
    const CarriedPlugin& c = CarriedPlugins()[static_cast<std::size_t>(k)];
    std::memcpy(entry.data(), c.entry.data(), entry.size());
    std::memcpy(no_save.data(), c.no_save.data(), no_save.size());
}

// Must run before the entries of a file are restored: the default RestorePluginEntry only appends,
// so a second load would otherwise add to the first.
void CreatePluginList()
{
    if (SettingsFileCalls.create_plugin_list)
        SettingsFileCalls.create_plugin_list();
    else
        CarriedPlugins().clear();
}

void RestorePluginEntry(std::span<const std::byte, GrbPluginEntryBytes> entry,
                        std::span<const std::uint8_t, GrbPluginObjects> no_save)
{
    if (SettingsFileCalls.restore_plugin_entry) {
        SettingsFileCalls.restore_plugin_entry(entry, no_save);
        return;
    }
    CarriedPlugin c;
    c.entry.assign(entry.begin(), entry.end());
    std::memcpy(c.no_save.data(), no_save.data(), no_save.size());
    CarriedPlugins().push_back(std::move(c));
}

// ---- Saving ------------------------------------------------------------------

void AppendInt32(GrbImageOut& out, std::int32_t value)
{
    fields::Writer(out.Append(4)).put<std::int32_t>(0, value);
}

// Each Append makes the image longer and may move its bytes, so a writer is used up before the
// next Append; the inner braces mark these short lives.
std::vector<std::byte> BuildSettingsImage()
{
    std::vector<std::byte> image;
    GrbImageOut out{image};

    GrbHeldAside held;
    held.time_per_div = GraphSetting.time_per_div;
    held.history_n = GraphSetting.history_n;
    std::memcpy(held.history, GraphSetting.time_per_div_history, sizeof held.history);
    held.x_left = GraphSetting.x_left;
    // Copies the first four bytes of the period, which are its low half on a little-endian
    // machine.
    std::memcpy(&held.period_low, &ZapuskPeriodMinutes, sizeof held.period_low);
    {
        fields::Writer w(out.Append(GrbFixedPartBytes));
        VisitFixedPart(held, ImageStore{w});
    }

    WriteDeviceTree(out);
    {
        fields::Writer w(out.Append(GrbMatLabBytes));
        PutMatLabSetting(w, MatLabSetting);
    }
    AppendInt32(out, PluginOption[0]);
    AppendInt32(out, PluginOption[1]);

    // The check at loading refuses a count above GrbMaxPlugins, so a larger one is cut here. The
    // clamped number sets both the entries and the marks, which must agree.
    const int plugins = std::clamp(PluginCount(), 0, GrbMaxPlugins);
    // The marks are collected along with the entries but written only after the axes and the
    // spectrum step, where the loader expects them.
    std::vector<std::array<std::uint8_t, GrbPluginObjects>> no_save(static_cast<std::size_t>(plugins));
    AppendInt32(out, plugins);
    for (int k = 0; k < plugins; ++k)
        StorePluginEntry(k, out.Append(GrbPluginEntryBytes).first<GrbPluginEntryBytes>(),
                         std::span(no_save[static_cast<std::size_t>(k)]));

    WriteDeviceTree1(out);
    {
        fields::Writer w(out.Append(GrbWindowPart2Bytes));
        VisitWindowPart2(WindowSetting, ImageStore{w});
    }
    // No count precedes these blocks; the loader takes as many as the device table has rows.
    for (int row = 0; row < DevicesN; ++row) {
        fields::Writer w(out.Append(RightAxisBytes));
        ImageStore{w}(0, DevicesTree[row].chan_right_axis);
    }
    AppendInt32(out, VoraxBufferSizeMs);
    fields::Writer(out.Append(8)).put<double>(0, SpektrStepX);
    for (const auto& marks : no_save)
        fields::Writer(out.Append(GrbPluginObjects)).put_bytes(0, std::as_bytes(std::span(marks)));
    WriteDeviceTree2(out);
    return image;
}

// Writes `image` to a temporary file beside `path` and renames it over
// `path`, so a failed write leaves the old file as it was. 0, or the errno
// value.
int WriteFileReplacing(const std::filesystem::path& path, std::span<const std::byte> image)
{
    // The ending is added to the whole name: "set.grb" gives "set.grb.tmp". A file in the same
    // directory can be renamed over the old one without copying.
    std::filesystem::path temp = path;
    temp += ".tmp";
    os::OwnedFile file;
    int error = os::CreateAlways(temp, file.Ref());
    if (error != 0) return error;
    // The file is opened write-through: once Write returns, the data is on
    // the disk.
    error = os::Write(file.Get(), image).error;
    // The file is closed after a failed write too, and before the rename. The write error has
    // priority over the close error, as it is the earlier cause.
    const int close_error = os::CloseFile(file.Ref());
    if (error == 0) error = close_error;
    // The old file is touched only here, once both the write and the close have succeeded. On
    // failure, the rename's included, the temporary file is deleted.
    if (error == 0) error = os::RenameOver(temp, path);
    if (error != 0) os::DeleteFile(temp);
    return error;
}

// ---- Loading -----------------------------------------------------------------

enum class GrbCheck { Ok, DeviceRefused, Broken };

// What the check learns about the file and the load needs again: the version selects the row
// formats, and the length of the fixed part tells where the device table starts.
struct GrbLayout {
    std::int32_t version = 0;
    std::size_t fixed_bytes = 0;
};

// The caller must have made sure that the image holds the whole fixed part of this version;
// first() has no check of its own.
bool FixedPartIsSound(std::span<const std::byte> image, std::int32_t version)
{
    fields::Reader r(image);
    // The two counts are limited here because later loops use them as array bounds: RestoreXScale
    // would run past the 16 history entries with a larger count.
    const std::int32_t schedule_n = r.get<std::int32_t>(ZapuskScheduleNOffset);
    const std::int32_t history_n = r.get<std::int32_t>(HistoryCountOffset);
    if (schedule_n < 0 || schedule_n > MaxScheduledStarts) return false;
    if (history_n < 0 || history_n > XScaleHistorySize) return false;
    ImageTextCheck check{image.first(FixedPartBytesFor(version))};
    GrbHeldAside shape;
    // The same field list as for loading is walked with a checking visitor, so the offsets cannot
    // drift apart.
    VisitFixedPart(shape, FixedPartOfVersion<ImageTextCheck>{check, HasAutoload(version)});
    return check.ok;
}

bool IsPluginCount(std::int32_t n)
{
    return n >= 0 && n <= GrbMaxPlugins;
}

// Checks the structure of a whole settings file before anything is taken
// from it.
GrbCheck CheckSettingsImage(std::span<const std::byte> image, GrbLayout& layout)
{
    // The first bound guarantees that the version can be read; its value then decides how long the
    // fixed part has to be.
    if (image.size() < GrbVersionOffset + 4 || image.size() > GrbMaxFileBytes) return GrbCheck::Broken;
    layout.version = fields::Reader(image).get<std::int32_t>(GrbVersionOffset);
    layout.fixed_bytes = FixedPartBytesFor(layout.version);
    if (image.size() < layout.fixed_bytes || !FixedPartIsSound(image, layout.version)) return GrbCheck::Broken;

    GrbImageIn in{image, layout.fixed_bytes};
    std::int32_t rows = 0;
    switch (CheckDevicesRead(layout.version, in, rows)) {
    case DeviceSectionCheck::Broken: return GrbCheck::Broken;
    // A refused device table is a milder result than a broken file: the fixed part has already
    // passed, and the load still takes it.
    case DeviceSectionCheck::Refused: return GrbCheck::DeviceRefused;
    case DeviceSectionCheck::Ok: break;
    }
    // The 4 is the row count in front of the rows. The 8 in the next line is the two plug-in
    // options. A file that ends inside either section fails at the in.ok test after the plug-in
    // count.
    in.Take(4 + DeviceRowBytesFor(layout.version) * static_cast<std::size_t>(rows));
    in.Take(GrbMatLabBytes + 8);

    const std::int32_t plugins = in.TakeInt32();
    if (!in.ok || !IsPluginCount(plugins)) return GrbCheck::Broken;
    for (std::int32_t k = 0; k < plugins; ++k) {
        const auto entry = in.Take(GrbPluginEntryBytes);
        // Only the type of this array matters: it tells the check that an entry begins with a text
        // of 256 bytes.
        static const char name[256] = {};
        ImageTextCheck check{entry};
        check(0, name);
        if (!in.ok || !check.ok) return GrbCheck::Broken;
    }

    // The option sections have a row count of their own, which is checked against MaxDevices and
    // may differ from that of the device table.
    const std::int32_t option_rows = in.TakeInt32();
    if (!in.ok || option_rows < 0 || option_rows > MaxDevices) return GrbCheck::Broken;
    in.Take((DeviceRow1Bytes + DevicePeriodBytes + DeviceDacBytes) * static_cast<std::size_t>(option_rows));

    ImageTextCheck window_texts{in.Take(GrbWindowPart2Bytes)};
    VisitWindowPart2(WindowSetting, window_texts);
    if (!in.ok || !window_texts.ok) return GrbCheck::Broken;

    // These are the right-axis blocks, the 4 bytes of VoraxBufferSizeMs, the 8 bytes of
    // SpektrStepX and the plug-in marks, none of which carries a count.
    in.Take(RightAxisBytes * static_cast<std::size_t>(rows) + 4 + 8 +
            GrbPluginObjects * static_cast<std::size_t>(plugins));
    if (!in.ok || !CheckDevicesRead2(in, rows)) return GrbCheck::Broken;
    in.Take(4 + DeviceRow2Bytes * static_cast<std::size_t>(rows));
    // The sections must use up the file exactly; a single byte left over makes it broken.
    return in.ok && in.Remaining() == 0 ? GrbCheck::Ok : GrbCheck::Broken;
}

// Reads the whole file; false when it cannot be opened or read. A file
// longer than any settings file is not read further (its check fails).
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::byte>& bytes)
{
    os::OwnedFile file;
    if (os::OpenForRead(path, file.Ref()) != 0) return false;
    std::uint64_t size = 0;
    if (os::SizeOf(file.Get(), size) != 0) return false;
    // The size is capped before memory is allocated, so a huge file chosen by mistake does not ask
    // for a huge buffer.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, GrbMaxFileBytes + 1)));
    const os::IoResult read = os::Read(file.Get(), bytes);
    if (!read.Ok()) return false;
    // A read that returned fewer bytes than the size promised shortens the buffer, and the
    // structure check then works on what is really there.
    bytes.resize(static_cast<std::size_t>(read.bytes));
    return true;
}

// What the load takes from the variable part besides the device rows.
struct StoredVariablePart {
    std::int32_t rows = 0;
    // A view into the bytes of the file and not a copy: the buffer in LoadVelmoraOption must live
    // until the entries have been restored.
    std::span<const std::byte> plugin_entries; // P entries
    std::vector<std::array<std::uint8_t, GrbPluginObjects>> no_save;
};

// The fixed part and the crate servers go into the globals; the time
// scale, its history and the left edge are held aside until the devices
// are in place.
GrbHeldAside TakeFixedPart(std::span<const std::byte> image, std::int32_t version)
{
    GrbHeldAside held;
    fields::Reader r(image.first(FixedPartBytesFor(version)));
    ImageLoad load{r};
    VisitFixedPart(held, FixedPartOfVersion<ImageLoad>{load, HasAutoload(version)});
    // The left edge goes into LastKadrLeft, from where RestoreXScale takes it, and not into
    // GraphSetting.
    LastKadrLeft = static_cast<std::uint64_t>(held.x_left);
    return held;
}

// The device rows, their options and the stored variable part, from a
// device table the check accepted.
void TakeVariablePart(GrbImageIn& in, std::int32_t version, std::span<DeviceOptionStr, MaxDevices> options,
                      StoredVariablePart& stored)
{
    // No lengths are tested in this function; it relies on CheckSettingsImage having walked the
    // same sections in the same order.
    ReadDevicesRead(version, in, stored.rows);
    {
        fields::Reader r(in.Take(GrbMatLabBytes));
        GetMatLabSetting(r, MatLabSetting);
    }
    PluginOption[0] = in.TakeInt32();
    PluginOption[1] = in.TakeInt32();

    const std::int32_t plugins = in.TakeInt32();
    // All entries are taken as one block and cut into pieces of GrbPluginEntryBytes when they are
    // restored.
    stored.plugin_entries = in.Take(GrbPluginEntryBytes * static_cast<std::size_t>(plugins));

    ReadDevicesRead1(in, options);
    {
        fields::Reader r(in.Take(GrbWindowPart2Bytes));
        VisitWindowPart2(WindowSetting, ImageLoad{r});
    }
    for (std::int32_t i = 0; i < stored.rows; ++i) {
        fields::Reader r(in.Take(RightAxisBytes));
        // The stored axes go into DevicesTreeCopy, so the live rows stay as they are if the user
        // decides to keep the present devices.
        ImageLoad{r}(0, DevicesTreeCopy[i].chan_right_axis);
    }
    VoraxBufferSizeMs = in.TakeInt32();
    SpektrStepX = fields::Reader(in.Take(8)).get<double>(0);
    stored.no_save.resize(static_cast<std::size_t>(plugins));
    for (auto& marks : stored.no_save)
        fields::Reader(in.Take(GrbPluginObjects)).get_bytes(0, std::as_writable_bytes(std::span(marks)));
    ReadDevicesRead2(in, stored.rows);
}

// The stored time-scale history replayed oldest first, then the stored scale.
void RestoreXScale(const GrbHeldAside& held)
{
    // A new scale is put at the front of the history, so replaying from the last entry keeps the
    // stored order: {50, 20, 10} is added as 10, 20, 50 and, from an empty history, ends as {50,
    // 20, 10}. The left edges are passed as 0, because the file does not hold them.
    for (std::int32_t i = 0; i < held.history_n; ++i) ChangeXScale(0, held.history[held.history_n - 1 - i]);
    // A stored scale of 0 is skipped; the default function would raise it to 10.
    if (held.time_per_div != 0) ChangeXScale(static_cast<std::int64_t>(LastKadrLeft), held.time_per_div);
}

// No block is marked after a load, and a channel line never has width 0.
void ClearBlockAndWidths()
{
    // The load has just put the file's block into BlockSettingNew, so this must run after
    // TakeFixedPart.
    BlockSettingNew.start = 0;
    BlockSettingNew.end = 0;
    BlockSettingNew.show = 0;
    for (auto& width : ChannelSetting.chan_line_width)
        if (width == 0) width = 1;
}

// The stored devices replace or join the live ones.
void ApplyHardwarePart(const StoredVariablePart& stored, std::span<const DeviceOptionStr, MaxDevices> options,
                       int from_menu)
{
    // Loaded files and hardware are closed while the old rows are still in place; the merge after
    // that changes the tree they belong to.
    if (from_menu == 1 && SettingsFileCalls.close_loaded_files) SettingsFileCalls.close_loaded_files();
    if (SettingsFileCalls.close_hardware) SettingsFileCalls.close_hardware();
    MergeDevicesTreeCopy(stored.rows, options);
    CheckDeviceTreeVars();
    CreatePluginList();
    // The list was emptied just before, so the entries arrive in file order, each with the marks
    // of the same index.
    for (std::size_t k = 0; k < stored.no_save.size(); ++k)
        RestorePluginEntry(stored.plugin_entries.subspan(k * GrbPluginEntryBytes).first<GrbPluginEntryBytes>(),
                           std::span(stored.no_save[k]));
    // The hardware is started here only for a load from the menu; with any other value the caller
    // is left to do it.
    if (from_menu == 1) {
        if (SettingsFileCalls.wait_cursor) SettingsFileCalls.wait_cursor(true);
        if (SettingsFileCalls.init_hardware) SettingsFileCalls.init_hardware();
        if (SettingsFileCalls.wait_cursor) SettingsFileCalls.wait_cursor(false);
    }
}

} // namespace

// ---- Interfaces ----------------------------------------------------------------

void ChangeXScaleHistory(std::int64_t left, std::int64_t span)
{
    // A span outside 0 to MaxTimePerDiv changes nothing, neither the scale nor the history.
    if (span < 0 || span > MaxTimePerDiv) return;
    // Spans from 0 to 9 are raised to 10, and it is the raised value that is stored and looked for
    // in the history.
    if (span < 10) span = 10;
    GraphSettingStr& g = GraphSetting;
    g.time_per_div = span;
    const int n = std::clamp(g.history_n, 0, XScaleHistorySize);
    // A span already in the history becomes the current scale, but the entry keeps its place and
    // its old left edge.
    for (int i = 0; i < n; ++i)
        if (g.time_per_div_history[i] == span) return;
    // The shift runs from the end so that no entry is overwritten before it is copied; in a full
    // history the oldest one drops out.
    for (int i = XScaleHistorySize - 1; i > 0; --i) {
        g.x_left_history[i] = g.x_left_history[i - 1];
        g.time_per_div_history[i] = g.time_per_div_history[i - 1];
    }
    g.x_left_history[0] = left;
    g.time_per_div_history[0] = span;
    // The count stops at the table size: the entry added to a full history leaves it at 16.
    g.history_n = std::min(n + 1, XScaleHistorySize);
}

int SaveGraphOption(const std::filesystem::path& path)
{
    // The plug-ins' parameters are saved before the image is built, so that the image can include
    // them.
    if (SettingsFileCalls.save_plugin_parms) SettingsFileCalls.save_plugin_parms();
    const std::vector<std::byte> image = BuildSettingsImage();
    std::error_code ec;
    // The form with an error code does not throw; a path that cannot be examined counts as no
    // earlier file.
    const bool had_file = std::filesystem::is_regular_file(path, ec);
    const int error = WriteFileReplacing(path, image);
    if (error == 0) return 0;
    // Only a file that was there before is still there to fall back on.
    const char* told = had_file ? Msg(Filenew91String) : Msg(Filenew93String);
    ShowMessage(Msg(Adc7String), WithPath(told, path) + " " + FileErrorCause(error));
    return 1;
}

namespace {

// A settings file the program could not take is kept beside it as
// "<name>.bad" before anything writes over it (the settings are saved
// again at exit), so the user can still recover what it held.
void KeepRefusedSettingsFile(const std::filesystem::path& path)
{
    std::filesystem::path bad = path;
    bad += ".bad";
    // The result of the copy is not used: a failed copy does not change how the load goes on.
    os::CopyFile(path, bad, true);
}

} // namespace

// Returns 1, with no setting changed, when the file cannot be read, is broken, would replace a
// held row, or memory runs out. A refused device table still returns 0: the fixed part is loaded
// and the devices stay. `from_menu` is 1 for a load by the user and 0 at start-up.
int LoadVelmoraOption(const std::filesystem::path& path, int from_menu)
{
    std::vector<std::byte> bytes;
    if (!ReadWholeFile(path, bytes)) return 1;
    const std::span<const std::byte> image(bytes);

    GrbLayout layout;
    const GrbCheck check = CheckSettingsImage(image, layout);
    if (check == GrbCheck::Broken) {
        KeepRefusedSettingsFile(path);
        ShowMessage(Msg(Adc7String), WithPath(Msg(Filenew90String), path));
        return 1;
    }
    if (check == GrbCheck::DeviceRefused) {
        KeepRefusedSettingsFile(path);
        ShowMessage(Msg(Adc7String), WithPath(Msg(Filenew92String), path));
    }
    // A row whose device is still in a call must keep its device: that call
    // writes into its row when it answers. A file that would replace it is
    // not loaded at all, before anything of it is taken.
    if (check == GrbCheck::Ok) {
        // The reader passed here is a temporary placed at the device table, so looking ahead does
        // not move the one used for loading.
        if (const int held = HeldRowReplacedByStored(layout.version, GrbImageIn{image, layout.fixed_bytes});
            held >= 0) {
            ShowMessage(Msg(Block14String), RowHeldText(held, Hardware16String));
            return 1;
        }
    }

    // Allocated before the first global is changed, so that running out of memory leaves the
    // settings as they were.
    std::vector<DeviceOptionStr> options;
    try {
        options.resize(MaxDevices);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const std::span<DeviceOptionStr, MaxDevices> option_rows(options.data(), MaxDevices);

    const GrbHeldAside held = TakeFixedPart(image, layout.version);
    // The check covers structure, counts and texts; window values are brought into range here,
    // before the later steps use them.
    KeepWindowSettingsInRange();
    StoredVariablePart stored;
    const bool hardware_read = check == GrbCheck::Ok;
    if (hardware_read) {
        GrbImageIn in{image, layout.fixed_bytes};
        TakeVariablePart(in, layout.version, option_rows, stored);
    }

    RestoreXScale(held);
    ClearBlockAndWidths();

    bool keep_hardware = false;
    // Only a menu load of a file that has device rows asks; the answer 1 keeps the present
    // devices. At start-up the stored ones are taken without a question.
    if (hardware_read && layout.version != 0 && stored.rows != 0 && from_menu == 1 && SettingsFileCalls.confirm)
        keep_hardware = SettingsFileCalls.confirm(Msg(Block14String), Msg(Hardware2String)) == 1;
    // Keeping the devices drops only the stored rows and plug-in entries; the other settings of
    // the variable part are already in their globals.
    if (hardware_read && !keep_hardware) ApplyHardwarePart(stored, option_rows, from_menu);

    // Repeated here because the branch above, with its own call, may have been skipped while the
    // fixed part has changed.
    CheckDeviceTreeVars();
    return 0;
}

std::filesystem::path DefaultGrbPath()
{
    // The program directory start-up found, where shut-down saves too.
    if (VelmoraPath[0] != '\0') return std::filesystem::path(VelmoraPath) / DefaultGrbFileName;
    // Serves while VelmoraPath is still empty.
    return util::ProgramDirectory() / DefaultGrbFileName;
}

// If the named file fails, the default file is tried, and its result is returned. A damaged named
// file has by then shown its own message.
int LoadStartupSettings(const std::string& named_file)
{
    if (!named_file.empty() && LoadVelmoraOption(named_file, 0) == 0) return 0;
    return LoadVelmoraOption(DefaultGrbPath(), 0);
}

namespace {

// Without the hook, or when the user cancels, nothing is saved. The result of the save is not
// needed, because SaveGraphOption reports a failure itself.
void SaveToChosenFile()
{
    std::string path;
    if (SettingsFileCalls.choose_save_file && SettingsFileCalls.choose_save_file(Msg(File1String), path))
        SaveGraphOption(path);
}

} // namespace

// Reacts to a commit alone; a control sends other events through the same callback.
int SAVE_GRB_F(int, int, int event, void*, int, int)
{
    if (event == EventCommit) SaveToChosenFile();
    return 0;
}

void SAVE_GRAPH_OPTION_F(int, int, void*, int)
{
    SaveToChosenFile();
}

// Success is shown in the status line; a failure has already been told by SaveGraphOption.
void SAVE_GRAPH_OPTION_DEF_F(int, int, void*, int)
{
    if (SaveGraphOption(DefaultGrbPath()) == 0 && SettingsFileCalls.show_status)
        SettingsFileCalls.show_status(Msg(File35String));
}

void LOAD_GRAPH_OPTION_F(int, int, void*, int)
{
    std::string path;
    if (SettingsFileCalls.choose_load_file && SettingsFileCalls.choose_load_file(Msg(File3String), path) &&
        util::FileExists(path))
        LoadVelmoraOption(path, 1);
    // The graphs are created again in every case, even after a cancelled choice or a failed load.
    if (SettingsFileCalls.create_graphs) SettingsFileCalls.create_graphs(0);
}
