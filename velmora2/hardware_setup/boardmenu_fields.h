// Further names of the per-family words of a device row that the
// hardware-setup pages use (the shared ones are in menu_adc_parm_fields.h). The family parameter area of `DeviceTreeStr` is a set of shared
// words whose meaning depends on the type code; each accessor is valid only
// for rows of the families its comment names.
#pragma once

#include <cstdint>

#include "hardware_records.h"
#include "hardware_setup/menu_adc_parm_fields.h"

namespace rowf {

// KMX90 and KMX40 channels: comparator or trigger thresholds (volts).
inline double& ThresholdHi(DeviceTreeStr& d, int ch) { return d.chan_real_a[ch]; }
inline double& ThresholdLo(DeviceTreeStr& d, int ch) { return d.chan_real_b[ch]; }
// KMX90: 0 frequency, 1 pulse count, 2 pulse; KMX40: 0 AC+DC, 1 AC, 2 zero.
inline std::int32_t& ChanMode(DeviceTreeStr& d, int ch) { return d.chan_int_a[ch]; }
// KMX90: counted edge; KMX40: digital-bit mode.
inline std::int32_t& ChanEdge(DeviceTreeStr& d, int ch) { return d.chan_int_b[ch]; }

// KMX40 frame capture.
inline std::int32_t& Kmx40Dcm(DeviceTreeStr& d) { return d.family_int[4]; }
inline std::int32_t& Kmx40Flags(DeviceTreeStr& d) { return d.family_int[3]; }
inline std::int32_t& Kmx40HistorySize(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx40IfSpeed(DeviceTreeStr& d) { return d.family_mode[2]; }
inline constexpr std::int32_t Kmx40TestModeFlag = 0x100;
inline constexpr std::int32_t Kmx40AutostopFlag = 0x002;

// KMX41: row of its rate table chosen as frame rate.
inline std::int32_t& BridgeFreqIndex(DeviceTreeStr& d) { return d.family_mode[0]; }
// KMX42: reference sensor wiring, 0 two wires, otherwise four.
inline std::int32_t& RefSensorWiring(DeviceTreeStr& d) { return d.family_mode[2]; }

// RX900 family: the signal processor.
inline std::int32_t& DspOwnRate(DeviceTreeStr& d) { return d.dsp_mode; }
inline double& DspFrameFreq(DeviceTreeStr& d) { return d.dsp_value; }               // Hz

} // namespace rowf
