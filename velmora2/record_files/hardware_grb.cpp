// The device tree in the settings file.
#include "record_files/hardware_grb.h"

#include <array>
#include <cstring>
#include <memory>

#include "shared/hardware.h"
#include "shared/record_image.h"
#include "shared/var.h"
#include "engine/hardware_search.h"

// Stores the device table in the settings file and brings it back, in three sections that each
// start with a row count. One table of offsets and fields per record serves writing and reading
// alike, so the two cannot drift apart. Reading goes through DevicesTreeCopy: ReadDevicesRead must
// run first because it clears each row it fills, ReadDevicesRead1 and ReadDevicesRead2 then add
// their fields to the same rows, and MergeDevicesTreeCopy last moves the rows into the live
// DevicesTree and DevicesTreeOption. The check functions and HeldRowReplacedByStored work on their
// own copy of the read position, so they can look ahead without disturbing a later read.
const char* const Hardware2String[2] = {"Не загружать настройки оборудования из grb файла?",
                                        "Don't load hardware settings from grb file?"};

namespace {

// First section, one row. The fields from 8503 on are version-gated (see
// DeviceRowBytesFor); from 989 on the multi-byte fields lie on odd offsets.
template <class Row, class F>
void VisitDeviceRow(Row& r, F&& f)
{
    // The type index must stay at offset 0: CheckDevicesRead and TakeDeviceRow read it from there
    // before they visit the rest of the row.
    f(0, r.type_index);
    f(4, r.used);
    f(8, r.parent_row);
    f(12, r.slot);
    f(16, r.serial);
    f(32, r.parent_serial);
    f(48, r.submodules);
    f(80, r.submodule_text);
    f(208, r.single_ended);
    f(212, r.nch);
    f(216, r.chan_on);
    f(248, r.range);
    f(280, r.file_suffix);
    f(312, r.adc_rate);
    f(320, r.kadr_delay);
    f(328, r.spare_int_a);
    f(332, r.sync_mode);
    f(336, r.sync_channel);
    f(340, r.sync_range);
    f(344, r.sync_analog_mode);
    f(348, r.sync_level_mode);
    f(352, r.sync_cross_mode);
    f(356, r.sync_threshold);
    f(364, r.spare_int_b);
    f(368, r.start_sync);
    f(372, r.kadr_sync);
    f(376, r.kadr_period);
    f(384, r.rate_format);
    f(388, r.chan_period);
    f(396, r.host_address);
    // Entries 0 to 3 lie at 460, 464, 468 and 472, ending where slot_names starts at 476. Entries
    // 4 and 5 are stored far behind, near the end of the oldest row form.
    for (std::size_t i = 0; i < 4; ++i) f(460 + 4 * i, r.family_int[i]);
    f(476, r.slot_names);
    // This field takes a single byte, which is what moves the following fields to odd offsets: 988
    // + 1 = 989.
    f(988, r.crate_flag);
    f(989, r.family_mode);
    f(1005, r.chan_int_b);
    f(1133, r.chan_int_c);
    f(1261, r.spare_chan_int);
    f(1389, r.chan_window);
    f(1517, r.chan_color);
    f(1645, r.chan_plot_style);
    f(1773, r.chan_line_style);
    f(1901, r.chan_line_width);
    f(2029, r.chan_point_style);
    f(2157, r.chan_precision);
    f(2285, r.chan_name);
    f(3053, r.chan_offset);
    f(3309, r.chan_scale);
    f(3565, r.chan_format);
    f(3693, r.correction_on);
    f(3697, r.start_time);
    f(3723, r.kadrs_to_input);
    f(3731, r.kadrs_inputed);
    f(3739, r.kadr_rate);
    f(3743, r.data_format);
    f(3747, r.calibr_scale);
    f(4771, r.calibr_offset);
    f(5795, r.factory_scale);
    f(6819, r.factory_offset);
    f(7843, r.spare_real_a);
    f(7851, r.revision);
    // Entry 5 comes before entry 4 in the image. Putting them in numeric order would exchange the
    // two values in existing files.
    f(7855, r.family_int[5]);
    f(7859, r.family_int[4]);
    f(7863, r.chan_real_a);
    f(8119, r.chan_real_b);
    f(8375, r.chan_int_a);
    // Rows of older versions end before the fields from here on, so a reader has to pass the row's
    // own length as the limit.
    f(8503, r.plugin_path); // from version 544
    f(10551, r.is_plugin);
    f(10555, r.family_table);
    f(11579, r.family_real); // from version 547
    f(11635, r.family_extra);
}

// Second section, first run: 33 bytes per row.
template <class Row, class F>
void VisitDeviceRow1(Row& r, F&& f)
{
    f(0, r.ref_frequency);
    f(8, r.spare_real_b);
    f(16, r.spare_real_c);
    f(24, r.no_disk);
    f(25, r.chan_period_fixed);
    f(26, r.spare_flags);
    // MergeDevicesTreeCopy tests this flag before it adds an unmatched row, so this section has to
    // be read before the merge.
    f(32, r.from_file);
}

// Second section, second run: the fixed channel period, 8 bytes.
template <class Row, class F>
void VisitDevicePeriod(Row& r, F&& f)
{
    f(0, r.chan_period_set);
}

// Second section, third run: the DAC generator settings of the option row,
// 664 bytes. The bytes at 616 (4) and 628 (12) are written as zero and
// skipped when read.
template <class Option, class F>
void VisitDeviceDac(Option& o, F&& f)
{
    f(0, o.dac_panel_on);
    f(4, o.dac_option_a);
    f(8, o.dac_option_b);
    f(12, o.dac_value_a);
    f(140, o.dac_frequency);
    f(268, o.dac_amplitude);
    f(396, o.dac_value_b);
    f(524, o.dac_waveform);
    f(588, o.dac_linked);
    f(596, o.dac_second_value);
    f(604, o.dac_second_mode);
    f(608, o.dac_second_real);
    f(620, o.dac_second_int);
    f(640, o.dac_second_real2);
    f(656, o.dac_second_int2);
    f(660, o.dac_second_count);
}

// Third section: the signal-processor area, 1040 bytes.
template <class Row, class F>
void VisitDeviceRow2(Row& r, F&& f)
{
    f(0, r.dsp_firmware);
    f(1024, r.dsp_mode);
    f(1028, r.dsp_value);
    f(1036, r.dsp_load);
}

void AppendInt32(GrbImageOut& out, std::int32_t value)
{
    fields::Writer(out.Append(4)).put<std::int32_t>(0, value);
}

// The record is visited as const, so the same field table that fills a row on reading only hands
// out its values here. Bytes the table does not name keep the zeros that Append put there.
template <class Rec, class Visit>
void AppendRecord(GrbImageOut& out, std::size_t bytes, const Rec& rec, Visit visit)
{
    fields::Writer w(out.Append(bytes));
    visit(rec, ImageStore{w});
}

// The position moves on by the full record size, whichever fields the table names, so the next
// record starts in the right place.
template <class Rec, class Visit>
void TakeRecord(GrbImageIn& in, std::size_t bytes, Rec& rec, Visit visit, std::size_t limit)
{
    fields::Reader r(in.Take(bytes));
    ImageLoad load{r};
    visit(rec, ImageBelow<ImageLoad>{load, limit});
}

// Zero rows is a valid count. The upper bound matters because the count is used to index arrays of
// MaxDevices rows.
bool IsRowCount(std::int32_t n)
{
    return n >= 0 && n <= MaxDevices;
}

bool IsValidDeviceTypeIndex(std::int32_t type_index)
{
    return type_index >= 0 && type_index < CatalogueSize;
}

} // namespace

// The new bytes start as zero, which gives unnamed gaps in a record a fixed content. Use the span
// before the next Append, since growing the buffer can move it.
std::span<std::byte> GrbImageOut::Append(std::size_t n)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + n, std::byte{0});
    return std::span<std::byte>(bytes).subspan(at, n);
}

std::span<const std::byte> GrbImageIn::Take(std::size_t n)
{
    // A failure is final: ok stays false and the position goes to the end, so a caller may take
    // several pieces and test ok once afterwards. Comparing with Remaining() avoids adding a huge
    // n to the position.
    if (!ok || n > Remaining()) {
        ok = false;
        pos = bytes.size();
        return {};
    }
    const auto part = bytes.subspan(pos, n);
    pos += n;
    return part;
}

std::int32_t GrbImageIn::TakeInt32()
{
    return fields::Reader(Take(4)).get<std::int32_t>(0);
}

// Length of a first-section row as a file of this version stores it. Version 543 and below use the
// shortest form, 544 to 546 the middle one, and 547 onwards the full row. The writers use the full
// row only.
std::size_t DeviceRowBytesFor(std::int32_t version)
{
    if (version <= 543) return DeviceRowBytesV543;
    if (version <= 546) return DeviceRowBytesV546;
    return DeviceRowBytes;
}

// ---- Writers ---------------------------------------------------------------

void WriteDeviceTree(GrbImageOut& out)
{
    AppendInt32(out, DevicesN);
    for (int row = 0; row < DevicesN; ++row)
        AppendRecord(out, DeviceRowBytes, DevicesTree[row], [](auto& r, auto&& f) { VisitDeviceRow(r, f); });
}

void WriteDeviceTree1(GrbImageOut& out)
{
    // The three runs follow one another instead of alternating by row. Two rows give 4 + 2 * 33 +
    // 2 * 8 + 2 * 664 = 1414 bytes. ReadDevicesRead1 takes them in this same order, so the loops
    // cannot be joined.
    AppendInt32(out, DevicesN);
    for (int row = 0; row < DevicesN; ++row)
        AppendRecord(out, DeviceRow1Bytes, DevicesTree[row], [](auto& r, auto&& f) { VisitDeviceRow1(r, f); });
    for (int row = 0; row < DevicesN; ++row)
        AppendRecord(out, DevicePeriodBytes, DevicesTree[row], [](auto& r, auto&& f) { VisitDevicePeriod(r, f); });
    for (int row = 0; row < DevicesN; ++row)
        AppendRecord(out, DeviceDacBytes, DevicesTreeOption[row], [](auto& o, auto&& f) { VisitDeviceDac(o, f); });
}

void WriteDeviceTree2(GrbImageOut& out)
{
    AppendInt32(out, DevicesN);
    for (int row = 0; row < DevicesN; ++row)
        AppendRecord(out, DeviceRow2Bytes, DevicesTree[row], [](auto& r, auto&& f) { VisitDeviceRow2(r, f); });
}

// ---- Checking ----------------------------------------------------------------

DeviceSectionCheck CheckDevicesRead(std::int32_t version, const GrbImageIn& in, std::int32_t& count)
{
    // Broken means that the data end too early or a text field fails its check; Refused means a
    // row count or type index outside its range. No device table is touched in either case.
    GrbImageIn c = in;
    count = c.TakeInt32();
    // This has to come before the range test, because after a failed take the count does not come
    // from the file.
    if (!c.ok) return DeviceSectionCheck::Broken;
    if (!IsRowCount(count)) return DeviceSectionCheck::Refused;
    const std::size_t row_bytes = DeviceRowBytesFor(version);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto image = c.Take(row_bytes);
        if (!c.ok) return DeviceSectionCheck::Broken;
        if (!IsValidDeviceTypeIndex(fields::Reader(image).get<std::int32_t>(0))) return DeviceSectionCheck::Refused;
        ImageTextCheck check{image};
        // An empty row only supplies the field types for the visit; the bytes being checked come
        // from the image.
        const DeviceTreeStr shape{};
        VisitDeviceRow(shape, ImageBelow<ImageTextCheck>{check, row_bytes});
        if (!check.ok) return DeviceSectionCheck::Broken;
    }
    return DeviceSectionCheck::Ok;
}

bool CheckDevicesRead2(const GrbImageIn& in, std::int32_t count)
{
    GrbImageIn c = in;
    // The section's own count is stepped over. The caller's count, from the first section, sets
    // how many rows must be there.
    c.TakeInt32();
    for (std::int32_t i = 0; i < count && c.ok; ++i) {
        const auto image = c.Take(DeviceRow2Bytes);
        ImageTextCheck check{image};
        const DeviceTreeStr shape{};
        VisitDeviceRow2(shape, check);
        if (!check.ok) return false;
    }
    return c.ok;
}

// ---- Readers -----------------------------------------------------------------

namespace {

// Reads one row of the first section into `row`, cleared first; false when
// its catalogue index lies outside the catalogue.
bool TakeDeviceRow(GrbImageIn& in, std::size_t row_bytes, DeviceTreeStr& row)
{
    // Clearing first gives fields that an older, shorter row lacks their default values instead of
    // what an earlier read left. It also wipes the fields of the later sections, which is why
    // those are read afterwards.
    row = DeviceTreeStr{};
    const auto image = in.Take(row_bytes);
    if (!IsValidDeviceTypeIndex(fields::Reader(image).get<std::int32_t>(0))) return false;
    fields::Reader r(image);
    ImageLoad load{r};
    VisitDeviceRow(row, ImageBelow<ImageLoad>{load, row_bytes});
    return true;
}

} // namespace

// Returns 0 when all rows were read, else 1. After a bad row, count is the number of good rows
// before it: with 5 stored rows and the one at index 2 bad, count becomes 2. After a refused row
// count it still holds the refused value, so test the result first.
int ReadDevicesRead(std::int32_t version, GrbImageIn& in, std::int32_t& count)
{
    count = in.TakeInt32();
    if (!IsRowCount(count)) return 1;
    const std::size_t row_bytes = DeviceRowBytesFor(version);
    for (std::int32_t i = 0; i < count; ++i) {
        DeviceTreeStr& row = DevicesTreeCopy[i];
        if (!TakeDeviceRow(in, row_bytes, row)) {
            count = i;
            return 1;
        }
        // Line widths below 1 are raised to 1 in the copy, so a stored 0 reaches the live table as
        // 1.
        for (auto& width : row.chan_line_width)
            if (width < 1) width = 1;
    }
    return 0;
}

// This section goes by its own row count, and a count out of range loads nothing yet still returns
// 0. The generator settings go into option_rows under the same index as their device row, which is
// how MergeDevicesTreeCopy expects them.
int ReadDevicesRead1(GrbImageIn& in, std::span<DeviceOptionStr, MaxDevices> option_rows)
{
    const std::int32_t n = in.TakeInt32();
    if (!IsRowCount(n)) return 0;
    const auto row1 = [](auto& r, auto&& f) { VisitDeviceRow1(r, f); };
    const auto period = [](auto& r, auto&& f) { VisitDevicePeriod(r, f); };
    const auto dac = [](auto& o, auto&& f) { VisitDeviceDac(o, f); };
    for (std::int32_t i = 0; i < n; ++i) TakeRecord(in, DeviceRow1Bytes, DevicesTreeCopy[i], row1, DeviceRow1Bytes);
    for (std::int32_t i = 0; i < n; ++i)
        TakeRecord(in, DevicePeriodBytes, DevicesTreeCopy[i], period, DevicePeriodBytes);
    for (std::int32_t i = 0; i < n; ++i) TakeRecord(in, DeviceDacBytes, option_rows[i], dac, DeviceDacBytes);
    return 0;
}

int ReadDevicesRead2(GrbImageIn& in, std::int32_t count)
{
    in.TakeInt32(); // the count of the first section governs
    const auto row2 = [](auto& r, auto&& f) { VisitDeviceRow2(r, f); };
    for (std::int32_t i = 0; i < count && i < MaxDevices; ++i)
        TakeRecord(in, DeviceRow2Bytes, DevicesTreeCopy[i], row2, DeviceRow2Bytes);
    return 0;
}

// ---- Merge -------------------------------------------------------------------

namespace {

// Whether a stored row takes the place of the live row: a plug-in row only
// a plug-in row's, a device only a device's, of the same serial.
bool StoredRowMatches(const DeviceTreeStr& stored, const DeviceTreeStr& live)
{
    // The kind is compared before the serial, so a plug-in and a device with equal serials never
    // replace each other.
    if ((live.is_plugin != 0) != (stored.is_plugin != 0)) return false;
    // The length limit lets a serial that fills its array without a terminator be compared too.
    // Two empty serials count as equal.
    return std::strncmp(live.serial, stored.serial, sizeof stored.serial) == 0;
}

} // namespace

void MergeDevicesTreeCopy(std::int32_t count, std::span<const DeviceOptionStr, MaxDevices> option_rows)
{
    // A plug-in row is matched only by a plug-in row, a device by a device,
    // and a live plug-in row takes one saved row at most: files written
    // before plug-in serials were kept apart may hold two plug-in rows of
    // one serial, and both must come back.
    std::array<bool, MaxDevices> taken{};
    // Stored rows are handled in file order, and rows added on the way take part in later matches.
    // Live rows that nothing matches stay as they are.
    for (std::int32_t i = 0; i < count && i < MaxDevices; ++i) {
        const DeviceTreeStr& stored = DevicesTreeCopy[i];
        int match = -1;
        for (int j = 0; j < DevicesN && match < 0; ++j) {
            // Take two stored plug-in rows of one serial and one such live row at 0: the first
            // replaces row 0, the second skips it and is added as a new row. Device rows are not
            // held back this way, so a second stored device of the same serial overwrites the
            // first.
            if (stored.is_plugin && taken[j]) continue;
            if (StoredRowMatches(stored, DevicesTree[j])) match = j;
        }
        if (match >= 0) {
            // The device row and its option row are replaced together, since both tables share one
            // index.
            DevicesTree[match] = stored;
            DevicesTreeOption[match] = option_rows[i];
            taken[match] = true;
        } else if (DevicesN < MaxDevices && stored.from_file == 0) {
            // An unmatched row is added only while the table has room and its from_file flag is 0;
            // otherwise it is left out.
            DevicesTree[DevicesN] = stored;
            DevicesTreeOption[DevicesN] = option_rows[i];
            // The added row is marked as well, or the next stored plug-in row of the same serial
            // would overwrite it.
            taken[DevicesN] = true;
            ++DevicesN;
        }
    }
}

// Finds the first held live row that a stored row would match under the merge's own rule, without
// loading anything. Gives its index in DevicesTree, or -1 when no row is held, the count is out of
// range or nothing matches. The position is passed by value, so the caller's own stays put.
int HeldRowReplacedByStored(std::int32_t version, GrbImageIn in)
{
    if (FirstHeldRow(0) < 0) return -1;
    const std::int32_t count = in.TakeInt32();
    if (!IsRowCount(count)) return -1;
    const std::size_t row_bytes = DeviceRowBytesFor(version);
    // One scratch row serves the whole loop, because TakeDeviceRow clears it each time.
    const auto stored = std::make_unique<DeviceTreeStr>();
    // The search ends at the first row with a bad type index, just where ReadDevicesRead would
    // stop loading.
    for (std::int32_t i = 0; i < count && TakeDeviceRow(in, row_bytes, *stored); ++i)
        for (int held = FirstHeldRow(0); held >= 0 && held < DevicesN; held = FirstHeldRow(held + 1))
            if (StoredRowMatches(*stored, DevicesTree[held])) return held;
    return -1;
}
