// What every shipped plug-in does alike: its identity, its parameter
// declarations, the common set-up refusals, texts in code page 1251 and the
// gathering of one input's samples out of the host's frames.
#pragma once

#include "plugin.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

constexpr int32_t kPluginVersion = 0x10000;
// The program version the plug-ins were built for (5.34), written back into
// the description whatever the host says.
constexpr int32_t kBuiltForVelmoraVersion = 546;

constexpr int32_t kParameterInteger = 0;
constexpr int32_t kParameterReal = 1;
constexpr int32_t kParameterList = 2;

// A UTF-8 text in code page 1251.
std::string Cp1251(std::string_view utf8);

// Writes a UTF-8 text into a contract char array as code page 1251, cut to
// the array with its terminator.
void SetText(char* dest, std::size_t size, std::string_view utf8);
template <std::size_t N>
void SetText(char (&dest)[N], std::string_view utf8)
{
    SetText(dest, N, utf8);
}
// printf-style into a contract char array; the format is UTF-8.
void SetTextF(char* dest, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A printf-style UTF-8 text, for captions built from a number or a letter.
std::string FormatUtf8(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Канал %u" into a plot name, without allocating (called per block).
void SetChannelPlotName(char (&dest)[32], unsigned number);

// name, version, velmora_version and the input limits.
void DeclareIdentity(PluginInfoStr* info, std::string_view name, int32_t max_nch, int32_t min_nch);
void DeclareIntParameter(PluginInfoStr* info, int index, std::string_view caption, int32_t minimum, int32_t maximum,
                         int32_t default_value);
void DeclareRealParameter(PluginInfoStr* info, int index, std::string_view caption, double default_value);
// The items, at most 63 characters each, end at the first empty item.
void DeclareListParameter(PluginInfoStr* info, int index, std::string_view caption,
                          std::initializer_list<std::string_view> items, int32_t default_item);

// The two refusals every plug-in with a source device makes: no source
// device ("Нет модуля АЦП"), or none of its channels on ("Не выбраны каналы
// АЦП"). Returns true when the set-up was refused.
bool RefuseWithoutSource(PluginDataInfoStr* setup);

// Position within a frame of the ADC channel feeding `input`.
inline int32_t InputFramePosition(const PluginDataInfoStr& setup, int input)
{
    return setup.chan_kadr_offset[0][setup.adc_channels[input]];
}

// Copies the n samples of `input` out of n frames of nch[0] samples each.
void GatherInput(const PluginDataInfoStr& setup, int input, const double* frames, int n, double* out);

// Clamps value into minimum .. maximum.
inline int32_t ClampParameter(int32_t value, int32_t minimum, int32_t maximum)
{
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}
