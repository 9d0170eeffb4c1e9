// Every panel of "velmora.uir" and both menu bars in both languages, each
// localised with the table the program registered for it at start-up: in
// English no text a person can see holds a Cyrillic letter, in Russian every
// text the table has a Russian form for shows it. A switch of language on the
// main window leaves nothing of the other one, and the texts the program
// makes itself (default channel names, range names) follow the language.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/language_uir_main.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/file_new_vars.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/uir_format.h"
#include "velmora_uir.h"

namespace {

struct PageDef {
    int tab_control;
    int index;
    std::string name;
};

struct PanelDef {
    int number;
    std::string name;
    std::vector<PageDef> pages;
};

uir::Document PanelsFile()
{
    std::ifstream in(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir");
    std::stringstream text;
    text << in.rdbuf();
    return uir::Parse(text.str(), "velmora.uir").doc;
}

std::vector<PanelDef> Panels()
{
    std::vector<PanelDef> panels;
    for (const uir::Node& panel : PanelsFile().panels) {
        PanelDef def{panel.number, panel.name, {}};
        for (const uir::Node& control : panel.children) {
            if (control.kind != "control" || control.type != "tab") continue;
            int index = 0;
            for (const uir::Node& page : control.children)
                if (page.kind == "page") def.pages.push_back({control.number, index++, page.name});
        }
        panels.push_back(std::move(def));
    }
    return panels;
}

// Cyrillic letters are U+0400 to U+04FF: lead bytes 0xD0 to 0xD3 in UTF-8.
bool HasCyrillic(std::string_view text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (lead >= 0xD0 && lead <= 0xD3 && (next & 0xC0) == 0x80) return true;
    }
    return false;
}

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Which part of a control an entry of a panel table writes, in the words
// uitest::VisibleTexts uses; empty for an entry that writes nothing shown.
std::string WhereOf(const LanguageItemStr& e)
{
    switch (e.kind) {
    case 0: return e.attribute == ATTR_LABEL_TEXT ? "label" : "";
    case 1: return "item " + std::to_string(e.attribute);
    case 2: return "title";
    case 3: return "column " + std::to_string(e.attribute);
    case 4: return e.attribute == 0 ? "off text" : "on text";
    case 5: return "value";
    case 6:
    case 9: return "label";
    case 7: return "page " + std::to_string(e.attribute);
    case 8: return "tool tip";
    default: return "";
    }
}

// Texts that are the user's and stay as they are in both languages, by
// panel number, control and the part of it that shows them.
struct Exempt {
    int panel;
    int control;
    std::string_view where;   // a prefix of uitest::TextSeen::where
    const char* why;
};
constexpr Exempt UserTexts[] = {
    {MAINPANEL, MAINPANEL_SEGLIST, "item", "segment comments the user typed"},
};

bool IsExempt(int panel, const uitest::TextSeen& t)
{
    return std::any_of(std::begin(UserTexts), std::end(UserTexts), [&](const Exempt& x) {
        return x.panel == panel && x.control == t.control && t.where.starts_with(x.where);
    });
}

// A loaded panel, or one of its pages, with the table that localises it.
struct Part {
    int handle;
    const LanguageItemStr* table;
    std::string name;
};

class PanelsLanguage : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
    }
    void TearDown() override
    {
        Language = 0;
        UiHarnessTest::TearDown();
    }

    // The problems of one panel loaded and localised in `language`, each
    // naming the panel, the control and the text.
    static std::vector<std::string> Problems(const PanelDef& def, int language)
    {
        Language = language;
        std::vector<std::string> problems;
        const std::string panelName = def.name + " (" + std::to_string(def.number) + ")";
        const int panel = LoadPanel(0, "velmora.uir", def.number);
        if (panel < 0) return {panelName + " does not load"};
        std::vector<Part> parts{{panel, PanelLanguageTable(def.number), panelName}};
        for (const PageDef& page : def.pages) {
            int handle = 0;
            GetPanelHandleFromTabPage(panel, page.tab_control, page.index, &handle);
            parts.push_back({handle, PageLanguageTable(def.number, page.tab_control, page.index),
                             panelName + " page " + page.name});
        }
        for (const Part& part : parts) SetPanelLanguage(part.handle, part.table);
        for (const Part& part : parts) {
            const std::vector<uitest::TextSeen> texts = uitest::VisibleTexts(part.handle);
            const auto report = [&](const uitest::TextSeen& t, const std::string& what) {
                problems.push_back(part.name + ", " + (t.control == 0 ? "title" : t.control_name + " (" +
                                   std::to_string(t.control) + ")") + " " + t.where + ": \"" + t.text + "\"" + what);
            };
            for (const uitest::TextSeen& t : texts) {
                if (IsExempt(def.number, t)) continue;
                if (language == 1 && HasCyrillic(t.text)) report(t, "");
            }
            if (language != 0 || part.table == nullptr) continue;
            // Russian: every text the table gives in Russian shows it, and
            // none of the table's English texts is left anywhere.
            for (int i = 0; i < LanguagePanelTableSize && part.table[i].control != -1; ++i) {
                const LanguageItemStr& e = part.table[i];
                const std::string where = WhereOf(e);
                if (where.empty()) continue;
                for (const uitest::TextSeen& t : texts)
                    if (t.control == e.control && t.where == where && Trimmed(t.text) != Trimmed(e.ru))
                        report(t, ", where the table says \"" + std::string(e.ru) + "\"");
                if (Trimmed(e.en) == Trimmed(e.ru) || !HasCyrillic(e.ru)) continue;
                for (const uitest::TextSeen& t : texts)
                    if (Trimmed(t.text) == Trimmed(e.en)) report(t, ", English in Russian");
            }
        }
        DiscardPanel(panel);
        return problems;
    }
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

TEST_F(PanelsLanguage, EveryPanelShowsOneLanguage)
{
    const std::vector<PanelDef> panels = Panels();
    ASSERT_GT(panels.size(), 10u);
    for (const int language : {1, 0}) {
        std::vector<std::string> problems;
        for (const PanelDef& def : panels)
            for (std::string& p : Problems(def, language)) problems.push_back(std::move(p));
        EXPECT_TRUE(problems.empty()) << (language == 1 ? "English" : "Russian") << ", " << problems.size()
                                      << " problems:\n"
                                      << Lines(problems);
    }
}

TEST_F(PanelsLanguage, BothMenuBarsInBothLanguages)
{
    const int panel = LoadPanel(0, "velmora.uir", MAINPANEL);
    ASSERT_GT(panel, 0);
    for (const int language : {1, 0}) {
        Language = language;
        MenuHandle = LoadMenuBar(panel, "velmora.uir", MAINBAR);
        MenuHandle1 = LoadMenuBar(0, "velmora.uir", RUNBAR);
        SetBarLanguage();
        SetBar1Language();
        const std::vector<uitest::MenuEntrySeen> main = uitest::MenuEntries(MenuHandle);
        const auto file = std::find_if(main.begin(), main.end(), [](const auto& e) { return e.number == MAINBAR_FILE; });
        ASSERT_NE(file, main.end());
        EXPECT_EQ(file->text, language == 1 ? "File" : "Файл");   // the texts are read at all
        std::vector<std::string> problems;
        for (const auto& [bar, name] : {std::pair{MenuHandle, "MAINBAR"}, std::pair{MenuHandle1, "RUNBAR"}}) {
            for (const uitest::MenuEntrySeen& e : uitest::MenuEntries(bar)) {
                const std::string seen = std::string(name) + " " + (e.is_menu ? "menu " : "item ") +
                                         std::to_string(e.number) + ": \"" + e.text + "\"";
                if (language == 1 && HasCyrillic(e.text)) problems.push_back(seen);
                if (language == 0)
                    for (const LanguageMenuItemStr* table : {LanguageBar, LanguageBarItems, LanguageBar1})
                        for (int i = 0; i < LanguageMenuTableSize && table[i].id != -1; ++i)
                            if (Trimmed(e.text) == Trimmed(table[i].en) && HasCyrillic(table[i].ru))
                                problems.push_back(seen + ", English in Russian");
            }
        }
        EXPECT_TRUE(problems.empty()) << (language == 1 ? "English" : "Russian") << ":\n" << Lines(problems);
        DiscardMenuBar(MenuHandle1);
        DiscardMenuBar(MenuHandle);
        MenuHandle = MenuHandle1 = 0;
    }
    DiscardPanel(panel);
}

// The main window as start-up leaves it in one language, and after a switch
// there and back, must show the same texts.
class MainWindowSwitch : public PanelsLanguage {
protected:
    void SetUp() override
    {
        PanelsLanguage::SetUp();
        InstallProgramCalls();   // whatever an earlier test replaced
    }

    void Open(int language)
    {
        SetSettingsFileVarDefaults();   // as start-up has them before it builds the window
        Language = language;
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0);
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, 0, &GraphPanel);
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, 1, &StatPanel);
        MenuHandle = LoadMenuBar(panelHandle, "velmora.uir", MAINBAR);
        LanguageInit();
        RunCalls.create_panel_segments(0);
    }

    void Close()
    {
        DiscardMenuBar(MenuHandle);
        DiscardPanel(panelHandle);
        panelHandle = MenuHandle = 0;
    }

    static std::vector<std::string> Shown()
    {
        std::vector<std::string> shown;
        for (const int panel : {panelHandle, GraphPanel, StatPanel})
            for (const uitest::TextSeen& t : uitest::VisibleTexts(panel))
                shown.push_back(t.control_name + " " + t.where + ": \"" + t.text + "\"");
        for (const uitest::MenuEntrySeen& e : uitest::MenuEntries(MenuHandle))
            shown.push_back("menu " + std::to_string(e.number) + ": \"" + e.text + "\"");
        return shown;
    }
};

TEST_F(MainWindowSwitch, ThereAndBackLeavesNothingOfTheOtherLanguage)
{
    for (const int language : {0, 1}) {
        Open(language);
        const std::vector<std::string> fresh = Shown();
        const int other = 1 - language;
        uitest::ChooseMenuItem(MenuHandle, other == 1 ? MAINBAR_LANGUAGE_ENGLISH : MAINBAR_LANGUAGE_RUSSIAN);
        ASSERT_EQ(Language, other);
        if (other == 1) {
            std::vector<std::string> cyrillic;
            for (const std::string& s : Shown())
                if (HasCyrillic(s)) cyrillic.push_back(s);
            EXPECT_TRUE(cyrillic.empty()) << Lines(cyrillic);
        }
        uitest::ChooseMenuItem(MenuHandle, language == 1 ? MAINBAR_LANGUAGE_ENGLISH : MAINBAR_LANGUAGE_RUSSIAN);
        std::vector<std::string> changed;
        const std::vector<std::string> back = Shown();
        for (const std::string& s : back)
            if (std::find(fresh.begin(), fresh.end(), s) == fresh.end()) changed.push_back(s);
        EXPECT_TRUE(changed.empty()) << "language " << language << " after a switch and back:\n" << Lines(changed);
        Close();
    }
}

// The toolkit's own buttons (the prompt's Cancel, the file and colour
// dialogs) follow the language the user chooses.
TEST_F(MainWindowSwitch, TheToolkitsOwnTextsFollowTheLanguage)
{
    Open(1);
    struct Case {
        int item;
        const char* cancel;
    };
    for (const Case& c : {Case{MAINBAR_LANGUAGE_RUSSIAN, "Отмена"}, Case{MAINBAR_LANGUAGE_ENGLISH, "Cancel"}}) {
        uitest::ChooseMenuItem(MenuHandle, c.item);
        const std::vector<std::string> buttons = uitest::PromptLook("", "").buttons;
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), c.cancel), buttons.end()) << c.cancel;
    }
    Close();
}

// A row made in one language shows its default channel names in the
// language of the moment, while it keeps them as they were made; a name the
// user gave stays as it is.
TEST(ProgramTexts, DefaultChannelNamesShowInTheLanguageOfTheMoment)
{
    DeviceTreeStr& d = DevicesTree[0];
    const DeviceTreeStr saved = d;
    Language = 0;
    SetHardwareDefault(0);
    StoreRowText(d.chan_name[1], "Давление");
    StoreRowText(d.chan_name[2], "Канал 5");   // another channel's default name: the user's choice
    struct Case {
        int language, channel;
        const char* shown;
    };
    const Case cases[] = {{1, 0, "Channel 1"}, {1, 9, "Channel 10"}, {1, 1, "Давление"}, {1, 2, "Канал 5"},
                          {0, 0, "Канал 1"},   {0, 1, "Давление"}};
    for (const Case& c : cases) {
        Language = c.language;
        EXPECT_EQ(ChanNameText(d, c.channel), c.shown) << c.language << " " << c.channel;
    }
    EXPECT_STREQ(d.chan_name[0], "\xCA\xE0\xED\xE0\xEB 1") << "the row keeps the name it was made with";
    Language = 1;
    SetHardwareDefault(0);
    Language = 0;
    EXPECT_EQ(ChanNameText(d, 0), "Канал 1") << "and so does a row made in English";
    d = saved;
}

TEST(ProgramTexts, DefaultChannelNamesAndRangeNamesFollowTheLanguage)
{
    for (const int language : {0, 1}) {
        Language = language;
        SetHardwareDefault(0);
        // Stored in code page 1251, as every text of a device row.
        EXPECT_STREQ(DevicesTree[0].chan_name[0], language == 1 ? "Channel 1" : "\xCA\xE0\xED\xE0\xEB 1");
        EXPECT_STREQ(DevicesTree[0].chan_name[9], language == 1 ? "Channel 10" : "\xCA\xE0\xED\xE0\xEB 10");
        EXPECT_EQ(RangeNameText("±10 В"), language == 1 ? "±10 V" : "±10 В");
        EXPECT_EQ(RangeNameText("75 мВ"), language == 1 ? "75 mV" : "75 мВ");
        EXPECT_EQ(RangeNameText("20 мА"), language == 1 ? "20 mA" : "20 мА");
        EXPECT_EQ(RangeNameText("100 Ом"), language == 1 ? "100 Om" : "100 Ом");
    }
    Language = 0;
}

} // namespace
