// The output front end: the DAC outputs and digital lines of any opened
// device, by the type code of its catalogue entry.
//
// The Board operations serve the DAC dialog and the digital-I/O panel: they
// work on the voltages and words of AdcSetting (dac_volts, ttl_out,
// ttl_in) and show a message when the device is not open. The New
// operations serve the plug-ins: values as arguments, no message.
//
// Every operation returns 1 when the row's device is not open (nothing is
// sent, ttl_out and ttl_in untouched), else 0 whatever the family call
// reported. A device whose family has no such output or line does nothing.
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

// Writes dac_volts[0 .. dac_nch - 1] to the DAC outputs.
int BoardSetDacs(int row);
// Writes `volts` to DAC output `channel`; `in_acquisition` 1 while the
// device converts (a run), 0 at rest.
int NewSetDac(int row, int channel, double volts, int in_acquisition);
// Writes ttl_out to the digital outputs.
int BoardSetTtl(int row);
// ttl_out := word, then writes it to the digital outputs (boards only).
int NewSetTtl(int row, int word);
// Reads the digital inputs into ttl_in.
int BoardGetTtl(int row);
// Reads the digital inputs into *word.
int NewGetTtl(int row, std::int32_t* word);
// The device calls of NewSetTtl and NewGetTtl alone, for a call thread:
// nothing of AdcSetting touched; *shown tells whether the word is the one
// the digital-I/O panel shows next (ttl_out, ttl_in). *word is left as it
// is when nothing is read.
int PluginSetTtl(int row, int word, bool* shown);
int PluginGetTtl(int row, std::int32_t* word, bool* shown);
// The device calls of the Board operations alone, for a call thread: the
// values as arguments, no message, nothing of AdcSetting touched, and the
// row's device taken as open (OutputsOpenOrSay asked before). Return 0.
int WriteDacVolts(int row, const std::array<double, 2>& volts);
int WriteTtlWord(int row, std::int32_t word);
// *word is left as it is by a family that reads no inputs, and by a board
// whose read fails.
int ReadTtlWord(int row, std::int32_t* word);
// Whether the row's device is open; if not, the user is told as the Board
// operations tell it.
bool OutputsOpenOrSay(int row);
