// Localisation of panels and menu bars: every panel has a table of its
// controls' texts in both languages, applied right after the panel is
// loaded and whenever the language changes.
#pragma once

#include <cstdint>
#include <functional>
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

// Texts of the main window.
extern const LanguageItemStr LanguageMain[LanguagePanelTableSize];
extern const LanguageItemStr LanguageMainTabStat[LanguagePanelTableSize];
extern const LanguageMenuItemStr LanguageBar[LanguageMenuTableSize];       // menu titles of menu bar 1
extern const LanguageMenuItemStr LanguageBarItems[LanguageMenuTableSize];  // items of menu bar 1
extern const LanguageMenuItemStr LanguageBar1[LanguageMenuTableSize];      // menu bar 2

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
// Applies the current language to the main window and its menu bar.
void LanguageInit();

// Texts of the main window made from the message tables: a maker is called
// at once and kept, and LanguageInit calls it again, so that the title (the
// record's file in it) and the status line follow a switch of language. A
// text given as it stands (a driver's, a path) keeps its language.
using MainTextMaker = std::function<std::string()>;
// The window title; an empty maker gives the program's own title.
void ShowMainTitle(MainTextMaker make);
void ShowStatusLine(MainTextMaker make);
void ShowStatusLine(const char* text);
// No text of an earlier main window is made again: start-up and shut-down.
void ForgetMainTexts();
// Check mark on menu item 73 (Russian) or 74 (English) of the main menu bar.
void LanguageCheckMark();
void SetBarLanguage();    // menu bar 1 (MenuHandle)
void SetBar1Language();   // menu bar 2 (MenuHandle1)

// Pages of the main window that other subsystems make (the DAC generator
// pages, the statistics table, the graph page): put into the new language
// after a switch. Filled by the
// composition root; empty does nothing.
struct LanguageHooks {
    void (*localise_main_pages)() = nullptr;
};
extern LanguageHooks LanguageCalls;

// Callbacks of the menu items 73 and 74.
void LanguageToRussian_F(int menuBar, int menuItem, void* callbackData, int panel);
void LanguageToEnglish_F(int menuBar, int menuItem, void* callbackData, int panel);
// Puts this module's callbacks into the user interface's registry.
void LanguageRegisterCallbacks();
