// Names of the per-family words of a device row as the hardware-setup pages
// use them. The family parameter area of `DeviceTreeStr` is a set of shared
// words whose meaning depends on the type code; each accessor is valid only
// for rows of the families its comment names.
#pragma once

#include <cstdint>

#include "hardware_records.h"

namespace rowf {

// KMX90 and KMX40 channels: comparator or trigger thresholds (volts).
inline double& ThresholdHi(DeviceTreeStr& d, int ch) { return d.chan_real_a[ch]; }
inline double& ThresholdLo(DeviceTreeStr& d, int ch) { return d.chan_real_b[ch]; }
// KMX90: 0 frequency, 1 pulse count, 2 pulse; KMX40: 0 AC+DC, 1 AC, 2 zero.
inline std::int32_t& ChanMode(DeviceTreeStr& d, int ch) { return d.chan_int_a[ch]; }
// KMX90: counted edge; KMX40: digital-bit mode.
inline std::int32_t& ChanEdge(DeviceTreeStr& d, int ch) { return d.chan_int_b[ch]; }

// Crate-module rate words: divider (KMX90 N, KMX40 DIV) and periods per
// frame (KMX90 M, KMX40 FRAME_DIV).
inline std::int32_t& RateCode(DeviceTreeStr& d) { return d.family_int[5]; }
inline std::int32_t& RateCount(DeviceTreeStr& d) { return d.family_int[2]; }
// Unit of the rate shown: 0 Hz, 1 kHz, 2 MHz.
inline std::int32_t& RateUnit(DeviceTreeStr& d) { return d.rate_format; }
// Start or analog synchronisation kind (KMX40: frame start mode 0..8).
inline std::int32_t& SyncKind(DeviceTreeStr& d) { return d.sync_analog_mode; }

// KMX40 frame capture.
inline std::int32_t& Kmx40Dcm(DeviceTreeStr& d) { return d.family_int[4]; }
inline std::int32_t& Kmx40Flags(DeviceTreeStr& d) { return d.family_int[3]; }
inline std::int32_t& Kmx40FrameSize(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx40HistorySize(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx40IfSpeed(DeviceTreeStr& d) { return d.family_mode[2]; }
inline std::int32_t& Kmx40FrameRateUnit(DeviceTreeStr& d) { return d.family_mode[3]; }
inline constexpr std::int32_t Kmx40TestModeFlag = 0x100;
inline constexpr std::int32_t Kmx40AutostopFlag = 0x002;

// KMX41: row of its rate table chosen as frame rate.
inline std::int32_t& BridgeFreqIndex(DeviceTreeStr& d) { return d.family_mode[0]; }
// KMX42: reference sensor wiring, 0 two wires, otherwise four.
inline std::int32_t& RefSensorWiring(DeviceTreeStr& d) { return d.family_mode[2]; }
// Crate controllers: START translation 0 off, 1 DIGOUT1, 2 DIGOUT2.
inline std::int32_t& KmxhubStartOut(DeviceTreeStr& d) { return d.family_mode[0]; }

// KMX61 and KMX62.
inline std::int32_t& Kmx61Cutoff(DeviceTreeStr& d, int ch) { return d.chan_int_b[ch]; }
inline std::int32_t& Kmx61ChanType(DeviceTreeStr& d, int ch) { return d.chan_int_c[ch]; }
inline std::int32_t& Kmx6xDataFormat(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx61TestMode(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx6xCurrent(DeviceTreeStr& d) { return d.family_mode[2]; }

// RX900 family.
inline std::int32_t& Rx900ClockMode(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Rx900BaseFreq(DeviceTreeStr& d) { return d.family_mode[1]; }
inline double& Rx900ExtFreq(DeviceTreeStr& d) { return d.ref_frequency; }          // Hz
inline std::int32_t& DspOwnRate(DeviceTreeStr& d) { return d.dsp_mode; }
inline double& DspFrameFreq(DeviceTreeStr& d) { return d.dsp_value; }               // Hz

} // namespace rowf
