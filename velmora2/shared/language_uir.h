// Localisation of panels and menu bars: every panel has a table of its
// controls' texts in both languages, applied right after the panel is
// loaded and whenever the language changes. The main window's tables and
// the language switch are shell/language_uir_main.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One entry of a panel's table; a control of -1 ends the table.
//   kind 0: label (attribute 641), English right-aligned with the Russian
//        1: item number `attribute` of a ring or list (value = the index)
//        2: panel title (attribute 641 or 573)
//        3: label of table column number `attribute`
//        4: switch text: attribute 0 the off text, otherwise the on text
//        5: the control's value
//        6: graph title (attribute 1086)
//        7: label of tab page number `attribute`, right-aligned like kind 0
//        8: tool tip
//        9: label, without the alignment blanks of kind 0
struct LanguageItemStr {
    std::int32_t control;
    std::int32_t attribute;
    std::int32_t kind;
    const char* ru;
    const char* en;
};

// One entry of a menu bar's table (menu or item number); -1 ends the table.
struct LanguageMenuItemStr {
    std::int32_t id;
    const char* ru;
    const char* en;
};

inline constexpr int LanguagePanelTableSize = 50;
inline constexpr int LanguageMenuTableSize = 200;

// The text for `language`: Russian as it is; English, when shorter than the
// Russian, after as many blanks as it has fewer characters, so that English
// labels end where the Russian ones end.
std::string ConvertRussian(std::string_view ru, std::string_view en, int language);
std::string ConvertRussian(std::string_view ru, std::string_view en);   // in the current language

// Applies a panel's table in the current language.
void SetPanelLanguage(int panel, const LanguageItemStr* table);

// Which table belongs to which panel of "velmora.uir", and to which page of
// its tab controls: filled at start-up by the modules that own the tables
// (their callback registration), so that whatever loads a panel by number
// can localise it. Null when none was registered (a panel without Russian
// texts needs none).
void RegisterPanelLanguage(int resourceNumber, const LanguageItemStr* table);
void RegisterPageLanguage(int resourceNumber, int tabControl, int page, const LanguageItemStr* table);
const LanguageItemStr* PanelLanguageTable(int resourceNumber);
const LanguageItemStr* PageLanguageTable(int resourceNumber, int tabControl, int page);
