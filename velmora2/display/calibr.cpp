// Sample values and calibration coefficients.
#include "display/calibr.h"

#include "core/hardware.h"
#include "core/var.h"
#include "record_files/file_samples.h"

namespace {

// Turns raw samples into display values through one linear conversion. GetAdcU takes the channel's
// stored mode and passes it to GetAdcUMode, which reads one raw value from the record and applies
// the coefficients from GetCalibr. GetCalibr starts from a neutral set and, by mode and device
// type, adds the step from codes to volts, the factory correction and the user's calibration. A
// bad row or channel ends in neutral coefficients or 0.0 and does not index the device tables.
bool IsRow(int row)
{
    return row >= 0 && row < MaxDevices;
}

// Factory correction of the boards that carry it: per range, or for the
// four-channel U72 per range and channel.
void FactoryCorrection(const DeviceTreeStr& d, std::int32_t type_code, int channel, int range, double& fz,
                       double& fs)
{
    fz = 0.0;
    fs = 1.0;
    int index = -1;
    if (type_code == 2 || type_code == 7 || type_code == 22) index = range;
    // Four channels lie together within each range: range 2, channel 3 gives entry 2 * 4 + 3 = 11.
    if (type_code == 8) index = range * 4 + channel;
    if (index < 0 || index >= 128) return;
    fz = d.factory_offset[index];
    fs = d.factory_scale[index];
}

} // namespace

bool DeliversVolts(int row)
{
    if (!IsRow(row)) return false;
    const HardwareStr& type = CatalogueOf(DevicesTree[row]);
    return type.kind == KindCrateModule || type.kind == KindPciExpressBoard || type.kind == KindPlugin ||
           type.type_code == 38;
}

int GetCalibr(int /*ignored*/, int mode, int channel, int range, double* offset, double* scale, double* zero, int row)
{
    // Code mode and invalid channels keep this neutral set, which returns the raw value unchanged.
    double o = 0.0, s = 1.0, z = 0.0;
    const bool valid = IsRow(row) && channel >= 0 && channel < MaxDeviceChannels;
    if (mode != ChanFormatCodes && valid) {
        const DeviceTreeStr& d = DevicesTree[row];
        const HardwareStr& type = CatalogueOf(d);
        const bool user_calibration = mode != ChanFormatVolts;
        if (DeliversVolts(row)) {
            if (user_calibration) {
                s = d.chan_scale[channel];
                o = d.chan_offset[channel];
            }
        } else {
            const int r = range >= 0 && range < MaxRanges ? range : 0;
            // Volts per code: 10 V over 8000 codes at gain 1 gives 0.00125.
            const double denominator = type.max_code * type.gain[r];
            // A range without a divisor has no code scale: codes stay codes.
            if (denominator != 0.0) s = type.range_volts / denominator;
            double fz = 0.0, fs = 1.0;
            if (ChannelSetting.use_calibration) FactoryCorrection(d, type.type_code, channel, r, fz, fs);
            // The factory shift is added before scaling, so it counts in codes; the user offset is
            // added last, in physical units.
            z = fz;
            s *= fs;
            if (user_calibration) {
                s *= d.chan_scale[channel];
                o = d.chan_offset[channel];
            }
        }
    }
    // A caller may pass null for a coefficient it does not need.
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
    if (GetAdcDoubleDataFromFile(d.chan_kadr_offset[channel], 1, static_cast<std::int64_t>(frame), &raw, &n, row) != 0)
        return 0.0;
    double offset, scale, zero;
    GetCalibr(0, mode, channel, d.range[channel], &offset, &scale, &zero, row);
    return (raw + zero) * scale + offset;
}

double GetAdcU(int channel, int row, std::uint64_t frame)
{
    if (!IsRow(row) || channel < 0 || channel >= MaxDeviceChannels) return 0.0;
    return GetAdcUMode(channel, row, frame, DevicesTree[row].chan_format[channel]);
}
