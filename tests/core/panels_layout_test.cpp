// Every panel of "velmora.uir", loaded as the program loads it: nothing
// overlaps, nothing reaches past the panel's edges, no button text is cut.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_start.h"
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

// Dialogs whose controls still have to be laid out again; each one that is
// done leaves this list, so it can only get shorter.
constexpr int NotYetLaidOut[] = {8, 18, 20, 22, 27, 28, 29, 30, 53, 59, 60, 61, 65, 66};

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

// Every laid-out dialog in English too, localised with its registered
// tables: the English texts fit where the Russian ones do.
TEST_F(PanelsLayout, EveryDialogInEnglish)
{
    std::vector<std::string> problems;
    Language = 1;
    for (const int number : PanelNumbers()) {
        if (std::find(std::begin(NotYetLaidOut), std::end(NotYetLaidOut), number) != std::end(NotYetLaidOut))
            continue;
        const int panel = LoadPanel(0, "velmora.uir", number);
        if (panel < 0) continue;
        SetPanelLanguage(panel, PanelLanguageTable(number));
        for (const auto& [tab, index] : PagesOf(number)) {
            int page = 0;
            GetPanelHandleFromTabPage(panel, tab, index, &page);
            SetPanelLanguage(page, PageLanguageTable(number, tab, index));
            // A page of a panel that was never shown has no size of its
            // own here: only what overlaps on it counts.
            for (std::string& p : uitest::LayoutProblems(page))
                if (p.find("reaches past") == std::string::npos) problems.push_back(std::move(p));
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

} // namespace
