// The main window in two languages: the texts of the main panel, its
// statistics page and its menu bars, the switch between Russian and English
// from the menu, and the pages of other subsystems that follow a switch.
#pragma once

#include <functional>
#include <string>

#include "shared/language_uir.h"

// Texts of the main window.
extern const LanguageItemStr LanguageMain[LanguagePanelTableSize];
extern const LanguageItemStr LanguageMainTabStat[LanguagePanelTableSize];
extern const LanguageMenuItemStr LanguageBar[LanguageMenuTableSize];       // menu titles of menu bar 1
extern const LanguageMenuItemStr LanguageBarItems[LanguageMenuTableSize];  // items of menu bar 1
extern const LanguageMenuItemStr LanguageBar1[LanguageMenuTableSize];      // menu bar 2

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
