// Every panel of "velmora.uir", loaded as the program loads it: nothing
// overlaps, nothing reaches past the panel's edges, no button text is cut.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/hystogram.h"
#include "analysis/spektr.h"
#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_start.h"
#include "display/channels.h"
#include "display/window.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "plugin_host/plugin_graph.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/uir_format.h"

namespace {

std::vector<int> PanelNumbers()
{
    std::ifstream in(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir");
    std::stringstream text;
    text << in.rdbuf();
    const uir::ParseResult parsed = uir::Parse(text.str(), "velmora.uir");
    std::vector<int> numbers;
    for (const uir::Node& panel : parsed.doc.panels) numbers.push_back(panel.number);
    return numbers;
}

// The pages of panel `number`'s tab controls: (tab control, page index).
std::vector<std::pair<int, int>> PagesOf(int number)
{
    std::ifstream in(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::pair<int, int>> pages;
    for (const uir::Node& panel : uir::Parse(text.str(), "velmora.uir").doc.panels) {
        if (panel.number != number) continue;
        for (const uir::Node& control : panel.children) {
            int index = 0;
            if (control.kind == "control" && control.type == "tab")
                for (const uir::Node& page : control.children)
                    if (page.kind == "page") pages.emplace_back(control.number, index++);
        }
    }
    return pages;
}

class PanelsLayout : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
    }
};

TEST_F(PanelsLayout, NothingOverlapsAndNothingIsCut)
{
    const std::vector<int> numbers = PanelNumbers();
    ASSERT_GT(numbers.size(), 10u);
    std::vector<std::string> problems;
    for (const int number : numbers) {
        const int panel = LoadPanel(0, "velmora.uir", number);
        if (panel < 0) {
            problems.push_back("panel " + std::to_string(number) + " does not load");
            continue;
        }
        for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
        DiscardPanel(panel);
    }
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << all;
}

// A dialog's close box commits the button it names, so that button must be
// one of the dialog's own buttons with a command behind it.
TEST_F(PanelsLayout, TheCloseBoxOfADialogNamesOneOfItsButtons)
{
    std::ifstream in(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir");
    std::stringstream text;
    text << in.rdbuf();
    int named = 0;
    for (const uir::Node& panel : uir::Parse(text.str(), "velmora.uir").doc.panels) {
        const uir::Property* close = uir::FindProperty(panel, "closectrl");
        if (close == nullptr) continue;
        ++named;
        ASSERT_EQ(close->args.size(), 1u) << panel.name;
        const int number = std::stoi(close->args[0]);
        const auto button = std::find_if(panel.children.begin(), panel.children.end(), [number](const uir::Node& c) {
            return c.kind == "control" && c.number == number;
        });
        ASSERT_NE(button, panel.children.end()) << panel.name << ": no control " << number;
        EXPECT_EQ(button->type, "button") << panel.name;
        EXPECT_NE(uir::FindProperty(*button, "callback"), nullptr) << panel.name;
    }
    EXPECT_GT(named, 20);
}

// Every laid-out dialog in English too, localised with its registered
// tables: the English texts fit where the Russian ones do.
TEST_F(PanelsLayout, EveryDialogInEnglish)
{
    std::vector<std::string> problems;
    Language = 1;
    for (const int number : PanelNumbers()) {
        const int panel = LoadPanel(0, "velmora.uir", number);
        if (panel < 0) continue;
        SetPanelLanguage(panel, PanelLanguageTable(number));
        for (const auto& [tab, index] : PagesOf(number)) {
            int page = 0;
            GetPanelHandleFromTabPage(panel, tab, index, &page);
            SetPanelLanguage(page, PageLanguageTable(number, tab, index));
            for (std::string& p : uitest::LayoutProblems(page)) problems.push_back(std::move(p));
        }
        for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
        DiscardPanel(panel);
    }
    Language = 0;
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << all;
}

// The main window in both languages, as the language menu leaves it.
TEST_F(PanelsLayout, TheMainWindowInBothLanguages)
{
    const int panel = LoadPanel(0, "velmora.uir", 46);
    ASSERT_GT(panel, 0);
    for (const int language : {1, 0}) {
        Language = language;
        SetPanelLanguage(panel, LanguageMain);
        std::string all;
        for (const std::string& p : uitest::LayoutProblems(panel)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << "language " << language << ":\n" << all;
    }
    DiscardPanel(panel);
}

// A dialog as its opener localises it: the panel's table and, for a tab
// control whose pages carry texts of their own, one table per page. Some
// dialogs swap controls by device or mode; `other` puts the panel into its
// other state, checked as well.
struct Localised {
    int number;
    const LanguageItemStr* table;
    int tab = 0;
    std::vector<const LanguageItemStr*> pages = {};
    void (*other)(int panel) = nullptr;
};

// A bridge module shows its rate list where the others show rate and unit;
// the frequency-module page is shown instead of the generic one.
void BridgeRateAndSecondPage(int panel)
{
    int page = 0;
    GetPanelHandleFromTabPage(panel, HwTab, 0, &page);
    SetCtrlAttribute(page, Chan0Kmx41Rate, ATTR_VISIBLE, 1);
    SetCtrlAttribute(page, Chan0Rate, ATTR_VISIBLE, 0);
    SetCtrlAttribute(page, Chan0Unit, ATTR_VISIBLE, 0);
    SetTabPageAttribute(panel, HwTab, 1, ATTR_VISIBLE, 1);
    SetTabPageAttribute(panel, HwTab, 0, ATTR_VISIBLE, 0);
}

const Localised LaidOutDialogs[] = {
    {22, LanguageHardware, HwTab, {HardwareTabChan, HardwareTabChanKmx90}, BridgeRateAndSecondPage},
    {22, LanguageHardware, HwTab, {HardwareTabChan, HardwareTabChanKmx40}},
    {8, LanguageCHAN_ONE},
    {18, LanguageExtended, 5, {LanguageExtendedTime, LanguageExtendedAsynchro, LanguageExtendedPeriod}},
    {20, LanguageGIST_P},
    {27, LanguageKmx3Adv},
    {28, LanguageKmx3Syn},
    {29, LanguageKmx7Adv},
    {30, LanguageKmx7Syn},
    {53, LanguageUsrPlugin},
    {59, LanguageSPEKTR_PNL},
    {60, LanguageSynchroU72},
    {61, LanguageSYNCHRO_P},
    {65, LanguageWINDOW, 28, {LanguageAxe1Panel, LanguageAxe2Panel}},
    {66, LanguageWINDOW_ONE},
};

// The problems of a panel and of each page of its tab control.
void CollectProblems(int panel, int tab, std::vector<std::string>& problems)
{
    for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
    int pages = 0;
    if (tab != 0) GetNumTabPages(panel, tab, &pages);
    for (int i = 0; i < pages; ++i) {
        int page = 0;
        GetPanelHandleFromTabPage(panel, tab, i, &page);
        for (std::string& p : uitest::LayoutProblems(page))
            problems.push_back("page " + std::to_string(i) + ": " + std::move(p));
    }
}

// Dialogs in both languages, as their openers localise them.
TEST_F(PanelsLayout, DialogsInBothLanguages)
{
    for (const Localised& d : LaidOutDialogs) {
        for (const int language : {0, 1}) {
            Language = language;
            const int panel = LoadPanel(0, "velmora.uir", d.number);
            ASSERT_GT(panel, 0) << d.number;
            SetPanelLanguage(panel, d.table);
            for (std::size_t i = 0; i < d.pages.size(); ++i) {
                int page = 0;
                GetPanelHandleFromTabPage(panel, d.tab, static_cast<int>(i), &page);
                SetPanelLanguage(page, d.pages[i]);
            }
            std::vector<std::string> problems;
            CollectProblems(panel, d.tab, problems);
            if (d.other != nullptr) {
                d.other(panel);
                CollectProblems(panel, d.tab, problems);
            }
            std::string all;
            for (const std::string& p : problems) all += p + "\n";
            EXPECT_TRUE(problems.empty()) << "panel " << d.number << ", language " << language << ":\n" << all;
            DiscardPanel(panel);
        }
    }
    Language = 0;
}

} // namespace
