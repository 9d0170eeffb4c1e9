// Names of the per-family words of a device row that the setup dialogs edit.
// The family area of DeviceTreeStr is shared: each name is valid only for
// rows of its own family, and several names share one place.
#pragma once

#include <cstdint>

#include "hardware_records.h"

namespace rowf {

// Rate words.
inline std::int32_t& RateCode(DeviceTreeStr& d) { return d.family_int[5]; }    // KMX90: divider N
inline std::int32_t& RateCount(DeviceTreeStr& d) { return d.family_int[2]; }   // KMX90: periods M per frame
inline std::int32_t& RateUnit(DeviceTreeStr& d) { return d.rate_format; }      // 0 Hz, 1 kHz, 2 MHz

// First shared word.
inline std::int32_t& U72StartDelay(DeviceTreeStr& d) { return d.family_mode[0]; } // frames
inline std::int32_t& Kmx3Autocalibr(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx60DcCut(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx6xDataFormat(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Rx900ClockMode(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& KmxhubStartOut(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx40FrameSize(DeviceTreeStr& d) { return d.family_mode[0]; }
// Second shared word.
inline std::int32_t& U72OffsetCurrent(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx3CalibrMode(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx61TestMode(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Rx900BaseFreq(DeviceTreeStr& d) { return d.family_mode[1]; } // 0 2 MHz, 1 1.5 MHz
// Third shared word.
inline std::int32_t& U72SeriesSync(DeviceTreeStr& d) { return d.family_mode[2]; }
inline std::int32_t& Kmx6xCurrent(DeviceTreeStr& d) { return d.family_mode[2]; }
// The U73's digital start: the edge and the input line the driver reads.
inline std::int32_t& U73SyncEdge(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& U73SyncLine(DeviceTreeStr& d) { return d.family_mode[1]; }
// The shared real word: KMX3 filter cutoff, RX900 external clock (Hz).
inline double& Kmx3FilterCutoff(DeviceTreeStr& d) { return d.ref_frequency; }
inline double& Rx900ExtFreq(DeviceTreeStr& d) { return d.ref_frequency; }
// Unit ring of the KMX40 frame frequency on its advanced page; beside the
// other KMX40 words.
inline std::int32_t& Kmx40FrameRateUnit(DeviceTreeStr& d) { return d.family_mode[3]; }
// KMX61 per channel: type ring index and cutoff ring index.
inline std::int32_t& Kmx61ChanType(DeviceTreeStr& d, int c) { return d.chan_int_c[c]; }
inline std::int32_t& Kmx61Cutoff(DeviceTreeStr& d, int c) { return d.chan_int_b[c]; }
// The sync page's analog kind (level or crossing; U72B: its five modes).
inline std::int32_t& SyncKind(DeviceTreeStr& d) { return d.sync_analog_mode; }

} // namespace rowf
