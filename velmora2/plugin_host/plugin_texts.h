// Messages of the plug-in host (Russian first, then English).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "shared/language.h"

// The calls the host makes into a plug-in, one vocabulary for the call under
// way and the call a plug-in was left inside (none: between calls). A call
// added goes before `count` and takes its row in PluginCallTexts, in this
// order; the build fails until it has one. `count` is no call.
enum class PluginCall : std::int32_t { none = 0, info, visual_setting, data_info, start, exchange, stop, count };
inline constexpr std::size_t PluginCallCount = static_cast<std::size_t>(PluginCall::count);
// A call's entry point ("" for none) and how a message names it, Russian
// first ("its start call PluginStartInput"; "its previous call" for none).
struct PluginCallTextStr {
    const char* entry;
    const char* said[2];
};
extern const std::array<PluginCallTextStr, PluginCallCount> PluginCallTexts;
const char* PluginCallName(PluginCall call);
// In the language of the moment.
const char* PluginCallSaid(PluginCall call);

extern MessageTable<2> Plugin1String;  // "Error opening file %s"
extern MessageTable<2> Plugin2String;  // "No function PluginInfo() in DLL file"
extern MessageTable<2> Plugin3String;  // "Plugin '%s' is already loaded"
extern MessageTable<2> Plugin4String;  // "Maximum number of attached devices reached. ..."
extern MessageTable<2> Plugin5String;  // "Plugin '%s' is succefully added to the devices list."
extern MessageTable<2> Plugin6String;  // "Choose DLL plugin file"
extern MessageTable<2> Plugin7String;  // "No function %s() in DLL file" (open call)
extern MessageTable<2> Plugin21String; // "Error of plugin %s: %s"
extern MessageTable<2> Plugin22String; // "Not enough memory for plugin"
extern MessageTable<2> Plugin23String; // "the rate of its new channels, %s Hz, is out of range"
// The report of a run (name, frames, seconds).
extern MessageTable<2> Plugin24String; // "Plugin %s could not keep up: %s frames of its input (%s s) were skipped."
extern MessageTable<2> Plugin25String; // "Plugin %s had not worked through %s frames of its input (%s s) ..."
extern MessageTable<2> Plugin26String; // "Plugin %s: %s frames of its channels were not recorded."
extern MessageTable<2> Plugin27String; // "Plugin %s did not answer: %s had not returned at the stop. ..."
extern MessageTable<2> Plugin28String; // "the plugin does not answer: its previous call has not returned"
extern MessageTable<2> Plugin29String; // "Plugin %s has no source device"
extern MessageTable<2> Plugin30String; // "Plugin %s took no part in the recording: %s has not returned."
// The box of a call waited for (name, call), its button and its title.
extern MessageTable<2> Plugin31String; // "Plugin %s has not answered its call %s yet. ..."
extern MessageTable<2> Plugin32String; // "Give up"
extern MessageTable<2> Plugin33String; // "Waiting for a plugin"
extern MessageTable<2> Plugin34String; // "the plugin does not answer: its call %s has not returned"

// Text export of a plug-in's outputs.
extern MessageTable<2> PluginSave1String; // "Choose file name"
extern MessageTable<2> PluginSave2String; // "File open error "
extern MessageTable<2> PluginSave3String; // "The file %s is incomplete: %s."

// Recalculation of a stored record.
extern MessageTable<2> Recalc1String;  // "Plugin is not ready"
extern MessageTable<2> Recalc2String;  // "Plugin has no calculating channels"
extern MessageTable<2> Recalc3String;  // "No source data"
extern MessageTable<2> Recalc4String;  // "No data at plugin channel %u (ADC channel %u)"
extern MessageTable<2> Recalc5String;  // "Confirm recalculating plugin data"
extern MessageTable<2> Recalc6String;  // "Can't create file %s"
extern MessageTable<2> Recalc7String;  // "Not enough memory."
extern MessageTable<2> Recalc8String;  // "Stage %u of %u."
extern MessageTable<2> Recalc9String;  // "Failed to store the entire data file. ..."
extern MessageTable<2> Recalc10String; // "Recalculating plugin finished successfully."
extern MessageTable<2> Recalc11String; // "Error creating par file!"
extern MessageTable<2> Recalc12String; // "Error opening file %s"

// Replaces the first "%s" of `pattern` by each text in turn.
std::string FormatTexts(const char* pattern, std::initializer_list<std::string> texts);

// A text kept to be told later, when the user may have switched the
// language: said in both, Russian first.
using TwoLanguageText = std::array<std::string, 2>;
// `say(language)` composes the text from the messages of that language
// (entry `language` of each two-text table).
template <class Say>
TwoLanguageText InBothLanguages(Say say)
{
    return {say(0), say(1)};
}
// The text in the language of the moment.
inline const std::string& InLanguage(const TwoLanguageText& text) { return text[Language == 1 ? 1 : 0]; }

// A two-language text kept inside the plug-in tables. Those tables are large
// and constant-initialised, so they stay untouched zero pages until used:
// the text is held in fixed buffers, far longer than any message, rather
// than in strings.
struct HeldTwoLanguageText {
    std::array<std::array<char, 2048>, 2> text{};

    void Keep(const TwoLanguageText& said)
    {
        for (std::size_t k = 0; k < text.size(); ++k) {
            const std::size_t n = std::min(said[k].size(), text[k].size() - 1);
            std::copy_n(said[k].data(), n, text[k].data());
            text[k][n] = '\0';
        }
    }
    void Clear() { text = {}; }
    bool Empty() const { return text[0][0] == '\0'; }
    TwoLanguageText Said() const { return {text[0].data(), text[1].data()}; }
};

// Layout editing.
extern MessageTable<2> PluginRestore1String; // "Warning!"
extern MessageTable<2> PluginRestore2String; // "Do you?"
