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
constexpr int NotYetLaidOut[] = {1, 2, 6, 7, 8, 17, 18, 20, 22, 23, 27, 28, 29, 30, 45, 53, 54, 59, 60, 61, 65, 66};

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

} // namespace
