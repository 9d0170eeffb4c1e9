// Every panel of "velmora.uir", loaded as the program loads it: nothing
// overlaps, nothing reaches past the panel's edges, no button text is cut.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/spektr.h"
#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_start.h"
#include "display/window.h"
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

class PanelsLayout : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
    }
};

// Dialogs whose controls still have to be laid out again; each one that is
// done leaves this list, so it can only get shorter.
constexpr int NotYetLaidOut[] = {8, 18, 20, 22, 27, 28, 29};

TEST_F(PanelsLayout, NothingOverlapsAndNothingIsCut)
{
    const std::vector<int> numbers = PanelNumbers();
    ASSERT_GT(numbers.size(), 10u);
    std::vector<std::string> problems;
    for (const int number : numbers) {
        if (std::find(std::begin(NotYetLaidOut), std::end(NotYetLaidOut), number) != std::end(NotYetLaidOut))
            continue;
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

// Dialogs and setup pages with their language tables, in Russian and in
// English: an English caption is often longer than the Russian one it
// replaces. Pages of a tab control are panels of their own and are checked
// with their own tables.
struct LocalisedPanel {
    int number;
    const LanguageItemStr* table;
    int tab = 0;                                       // tab control of the panel, 0 none
    std::vector<const LanguageItemStr*> pageTables{}; // one per page
};

TEST_F(PanelsLayout, DialogsAndSetupPagesInBothLanguages)
{
    const LocalisedPanel panels[] = {
        {30, LanguageKmx7Syn},
        {53, LanguageUsrPlugin},
        {59, LanguageSPEKTR_PNL},
        {60, LanguageSynchroU72},
        {61, LanguageSYNCHRO_P},
        {65, LanguageWINDOW, 28, {LanguageAxe1Panel, LanguageAxe2Panel}},
        {66, LanguageWINDOW_ONE},
    };
    for (const LocalisedPanel& entry : panels) {
        const int panel = LoadPanel(0, "velmora.uir", entry.number);
        ASSERT_GT(panel, 0) << "panel " << entry.number;
        // Shown, so that tab controls give their pages the room they have.
        DisplayPanel(panel);
        for (const int language : {1, 0}) {
            Language = language;
            SetPanelLanguage(panel, entry.table);
            std::vector<int> checked = {panel};
            for (std::size_t page = 0; page < entry.pageTables.size(); ++page) {
                int pagePanel = 0;
                GetPanelHandleFromTabPage(panel, entry.tab, static_cast<int>(page), &pagePanel);
                ASSERT_GT(pagePanel, 0) << "panel " << entry.number << " page " << page;
                SetPanelLanguage(pagePanel, entry.pageTables[page]);
                checked.push_back(pagePanel);
            }
            std::string all;
            for (const int p : checked)
                for (const std::string& problem : uitest::LayoutProblems(p)) all += problem + "\n";
            EXPECT_TRUE(all.empty()) << "language " << language << ":\n" << all;
        }
        DiscardPanel(panel);
    }
}

} // namespace
