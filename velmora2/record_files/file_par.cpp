// Writing and reading parameter files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/record_image.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "platform/utility/clock.h"
#include "platform/utility/paths.h"
#include "record_files/file.h"
#include "shared/file_error_text.h"
#include "shared/file_new_vars.h"
#include "record_files/file_par_format.h"
#include "record_files/file_samples.h"
#include "record_files/matlab.h"

// Turns a row of the device tree into the byte image of a parameter file, writes that image to
// disk, and parses images of versions 0, 1 and 2 back. A write copies the present view into the
// row, fills the shared header OldVelmoraPars, builds the image and lays it over the old file. A
// read collects everything in a local ParReadResult and publishes it to ReadParTemp, SegmentsTemp
// and the other globals only when the whole image proved sound. The merge into the tree takes it
// from those globals, so each read must be merged before the next one replaces them.
OldVelmoraParsStr OldVelmoraPars = [] {
    OldVelmoraParsStr pars{};
    std::memcpy(pars.par_signature, ParSignatureV2, sizeof ParSignatureV2);
    pars.par_data_format = FormatInt16;
    return pars;
}();

GpsRmcStr OldGpsRmc{};
// The row of the last file that parsed without error. The merge still changes it, for instance the
// frame count and the settings the user keeps, before copying it into DevicesTree.
DeviceTreeStr ReadParTemp{};
// Index 0 holds the offsets and index 1 the scales. A version-0 file carries neither, and reading
// one leaves the earlier values here.
double TempCalibr[2][ParUserCalibrEntries] = {};
SegmentTempStr SegmentsTemp[MaxSegments] = {};
std::int32_t SegmentsNewN = 0;
// Set by version-2 files only; after an older file it still holds the value of an earlier read.
std::int64_t ReadParTempTimePerDiv = 0;

namespace {

// Files are never larger than this: a version-2 file with 10000 commented
// segments is under 3 MB.
constexpr std::uint64_t MaxParFileBytes = 8u << 20;
constexpr std::uint32_t Unfit32 = 0xFFFFFFFFu;

// 4294967295 is the last value kept as it is; 4294967296 and above give Unfit32. Readers that know
// the 64-bit count take that one instead.
std::uint32_t Fit32(std::uint64_t value)
{
    return value >> 32 == 0 ? static_cast<std::uint32_t>(value) : Unfit32;
}

// Version 2 has 8 bytes length, 4 start time, 8 offset, 4 flag and 1 comment mark, 25 in all;
// version 1 lacks the offset and the flag, which leaves 13. The comment text itself is not
// counted.
std::size_t SegmentRecordBytes(int version)
{
    return version >= 2 ? 25 : 13;
}

// ---- Writing -------------------------------------------------------------------

void FillHeaderFromRow(const DeviceTreeStr& r, OldVelmoraParsStr& h)
{
    const HardwareStr& type = CatalogueOf(r);
    std::memset(h.par_device_name, 0, sizeof h.par_device_name);
    // The name is cut to leave a final zero byte. It matters on reading, because ParseImage finds
    // the device type by this name and refuses the file when it is unknown.
    std::memcpy(h.par_device_name, type.short_name,
                std::min(std::strlen(type.short_name), sizeof h.par_device_name - 1));
    std::memcpy(h.par_time_text, r.start_time, sizeof h.par_time_text);
    h.par_type_index = r.type_index;
    h.par_chan_capacity = static_cast<std::uint16_t>(type.channels);
    h.par_chan_n = static_cast<std::uint16_t>(r.nch);
    h.par_frames_32 = Fit32(r.kadrs_inputed);
    h.par_frames_n = r.kadrs_inputed;
    // Widened before the multiplication: 8 channels of 1,000,000,000 frames are 8,000,000,000
    // samples, which a 32-bit product could not hold.
    const std::uint64_t samples = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.nch)) * r.kadrs_inputed;
    h.par_samples_32 = Fit32(samples);
    // The period is in microseconds: 500,000 frames of 100 us last 50 seconds.
    h.par_duration = static_cast<double>(r.kadrs_inputed) * r.kadr_period / 1'000'000.0;
    // A period of 100 us gives 10 kHz. For versions 0 and 1 the reader turns this rate back into
    // the period, so it is more than information there.
    h.par_adc_rate_khz = static_cast<float>(1000.0 / r.kadr_period);
    h.par_chan_delay_ms = static_cast<float>(r.chan_period / 1000.0);
    h.par_frame_rate_khz = static_cast<float>(1000.0 / r.kadr_period);
    h.par_data_format = type.data_format;
    // Table 0 tells which channels are on, table 1 numbers them, table 2 holds their ranges and
    // table 3 is zero. The reader here uses tables 0 and 2.
    for (int i = 0; i < 32; ++i) {
        h.par_channel_tables[0][i] = r.chan_on[i];
        h.par_channel_tables[1][i] = static_cast<std::uint8_t>(i);
        h.par_channel_tables[2][i] = r.range[i];
        h.par_channel_tables[3][i] = 0;
        h.par_calibr[0][i] = r.factory_scale[i];
        h.par_calibr[1][i] = r.factory_offset[i];
    }
}

// The size of the image depends on this count, so the test for a comment must stay the same as the
// one in WriteSegments.
std::size_t CommentedSegments()
{
    std::size_t n = 0;
    const int segments = std::min(SegmentsN.load(), MaxSegments);
    for (int k = 0; k < segments; ++k)
        if (SegmentsComment[k][0] != '\0') ++n;
    return n;
}

// Records have no fixed length, since a comment follows only the segments that have one. The
// returned offset is where the GPS block starts: with two segments, the first commented, it is
// ParSegmentsOffset + 50 + ParCommentBytes.
std::size_t WriteSegments(fields::Writer& out, int row)
{
    const int segments = std::clamp(SegmentsN.load(), 0, MaxSegments);
    out.put<std::int32_t>(ParSegmentCountOffset, segments);
    std::size_t at = ParSegmentsOffset;
    for (int k = 0; k < segments; ++k) {
        const SegmentStr* s = SegmentsNew[k][row].get();
        const SegmentStr none{};
        // A segment this row has no entry for is written as zeros, so that the number of records
        // still agrees with the count stored above.
        if (s == nullptr) s = &none;
        out.put<std::uint64_t>(at, static_cast<std::uint64_t>(s->seg_length));
        out.put<std::int32_t>(at + 8, s->seg_start_time);
        out.put<double>(at + 12, s->seg_offset);
        out.put<std::int32_t>(at + 20, s->seg_flag);
        const bool commented = SegmentsComment[k][0] != '\0';
        // This byte tells the reader whether ParCommentBytes of text come before the next record;
        // a wrong value would shift everything after it.
        out.put<std::uint8_t>(at + 24, commented ? 1 : 0);
        at += 25;
        if (commented) {
            out.put_chars(at, SegmentsComment[k]);
            at += ParCommentBytes;
        }
    }
    return at;
}

void ShowMessage(const char* title, const std::string& text)
{
    if (RecordFileCalls.message) RecordFileCalls.message(title, text);
}

// ---- Reading -------------------------------------------------------------------

std::string FieldText(const char* field, std::size_t width)
{
    // A field may fill its whole width without a final zero, so the length is bounded by the
    // width.
    return std::string(field, strnlen(field, width));
}

int VersionOfSignature(const char (&signature)[20])
{
    const std::string text = FieldText(signature, sizeof signature);
    if (text == ParSignatureV0) return 0;
    if (text == ParSignatureV1) return 1;
    if (text == ParSignatureV2) return 2;
    return -1;
}

// Uses the installed converter when there is one, and otherwise reads the text as day-month-year
// and hour:minute:second. A text that does not give all six numbers yields 0 rather than refusing
// the file.
double StartTimeSeconds(const char (&text)[26])
{
    const std::string s = FieldText(text, sizeof text);
    if (DeviceTreeVarsCalls.convert_time_string_to_seconds)
        return DeviceTreeVarsCalls.convert_time_string_to_seconds(s.c_str());
    util::LocalDateTime t{};
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &t.day, &t.month, &t.year, &t.hour, &t.minute, &t.second) != 6)
        return 0.0;
    return static_cast<double>(util::LocalDateTimeToSeconds(t).value_or(0));
}

bool UsablePeriod(double period_us)
{
    return IsFramePeriodInRange(period_us);
}

// The record's length in native units (100 ns) must fit a signed 64-bit
// time with room to add spans to it.
constexpr double MaxRecordNative = 4.0e18;

bool LengthFitsTime(std::uint64_t frames, double period_us)
{
    // Computed in double, where a damaged frame count cannot wrap round to a small length. A
    // period of 100 us is 1000 native units, so the limit there is 4e15 frames.
    return static_cast<double>(frames) * period_us * 10.0 <= MaxRecordNative;
}

// A frame rate stored beside the period: none, or one the period allows.
bool UsableRate(float rate_khz)
{
    return rate_khz == 0.0f || (std::isfinite(rate_khz) && rate_khz > 0.0f && UsablePeriod(1000.0 / rate_khz));
}

// Counts and indexes that later code uses to address tables and data.
bool RowIsConsistent(const DeviceTreeStr& r)
{
    if (!IsValidTypeIndex(r.type_index)) return false;
    // Checked before the loop over kadr_chan below, which runs up to nch.
    if (r.nch < 1 || r.nch > MaxDeviceChannels) return false;
    if (r.data_format < 0 || r.data_format >= SampleFormatCount) return false;
    if (!UsablePeriod(r.kadr_period) || !UsableRate(r.kadr_rate)) return false;
    if (!LengthFitsTime(r.kadrs_inputed, r.kadr_period)) return false;
    for (int c = 0; c < MaxDeviceChannels; ++c) {
        if (r.range[c] >= MaxRanges) return false;
        // The upper bound is a valid value here, unlike that of the range above.
        if (r.chan_window[c] < 0 || r.chan_window[c] > MaxGraphWindows) return false;
    }
    for (int k = 0; k < r.nch; ++k)
        if (r.kadr_chan[k] < 0 || r.kadr_chan[k] >= MaxDeviceChannels) return false;
    return true;
}

// What one file gave, kept apart from the globals so that a file refused halfway changes none of
// them. The two flags tell which parts the file's version carries.
struct ParReadResult {
    DeviceTreeStr row{};
    OldVelmoraParsStr header{};
    double calibr[2][ParUserCalibrEntries] = {};
    std::vector<SegmentTempStr> segments;
    std::int64_t time_per_div = 0;
    bool has_calibr = false;
    bool has_time_per_div = false;
};

// Leaves `at` just behind the last record, where the GPS block begins. Running past the end of the
// image is not reported here: the caller has to ask in.ok() before it uses the segments or `at`.
std::int32_t ReadSegments(fields::Reader& in, int version, ParReadResult& out, std::size_t& at)
{
    std::int32_t count = in.get<std::int32_t>(ParSegmentCountOffset);
    // A count outside the table is taken as no segments, so what is kept always fits SegmentsTemp.
    if (count < 0 || count > MaxSegments) count = 0;
    at = ParSegmentsOffset;
    out.segments.clear();
    // The test of the reader ends the loop early in a cut file, instead of adding empty segments
    // up to the stated count.
    for (std::int32_t k = 0; k < count && in.ok(); ++k) {
        SegmentTempStr s{};
        s.segment.seg_length = static_cast<std::int64_t>(in.get<std::uint64_t>(at));
        s.segment.seg_start_time = in.get<std::int32_t>(at + 8);
        // The comment mark follows the start time in version 1, at byte 12, and the flag in
        // version 2, at byte 24.
        std::size_t flag_at = at + 12;
        if (version >= 2) {
            s.segment.seg_offset = in.get<double>(at + 12);
            s.segment.seg_flag = in.get<std::int32_t>(at + 20);
            flag_at = at + 24;
        }
        at += SegmentRecordBytes(version);
        if (in.get<std::uint8_t>(flag_at) != 0) {
            in.get_chars(at, s.comment);
            // The stored text may fill the whole field; later code compares and copies it as a
            // terminated string.
            s.comment[sizeof s.comment - 1] = '\0';
            at += ParCommentBytes;
        }
        out.segments.push_back(s);
    }
    return count;
}

// Segment lengths are frame counts: none negative, and together no more
// than a time can hold (a parameter file written during a run may state a
// last segment a little ahead of the frames on disk, so the sum is not held
// to the frame count).
bool SegmentsAreSound(const std::vector<SegmentTempStr>& segments)
{
    constexpr std::int64_t MaxFrames = std::int64_t{1} << 62;
    std::int64_t sum = 0;
    for (const SegmentTempStr& s : segments) {
        const std::int64_t length = s.segment.seg_length;
        // Compared with what is left instead of adding first, as the sum of two large lengths
        // could overflow. With 2^61 frames summed, a further length of 2^62 exceeds the 2^61 left
        // and is refused.
        if (length < 0 || length > MaxFrames - sum) return false;
        sum += length;
    }
    return true;
}

// Parses a whole file image into `out`; "" or the message to show.
const char* ParseImage(const std::vector<std::byte>& image, ParReadResult& out)
{
    fields::Reader in(image);
    OldVelmoraParsStr& h = out.header;
    h = OldVelmoraPars; // fields a version does not carry keep their values
    in.get_chars(0, h.par_read_signature);
    if (!in.ok()) return Msg(FileDamagedString);
    const int version = VersionOfSignature(h.par_read_signature);
    if (version < 0) return Msg(Filenew2String);

    DeviceTreeStr& r = out.row;
    // Matters for versions 0 and 1 only, as a version-2 file replaces the whole row further down.
    for (auto& colour : r.view_settings.window.grid_colors) colour = 0xC0C0C0;
    r.par_version = static_cast<std::uint8_t>(version);
    parfile::VisitHeader(h, ImageLoad{in});
    if (!in.ok()) return Msg(FileDamagedString);
    // The second test refuses a negative or zero rate, and a NaN too, because it is written as a
    // negated comparison.
    if (!UsablePeriod(1000.0 / h.par_adc_rate_khz) || !(h.par_adc_rate_khz > 0.0f)) return Msg(FileDamagedString);
    if (h.par_chan_n < 1 || h.par_chan_n > MaxDeviceChannels) return Msg(FileDamagedString);

    r.nch = h.par_chan_n;
    // The only count a version-0 file has; for version 1 the 64-bit count replaces it below when
    // it is not zero.
    r.kadrs_inputed = h.par_frames_32;
    r.kadr_period = 1000.0 / h.par_adc_rate_khz;
    r.start_seconds = StartTimeSeconds(h.par_time_text);
    for (int i = 0; i < 32; ++i) {
        r.chan_on[i] = h.par_channel_tables[0][i];
        r.range[i] = h.par_channel_tables[2][i];
    }
    // The type index in the header is not consulted. The lookup comes before the versions part, so
    // a version-2 file also needs a device name the catalogue knows.
    const int type = FindCatalogueRowByShortName(FieldText(h.par_device_name, sizeof h.par_device_name).c_str());
    if (type < 0) return Msg(Filenew3String);
    r.type_index = type;

    if (version == 0) {
        for (int i = 0; i < 32; ++i) {
            // The header began as a copy of the last one, so without this the coefficients of
            // another file would remain in it.
            h.par_calibr[0][i] = 1.0;
            h.par_calibr[1][i] = 0.0;
        }
        // An old file carries neither the 64-bit frame count nor the sample
        // type: the header keeps what the last file gave. It carries no
        // marks either: the record is one segment.
        SegmentTempStr whole{};
        whole.segment.seg_length = static_cast<std::int64_t>(r.kadrs_inputed);
        out.segments.assign(1, whole);
    } else {
        parfile::VisitHeaderV1(h, ImageLoad{in});
        if (h.par_frames_n != 0) r.kadrs_inputed = h.par_frames_n;
        r.data_format = h.par_data_format;
        for (int i = 0; i < 32; ++i) {
            r.factory_scale[i] = h.par_calibr[0][i];
            r.factory_offset[i] = h.par_calibr[1][i];
        }
        ImageLoad{in}(parfile::UserOffsetsOffset, out.calibr[0]);
        ImageLoad{in}(parfile::UserScalesOffset, out.calibr[1]);
        // The row takes the first 128 entries; the full tables reach TempCalibr through
        // out.calibr.
        for (int i = 0; i < 128; ++i) {
            r.calibr_scale[i] = out.calibr[1][i];
            r.calibr_offset[i] = out.calibr[0][i];
        }
        out.has_calibr = true;
        std::size_t at = 0;
        ReadSegments(in, version, out, at);
        // Must come before `at` is used, since in a cut file it does not point to a GPS block.
        if (!in.ok()) return Msg(FileDamagedString);
        if (version == 1) {
            // Like a version-0 file, a version-1 file without marks is one segment over the whole
            // record.
            if (out.segments.empty()) {
                SegmentTempStr whole{};
                whole.segment.seg_length = static_cast<std::int64_t>(r.kadrs_inputed);
                out.segments.push_back(whole);
            }
            parfile::VisitGps(at, r.gps_start, ImageLoad{in});
        } else {
            // Kept aside because the device block has a GPS start of its own, which goes first;
            // this one is used when the block's count is zero.
            GpsRmcStr header_gps{};
            parfile::VisitGps(at, header_gps, ImageLoad{in});
            out.time_per_div = in.get<std::int64_t>(at + ParGpsBytes);
            out.has_time_per_div = true;
            // The 8 bytes are the time per division read just above.
            const std::size_t block = at + ParGpsBytes + 8;
            // A subspan may not start beyond the end of the image. The clamped start gives an
            // empty span for a cut file, and the check of device.ok() below then refuses it.
            // Offsets in this reader count from the start of the block.
            fields::Reader device(std::span<const std::byte>(image).subspan(std::min(block, image.size())));
            DeviceTreeStr stored{};
            parfile::VisitDeviceBlock(stored, ImageLoad{device});
            if (!device.ok()) return Msg(FileDamagedString);
            // Drops all that was taken from the header into the row, including the version, which
            // is therefore set again on the next line. The merge chooses its method by that
            // version.
            r = stored;
            r.par_version = 2;
            if (r.gps_start.rmc_count == 0 && header_gps.rmc_count != 0) r.gps_start = header_gps;
        }
        if (!in.ok()) return Msg(FileDamagedString);
    }
    // Done before the check below, so that the row is judged with the format it will keep.
    if (r.data_format == FormatLegacyInt16) r.data_format = FormatInt16;
    if (!RowIsConsistent(r) || !SegmentsAreSound(out.segments)) return Msg(FileDamagedString);
    return "";
}

// The extension is left off because the opening code adds ".dat" itself: "data/run1.par" gives
// "data/run1".
std::string DatNameOf(const std::string& path)
{
    return util::ReplaceExtension(path, "").string();
}

std::string FillPath(const char* pattern, const std::string& path)
{
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

} // namespace

// Must agree with what WriteSegments and MakeParFileImage put out. Three version-2 segments, one
// of them commented, take 75 + ParCommentBytes between the segment start and the GPS block; the 8
// is the time per division.
std::size_t ParFileSize(int version, std::size_t segments, std::size_t comments)
{
    switch (version) {
    case 0: return ParHeaderV0Bytes;
    case 1: return ParSegmentsOffset + 13 * segments + ParCommentBytes * comments + ParGpsBytes;
    default: return ParSegmentsOffset + 25 * segments + ParCommentBytes * comments + ParGpsBytes + 8 + ParDeviceBlockBytes;
    }
}

// The counterpart of TakeWindowsFromRecord in file_open.cpp. A view setting added to one belongs
// in the other, and the comparison of a record's windows with the present ones rests on this as
// well.
DeviceViewStr PresentView()
{
    DeviceViewStr v{};
    v.window = WindowSetting;
    v.zoom_type = ZoomType;
    v.last_x_axis = WindowLastXAxe;
    v.window_name_right = WindowNameRight;
    v.pre_look_size_mb = PreLookSizeMb;
    v.axis_y_left = AxeYLeft;
    v.show_time_ms = ShowTimeMs;
    v.not_equal_windows = NotEqualWindows;
    std::copy(std::begin(NotEqualK), std::end(NotEqualK), v.not_equal_k);
    return v;
}

// Row -1 means every row. A row outside the tree changes nothing.
void CopyGraphSettingToDevicesTree(int row)
{
    const int first = row == -1 ? 0 : row;
    const int last = row == -1 ? DevicesN - 1 : row;
    if (DevicesN == 0 || first < 0 || last >= DevicesN) return;
    const DeviceViewStr view = PresentView();
    for (int r = first; r <= last; ++r) DevicesTree[r].view_settings = view;
}

// The caller must have checked the row. Filling the header overwrites OldVelmoraPars, so what the
// last read file left in the fields filled there is gone afterwards.
std::vector<std::byte> MakeParFileImage(int row)
{
    // A run keeps its parameter files current while the acquisition thread
    // is still counting the row's samples.
    const DeviceTreeStr r = SnapshotOfRow(DevicesTree[row]);
    FillHeaderFromRow(r, OldVelmoraPars);
    // The same limits as in WriteSegments, so that the image is exactly as long as what is written
    // into it.
    const int segments = std::clamp(SegmentsN.load(), 0, MaxSegments);
    std::vector<std::byte> image(ParFileSize(2, static_cast<std::size_t>(segments), CommentedSegments()));
    fields::Writer out(image);
    // ParseImage puts a file's signature into par_read_signature, a different field, so having
    // opened an older file does not by itself change the signature written here.
    out.put_chars(0, OldVelmoraPars.par_signature);
    parfile::VisitHeader(std::as_const(OldVelmoraPars), ImageStore{out});
    parfile::VisitHeaderV1(std::as_const(OldVelmoraPars), ImageStore{out});
    ImageStore{out}(parfile::UserOffsetsOffset, r.chan_offset); // the other 992 entries stay zero
    ImageStore{out}(parfile::UserScalesOffset, r.chan_scale);
    const std::size_t gps_at = WriteSegments(out, row);
    parfile::VisitGps(gps_at, std::as_const(OldGpsRmc), ImageStore{out});
    out.put<std::int64_t>(gps_at + ParGpsBytes, GraphSetting.time_per_div);
    const std::size_t block = gps_at + ParGpsBytes + 8;
    // A second writer over the rest of the image lets the device block use offsets from its own
    // start, wherever the comments before it have moved it.
    fields::Writer device(std::span<std::byte>(image).subspan(block));
    parfile::VisitDeviceBlock(r, ImageStore{device});
    return image;
}

namespace {

// A parameter file that exists is written over, never emptied first: a
// recording killed meanwhile leaves the file as it was or as it becomes,
// and a full disk needs no room for a second copy.
int OpenToWriteOver(const char* path, os::OwnedFile& file)
{
    if (os::OpenForUpdate(path, file.Ref()) == 0) return 0;
    return os::CreateAlways(path, file.Ref());
}

// The part of a longer image beyond the file's present end is written
// first: on a full disk that fails before a byte of the file has changed,
// and the file keeps the whole image it had rather than the head of the
// new one over the tail of the old. 0 or the errno value.
int GrowToImage(os::OwnedFile& file, std::span<const std::byte> image)
{
    std::uint64_t size = 0;
    if (const int rc = os::SizeOf(file.Get(), size); rc != 0) return rc;
    if (size >= image.size()) return 0;
    // With 3000 bytes on disk and an image of 3500, bytes 3000 to 3499 go out first. For a file
    // just created this is the whole image.
    const os::IoResult written = os::WriteAt(file.Get(), image.subspan(static_cast<std::size_t>(size)), size);
    if (written.Ok()) return 0;
    // Cuts off whatever part of the tail did get written, which returns the file to its former
    // length and contents.
    os::Truncate(file.Get(), size);
    return written.error;
}

// The image over the file's contents; what an older, longer image held
// beyond it is cut. 0 or the errno value.
int WriteOver(os::OwnedFile& file, std::span<const std::byte> image)
{
    if (const int rc = GrowToImage(file, image); rc != 0) return rc;
    if (const int rc = os::Seek(file.Get(), 0); rc != 0) return rc;
    const os::IoResult written = os::Write(file.Get(), image);
    if (!written.Ok()) return written.error;
    // Cut after the image is written and not before, so the old contents are not given up early.
    if (const int rc = os::Truncate(file.Get(), image.size()); rc != 0) return rc;
    // The result of the close is the result of the write, as an error may show itself only there.
    return os::CloseFile(file.Ref());
}

} // namespace

namespace {

// The file and then the MATLAB script when that option is on; 0 or the
// errno value of the parameter file, without a message.
int WriteParFileAndScript(const char* path, int row)
{
    if (path == nullptr || row < 0 || row >= DevicesN) return EINVAL;
    // Has to come before the image is made, which takes the view from the row.
    CopyGraphSettingToDevicesTree(row);

    os::OwnedFile file;
    int error = OpenToWriteOver(path, file);
    if (error == 0) error = WriteOver(file, MakeParFileImage(row));
    if (error != 0) return error;

    // Reached only when the parameter file was written. The outcome of the script does not change
    // the result.
    if (MatLabSetting.auto_script != 0) {
        std::filesystem::path script = path;
        // With use_data_dir set the script goes beside the parameter file, otherwise into the set
        // directory under the same name: "run1.par" becomes "run1.m".
        if (MatLabSetting.use_data_dir == 0) {
            const std::string dir = FieldText(MatLabSetting.dir, sizeof MatLabSetting.dir);
            script = util::MakePathname(dir, util::SplitPath(path).file_name);
        }
        CreateMatLabScript(row, 0, util::ReplaceExtension(script, ".m").string().c_str());
    }
    return 0;
}

} // namespace

int WriteParFile(const char* path, int row)
{
    const int error = WriteParFileAndScript(path, row);
    if (error == 0) return 0;
    // A null path or a row outside the tree returns EINVAL without a message.
    if (path != nullptr && row >= 0 && row < DevicesN)
        ShowMessage(Msg(Adc7String), FillPath(Msg(FileWriteString), path) + ". " + FileErrorCause(error));
    return error;
}

// A longer name is cut to leave the final zero. `base` must not point into the row's own name,
// which is cleared before the copy.
void SetDatFileName(DeviceTreeStr& row, std::string_view base)
{
    std::memset(row.dat_file_name, 0, sizeof row.dat_file_name);
    std::memcpy(row.dat_file_name, base.data(), std::min(base.size(), sizeof row.dat_file_name - 1));
}

int WriteCopyParFile(const std::string& base, int row)
{
    if (row < 0 || row >= DevicesN) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    char shown[sizeof d.dat_file_name];
    std::memcpy(shown, d.dat_file_name, sizeof shown);
    // The image is made from the tree, so the row carries the copy's data file name while the file
    // is written.
    SetDatFileName(d, base);
    const int rc = WriteParFile((base + ".par").c_str(), row);
    // Put back whether or not the write succeeded, as the row still belongs to its own data file.
    std::memcpy(d.dat_file_name, shown, sizeof shown);
    return rc;
}

int WriteRunParFile(const char* path, int row)
{
    const int error = WriteParFileAndScript(path, row);
    if (error == 0 || path == nullptr) return error;
    // The run's data filled the disk: told as the run tells a full disk,
    // with the file that could not take the end of the run.
    if (DiskFull(error))
        ShowMessage(Msg(Adc5String), std::string(Msg(Adc6String)) + "\n" + path);
    else
        ShowMessage(Msg(Adc7String), FillPath(Msg(FileWriteString), path) + ". " + FileErrorCause(error));
    return error;
}

// Shows no message and writes no script; the caller gets the errno value and has to tell the user.
int RewriteParFileInPlace(const char* path, int row)
{
    if (path == nullptr || row < 0 || row >= DevicesN) return EINVAL;
    CopyGraphSettingToDevicesTree(row);
    return RewriteParImageInPlace(path, MakeParFileImage(row));
}

int RewriteParImageInPlace(const char* path, std::span<const std::byte> image)
{
    if (path == nullptr) return EINVAL;
    os::OwnedFile file;
    if (const int rc = OpenToWriteOver(path, file); rc != 0) return rc;
    return WriteOver(file, image);
}

// Returns "" or a message, which may hold a "%s" for the path. No global changes before the error
// check; the path serves only to name the data file.
const char* ParseParFileImage(const std::vector<std::byte>& image, const std::string& path)
{
    ParReadResult result;
    const char* error = ParseImage(image, result);
    if (*error != '\0') return error;

    ReadParTemp = result.row;
    SetDatFileName(ReadParTemp, DatNameOf(path));
    OldVelmoraPars = result.header;
    if (result.has_calibr) std::memcpy(TempCalibr, result.calibr, sizeof TempCalibr);
    if (result.has_time_per_div) ReadParTempTimePerDiv = result.time_per_div;
    SegmentsNewN = static_cast<std::int32_t>(result.segments.size());
    // Fits because ReadSegments keeps no more than MaxSegments. Entries from SegmentsNewN on still
    // hold older data and must not be read.
    std::copy(result.segments.begin(), result.segments.end(), SegmentsTemp);
    return "";
}

// Returns 0 or 1 and has shown the message itself in the failing cases, except for a null path.
int OpenAndReadParFile(const char* path)
{
    if (path == nullptr) return 1;
    os::OwnedFile file;
    std::uint64_t size = 0;
    int open_error = os::OpenForRead(path, file.Ref());
    if (open_error == 0) open_error = os::SizeOf(file.Get(), size);
    if (open_error != 0) {
        ShowMessage(Msg(Adc7String), FileOpenErrorText(path, open_error));
        return 1;
    }
    // The size on disk is capped at 8 MiB, so a huge file cannot claim memory; only its beginning
    // is read.
    std::vector<std::byte> image(static_cast<std::size_t>(std::min(size, MaxParFileBytes)));
    const os::IoResult read = os::Read(file.Get(), image);
    if (!read.Ok()) {
        ShowMessage(Msg(Adc7String), FillPath(Msg(Filenew1String), path));
        return 1;
    }
    // Cut to the bytes really read, so that a short read is judged as a short file and not as one
    // ending in zeros.
    image.resize(static_cast<std::size_t>(read.bytes));
    const char* error = ParseParFileImage(image, path);
    if (*error != '\0') {
        ShowMessage(Msg(Adc7String), FillPath(error, path));
        return 1;
    }
    return 0;
}
