// Sample values and calibration coefficients.
#include "record_files/calibr.h"

#include <array>
#include <span>

#include "shared/hardware.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"

namespace {

// Factory correction of the boards that carry it: per range, or for the
// four-channel U72 per range and channel.
void FactoryCorrection(const DeviceTreeStr& d, std::int32_t type_code, int channel, int range, double& fz,
                       double& fs)
{
    // Offset 0 and scale 1 leave a sample unchanged; they stand for every type without a table
    // below.
    fz = 0.0;
    fs = 1.0;
    int index = -1;
    if (type_code == TypeCodeU71 || type_code == TypeCodeP21 || type_code == TypeCodeU71M) index = range;
    // Four channels lie together for each range: range 2, channel 3 gives entry 11. The types
    // above share one entry per range among their channels.
    if (type_code == TypeCodeU72) index = range * 4 + channel;
    if (index < 0 || index >= 128) return;
    fz = d.factory_offset[index];
    fs = d.factory_scale[index];
}

// Factory correction an older record's header carries (scales, then zero
// offsets): per range, or per range and channel for the four-channel boards.
void HeaderFactoryCorrection(std::int32_t type_code, int channel, int range, double& fz, double& fs)
{
    fz = 0.0;
    fs = 1.0;
    int index = -1;
    if (type_code == TypeCodeU71 || type_code == TypeCodeP21 || type_code == TypeCodeU71M) index = range;
    // U72B is indexed like U72 here, while FactoryCorrection has no case for it and leaves its
    // values neutral.
    if (type_code == TypeCodeU72 || type_code == TypeCodeU72B) index = range * 4 + channel;
    // The header has room for 32 entries, so range 7 with channel 3 (entry 31) is the last that
    // fits.
    if (index < 0 || index >= static_cast<int>(std::size(OldVelmoraPars.par_calibr[0]))) return;
    fs = OldVelmoraPars.par_calibr[0][index];
    fz = OldVelmoraPars.par_calibr[1][index];
}

// Width of the header's channel tables. It bounds the range lookup in GetU and the frame buffer in
// GetKadr.
constexpr int OldRecordChannels = 32;

} // namespace

bool DeliversVolts(int row)
{
    if (!IsRow(row)) return false;
    const HardwareStr& type = CatalogueOf(DevicesTree[row]);
    return type.kind == KindCrateModule || type.kind == KindPciExpressBoard || type.kind == KindPlugin ||
           type.type_code == TypeCodeRx910;
}

int GetCalibr(int /*ignored*/, int mode, int channel, int range, double* offset, double* scale, double* zero, int row)
{
    double o = 0.0, s = 1.0, z = 0.0;
    // A bad row or channel is no error: the neutral 0, 1, 0 goes out and the caller gets raw codes
    // back.
    const bool valid = IsRow(row) && channel >= 0 && channel < MaxDeviceChannels;
    if (mode != ChanFormatCodes && valid) {
        const DeviceTreeStr& d = DevicesTree[row];
        const HardwareStr& type = CatalogueOf(d);
        const bool user_calibration = mode != ChanFormatVolts;
        if (DeliversVolts(row)) {
            // These samples need neither a divisor nor a factory correction, so in volts mode the
            // coefficients stay neutral.
            if (user_calibration) {
                s = d.chan_scale[channel];
                o = d.chan_offset[channel];
            }
        } else {
            // A range outside the table falls back to range 0 rather than reading past the gains.
            const int r = range >= 0 && range < MaxRanges ? range : 0;
            // Code at full scale after the gain: 10 volts, code 2000 and gain 2 give 10 / 4000 =
            // 0.0025 volts per code.
            const double denominator = type.max_code * type.gain[r];
            // A range without a divisor has no code scale: codes stay codes.
            if (denominator != 0.0) s = type.range_volts / denominator;
            double fz = 0.0, fs = 1.0;
            if (ChannelSetting.use_calibration) FactoryCorrection(d, type.type_code, channel, r, fz, fs);
            // The zero is added before scaling, so it is in codes; the user offset is added
            // afterwards and is in the unit of the result.
            z = fz;
            s *= fs;
            if (user_calibration) {
                s *= d.chan_scale[channel];
                o = d.chan_offset[channel];
            }
        }
    }
    if (offset) *offset = o;
    if (scale) *scale = s;
    if (zero) *zero = z;
    return 0;
}

double GetAdcUMode(int channel, int row, std::uint64_t frame, int mode)
{
    if (!IsRow(row) || channel < 0 || channel >= MaxDeviceChannels) return 0.0;
    const DeviceTreeStr& d = DevicesTree[row];
    double raw = 0.0;
    int n = 0;
    // A failed read returns 0.0, which the caller cannot tell from a sample that is really zero.
    if (GetAdcDoubleDataFromFile(d.chan_kadr_offset[channel], 1, static_cast<std::int64_t>(frame), &raw, &n, row) != 0)
        return 0.0;
    double offset, scale, zero;
    GetCalibr(0, mode, channel, d.range[channel], &offset, &scale, &zero, row);
    // With raw 400, zero 2, scale 0.0025 and offset 0.1 the result is 402 * 0.0025 + 0.1 = 1.105.
    return (raw + zero) * scale + offset;
}

double GetAdcU(int channel, int row, std::uint64_t frame)
{
    // Checked here as well as in GetAdcUMode, because chan_format is indexed before that call is
    // made.
    if (!IsRow(row) || channel < 0 || channel >= MaxDeviceChannels) return 0.0;
    return GetAdcUMode(channel, row, frame, DevicesTree[row].chan_format[channel]);
}

// ---- Records of the older single-file kind -----------------------------------------

int GetCalibrK(int source, int mode, int channel, int range, double* offset, double* scale, double* zero)
{
    double o = 0.0, s = 1.0, z = 0.0;
    // The single-board table follows the catalogue row by row; a board's
    // full scale, divisors and code at full scale are its catalogue entry's.
    const std::int32_t t = source == 0 ? OldVelmoraPars.par_type_index : AdcSetting.board_type;
    if (mode != ChanFormatCodes && IsValidTypeIndex(t)) {
        const HardwareStr& board = Hardware[static_cast<std::size_t>(t)];
        // Boards of these two kinds keep the neutral coefficients in every mode, user calibration
        // included.
        if (board.kind != KindCrateModule && board.kind != KindPciExpressBoard) {
            const int r = range >= 0 && range < MaxRanges ? range : 0;
            const double denominator = board.max_code * board.gain[r];
            if (denominator != 0.0) s = board.range_volts / denominator;
            double fz = 0.0, fs = 1.0;
            if (ChannelSetting.use_calibration && source == 0) HeaderFactoryCorrection(board.type_code, channel, r, fz, fs);
            z = fz;
            s *= fs;
            // A channel beyond the legacy table still gets the scale of its range, only without
            // user calibration.
            if (mode != ChanFormatVolts && channel >= 0 && channel < LegacyChannels) {
                s *= ChannelSetting.chan_calibr_scale[channel];
                o = ChannelSetting.chan_calibr_offset[channel];
            }
        }
    }
    if (offset) *offset = o;
    if (scale) *scale = s;
    if (zero) *zero = z;
    return 0;
}

double GetU(const void* sample, int mode, int channel)
{
    if (sample == nullptr) return 0.0;
    const double raw = GetDoubleValue(sample, 0);
    // Table 2 of the header holds the ranges; a channel outside it is converted with range 0.
    const int range = channel >= 0 && channel < OldRecordChannels ? OldVelmoraPars.par_channel_tables[2][channel] : 0;
    double offset, scale, zero;
    GetCalibrK(0, mode, channel, range, &offset, &scale, &zero);
    return (raw + zero) * scale + offset;
}

int GetKadr(std::uint64_t frame, double* values)
{
    if (DataOn.load() == 0 || values == nullptr) return 0;
    const int capacity = OldVelmoraPars.par_chan_capacity;
    const int n = OldVelmoraPars.par_chan_n;
    // Both counts are checked: the capacity bounds the walk through the header tables, the channel
    // count bounds the bytes put into the buffer.
    if (capacity > OldRecordChannels || n > OldRecordChannels || n <= 0) return 0;
    const std::uint64_t sample_bytes = static_cast<std::uint64_t>(SampleSizeOf(DataType));
    const std::uint64_t frame_bytes = sample_bytes * static_cast<std::uint64_t>(n);
    // The product can wrap round. With 8-byte frames, frame 2^61 gives offset 0, and dividing back
    // gives 0 instead of the frame number, which exposes it.
    const std::uint64_t at = frame * frame_bytes;
    if (frame_bytes != 0 && at / frame_bytes != frame) return 0; // beyond any file

    std::array<std::byte, OldRecordChannels * 8> buffer{};
    const std::span<std::byte> bytes(buffer.data(), frame_bytes);
    // With DiskOn 0 the record lies in memory at BigFilePtr; otherwise it is read from GlobalFile.
    // Both use the same byte offset.
    if (DiskOn.load() == 0) {
        if (!BigFilePtr || at + frame_bytes > BigFileBytes) return 0;
        std::copy_n(BigFilePtr.get() + at, frame_bytes, buffer.data());
    } else {
        if (GlobalFile < 0) return 0;
        const os::IoResult read = os::ReadAt(GlobalFile, bytes, at);
        // A frame cut short by the end of the file counts as no frame, so no partly filled values
        // are returned.
        if (!read.Ok() || read.bytes != frame_bytes) return 0;
    }

    int k = 0;
    // Samples are packed without gaps for absent channels: if only channels 0 and 5 are present,
    // sample 1 belongs to channel 5 and takes that channel's range and mode. Hence k steps through
    // the samples and ch through the channels.
    for (int ch = 0; ch < capacity && k < n; ++ch) {
        if (!OldVelmoraPars.par_channel_tables[0][ch]) continue;
        values[k] = GetU(buffer.data() + static_cast<std::size_t>(k) * sample_bytes, ChannelSetting.chan_format[ch], ch);
        ++k;
    }
    return k;
}

std::uint32_t GetDoubleKadrArray(std::int64_t first_frame, std::uint32_t count, double* out, int /*not_read*/,
                                 int row)
{
    if (!IsRow(row)) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.data_present) return 0;
    const int n = std::clamp(d.nch, 0, MaxDeviceChannels);
    const int format = d.data_format;
    // DataType is shared and keeps this format after the return; the loop below passes the format
    // explicitly instead.
    DataType = static_cast<std::uint8_t>(format);

    double offset[MaxDeviceChannels], scale[MaxDeviceChannels], zero[MaxDeviceChannels];
    // Coefficients are worked out once per position in the frame, not per sample. kadr_chan gives
    // the channel at that position, whose mode and range apply.
    for (int p = 0; p < n; ++p) {
        const int c = std::clamp(d.kadr_chan[p], 0, MaxDeviceChannels - 1);
        GetCalibr(1, d.chan_format[c], c, d.range[c], &offset[p], &scale[p], &zero[p], row);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        for (int p = 0; p < n; ++p) {
            std::byte sample[8] = {};
            GetOneAdcPoint(first_frame + k, p, 1, sample, row);
            const double value = GetDoubleValueType(sample, 0, format);
            // Values lie frame by frame, so `out` needs room for count * n doubles: with 3
            // channels, frame 2, position 1 goes to out[7].
            out[static_cast<std::size_t>(k) * n + p] = (value + zero[p]) * scale[p] + offset[p];
        }
    }
    return count;
}
