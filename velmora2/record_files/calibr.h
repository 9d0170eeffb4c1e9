// Sample values and calibration coefficients: one linear conversion
// value = (raw + zero) * scale + offset per channel and display mode.
#pragma once

#include <cstdint>

// Display modes of a channel (`chan_format`).
inline constexpr std::int32_t ChanFormatCodes = 0;
inline constexpr std::int32_t ChanFormatVolts = 1;
inline constexpr std::int32_t ChanFormatCalibrated = 2;

// True for devices whose samples are already values in the range unit.
bool DeliversVolts(int row);

// Coefficients of one channel of `row` in `mode` (any mode but 0 and 1 acts
// as 2). The first argument has no effect. Always returns 0.
int GetCalibr(int ignored, int mode, int channel, int range, double* offset, double* scale, double* zero, int row);

// One sample of `channel` at `frame`, in the channel's own mode / in `mode`.
// 0.0 when no record is present.
double GetAdcU(int channel, int row, std::uint64_t frame);
double GetAdcUMode(int channel, int row, std::uint64_t frame, int mode);
// Whole frames as calibrated values, frame after frame; returns `count`, or
// 0 when the row holds no data.
std::uint32_t GetDoubleKadrArray(std::int64_t first_frame, std::uint32_t count, double* out, int not_read, int row);

// ---- Records of the older single-file kind -----------------------------------------
// Coefficients of the single-board conversion: source 0 for the board of the
// loaded older record (its header's catalogue row, with the factory
// correction the header carries), source 1 for the board of the single-board
// settings (no factory correction). Mode 2 applies the legacy channel
// table's calibration. Always returns 0.
int GetCalibrK(int source, int mode, int channel, int range, double* offset, double* scale, double* zero);
// One raw sample in the format DataType, converted for `channel` of the
// older record in `mode`; 0.0 for a format code outside 1..4.
double GetU(const void* sample, int mode, int channel);
// Frame `frame` of the older record: the values of the channels the header
// marks present, in channel order, each in the legacy table's display mode.
// Returns the count written; 0 without a record, for a header of more than
// 32 channels, or when the frame cannot be read whole.
int GetKadr(std::uint64_t frame, double* values);
