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
