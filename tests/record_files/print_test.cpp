// The print dialog without a printer: the user is told and the page goes
// into a PDF file of his choice.
#include <filesystem>
#include <fstream>
#include <string>

#include "shared/language.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "display/graph.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// Drives the print dialog through the UI test harness, which answers popups in place of a user.
// The fixture loads the main panel and resets the print settings, and the test prints once per
// language into its own PDF in a temporary directory. Language and the panel handle are globals,
// so TearDown puts them back for whichever test runs next.
class PrintTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        DisplayPanel(panelHandle);
        NWindow = 1;
        PrintSetting = PictureDialogSetting{};
    }
    void TearDown() override
    {
        DiscardPanel(panelHandle);
        panelHandle = 0;
        Language = 0;
        UiHarnessTest::TearDown();
    }
    testing_support::TempDir dir;
};

TEST_F(PrintTest, WithoutAPrinterThePageGoesIntoAPdfFile)
{
    for (const int language : {0, 1}) {
        Language = language;
        const std::string pdf = (dir / ("page" + std::to_string(language) + ".pdf")).string();
        PRINT_MENU_F();
        const int dialog = GetActivePanel();
        // Both answers are queued before the press, because the popups they answer come up while
        // the press is being handled.
        uitest::AnswerMessage();
        uitest::AnswerFile(pdf);
        uitest::PressButton(dialog, PRINTPNL_ACTION);
        const auto popups = uitest::Popups();
        ASSERT_GE(popups.size(), 2u);
        // The file dialog comes last, so the message is the popup before it.
        EXPECT_EQ(popups[popups.size() - 2].text, Msg(Print2String));
        std::ifstream in(pdf, std::ios::binary);
        // Starts as four zero bytes, so a missing or empty file fails the comparison.
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head, "%PDF") << pdf;
        EXPECT_EQ(GetActivePanel(), dialog) << "the dialog stays open after printing";
        uitest::PressButton(dialog, PRINTPNL_EXIT);
    }
}

} // namespace
