/*
 * Fills the host's fixed-size records on behalf of the plug-ins. Texts are handled as UTF-8 and
 * converted once, in SetText, on their way into a record; the declaration functions and SetTextF
 * go through it. GatherInput serves the block calls and relies on the channel layout in the set-up
 * record.
 */
#include "plugin_common.h"

#include "platform/utility/text_cp1251.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string Cp1251(std::string_view utf8)
{
    return text::Utf8ToCp1251(utf8);
}

void SetText(char* dest, std::size_t size, std::string_view utf8)
{
    if (size == 0) return;
    // Conversion comes before the cut: code page 1251 has one byte per character, so cutting
    // cannot split a letter. A 32-byte array takes 31 characters and the terminator.
    const std::string converted = Cp1251(utf8);
    const std::size_t length = std::min(converted.size(), size - 1);
    std::memcpy(dest, converted.data(), length);
    dest[length] = '\0';
}

void SetTextF(char* dest, std::size_t size, const char* format, ...)
{
    // The formatted text is limited to 511 UTF-8 bytes before conversion, whatever the size of
    // dest.
    std::array<char, 512> utf8{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(utf8.data(), utf8.size(), format, args);
    va_end(args);
    SetText(dest, size, utf8.data());
}

// The result is still UTF-8; pass it to functions that convert, and not through Cp1251 first.
std::string FormatUtf8(const char* format, ...)
{
    std::array<char, 512> utf8{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(utf8.data(), utf8.size(), format, args);
    va_end(args);
    return utf8.data();
}

void SetChannelPlotName(char (&dest)[32], unsigned number)
{
    // Converted once, on the first call, and reused by later ones.
    static const std::string prefix = Cp1251("Канал ");
    std::snprintf(dest, sizeof dest, "%s%u", prefix.c_str(), number);
}

// The maximum comes before the minimum in the argument list.
void DeclareIdentity(PluginInfoStr* info, std::string_view name, int32_t max_nch, int32_t min_nch)
{
    SetText(info->name, name);
    info->version = kPluginVersion;
    info->velmora_version = kBuiltForVelmoraVersion;
    info->max_nch = max_nch;
    info->min_nch = min_nch;
}

void DeclareIntParameter(PluginInfoStr* info, int index, std::string_view caption, int32_t minimum, int32_t maximum,
                         int32_t default_value)
{
    SetText(info->parameters_names[index], caption);
    info->parameters_type[index] = kParameterInteger;
    info->min_parameters_int[index] = minimum;
    info->max_parameters_int[index] = maximum;
    info->default_parameters_int[index] = default_value;
}

void DeclareRealParameter(PluginInfoStr* info, int index, std::string_view caption, double default_value)
{
    SetText(info->parameters_names[index], caption);
    info->parameters_type[index] = kParameterReal;
    info->default_parameters_dbl[index] = default_value;
}

void DeclareListParameter(PluginInfoStr* info, int index, std::string_view caption,
                          std::initializer_list<std::string_view> items, int32_t default_item)
{
    SetText(info->parameters_names[index], caption);
    info->parameters_type[index] = kParameterList;
    info->default_parameters_int[index] = default_item;
    // Entries after the last item are not cleared, so the list ends properly only if the record
    // arrives with them empty.
    int item = 0;
    for (std::string_view text : items) {
        if (item == PLUGIN_MAX_PARAMETERS) break;
        SetText(info->ring_names[index][item++], text);
    }
}

// True means refused, the opposite sense to CheckXYSetup.
bool RefuseWithoutSource(PluginDataInfoStr* setup)
{
    if (setup->devices == 0) {
        SetText(setup->error, "Нет модуля АЦП");
        return true;
    }
    if (setup->nch[0] == 0) {
        SetText(setup->error, "Не выбраны каналы АЦП");
        return true;
    }
    return false;
}

void GatherInput(const PluginDataInfoStr& setup, int input, const double* frames, int n, double* out)
{
    const int32_t width = setup.nch[0];
    const int32_t position = InputFramePosition(setup, input);
    // With 4 channels a frame and position 2, the samples come from frames[2], frames[6],
    // frames[10] and so on.
    for (int k = 0; k < n; ++k) out[k] = frames[static_cast<std::size_t>(k) * width + position];
}
