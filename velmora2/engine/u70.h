// The output front end: the DAC outputs and digital lines of any opened
// device, by the type code of its catalogue entry. The DAC dialog and the
// digital-I/O panel (through their call threads) and the plug-ins'
// requests (device_outputs) use it.
//
// The plug-ins' operations return 1 when the row's device is not open
// (nothing is sent), else 0 whatever the family call reported. A device
// whose family has no such output or line does nothing.
#pragma once

#include <array>
#include <cstdint>

#include "shared/language.h"

extern MessageTable<2> Adc9String; // "ADC not installed."

// DAC code of `volts` on the row's board: dac_max_code x volts /
// dac_range_volts, truncated toward zero and held to +-dac_max_code.
std::int32_t DacCodeOfVolts(int row, double volts);
// `volts` held to the row's DAC range (+-dac_range_volts); NaN gives 0.
double DacVoltsInRange(int row, double volts);

// Writes `volts` to DAC output `channel`; `in_acquisition` 1 while the
// device converts (a run), 0 at rest.
int NewSetDac(int row, int channel, double volts, int in_acquisition);
// The plug-ins' digital words, for a call thread: the word written (boards
// and the high-speed family only), or read into *word (left as it is when
// nothing is read). Nothing of AdcSetting touched; *shown tells whether the
// word is the one the digital-I/O panel shows next (ttl_out, ttl_in).
int PluginSetTtl(int row, int word, bool* shown);
int PluginGetTtl(int row, std::int32_t* word, bool* shown);
// The DAC dialog's and the digital-I/O panel's device calls, for a call
// thread: the values as arguments, no message, nothing of AdcSetting
// touched, and the row's device taken as open (OutputsOpenOrSay asked
// before). WriteDacVolts writes the first dac_nch of `volts`. Return 0.
int WriteDacVolts(int row, const std::array<double, 2>& volts);
int WriteTtlWord(int row, std::int32_t word);
// *word is left as it is by a family that reads no inputs, and by a board
// whose read fails.
int ReadTtlWord(int row, std::int32_t* word);
// Whether the row's device is open; if not, the user is told so.
bool OutputsOpenOrSay(int row);
