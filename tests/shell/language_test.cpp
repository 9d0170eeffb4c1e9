/*
 * Checks that the texts a user sees follow the global `Language`, 0 for Russian and 1 for English,
 * and that the error log appends to its file. The window tests load the real panels and menu bar,
 * switch language through the menu commands or a table given to `SetPanelLanguage`, then read
 * labels, titles and dialog texts back from the toolkit. `Language`, the panel and menu handles
 * and `VelmoraPath` are globals that outlive a test, so the tests set them before use and put back
 * what would leak into the next one.
 */
#include "shell/error_log.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/language_uir_main.h"
#include "shell/main_start.h"
#include "record_files/file.h"
#include "record_files/matlab.h"
#include "shared/main_state.h"
#include "display/graph.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Blanks go in front of the shorter English text until it has as many letters as the Russian:
// "Диапазон" has 8 and "Range" 5, so 3 blanks. Letters count, not bytes; the 16 UTF-8 bytes of the
// Russian word would give 11.
TEST(ConvertRussian, EnglishEndsWhereTheRussianEnds)
{
    struct Case {
        const char* ru;
        const char* en;
        int language;
        const char* expected;
    };
    const Case cases[] = {
        {"Диапазон", "Range", 1, "   Range"},
        {"Диапазон", "Range", 0, "Диапазон"},
        {"Ок", "Cancel", 1, "Cancel"},   // English longer: no blanks
        {"", "Stop", 1, "Stop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertRussian(c.ru, c.en, c.language), c.expected) << c.ru;
    // Without a third argument the choice comes from the global `Language`.
    Language = 1;
    EXPECT_EQ(ConvertRussian("Диапазон", "Range"), "   Range");
    Language = 0;
}

// The main window as start-up builds it.
class MainWindowLanguage : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // The dialogs the menu opens load their panels by the bare name.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        panelHandle = LoadPanel(0, uir.c_str(), MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        // The statistics page is a panel of its own, so its controls are reached through
        // `StatPanel`, not `panelHandle`.
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_STAT, &StatPanel);
        MenuHandle = LoadMenuBar(panelHandle, uir.c_str(), MAINBAR);
        ASSERT_GT(MenuHandle, 0) << GetLastUILoadError();
        // `LanguageInit` takes no arguments and works from globals, so the language and the
        // handles are set before it.
        Language = 0;
        LanguageInit();
    }

    // Some tests end in English; the reset keeps that from the next one. The panel and menu bar go
    // before the harness that holds them is torn down.
    void TearDown() override
    {
        Language = 0;
        DiscardPanel(panelHandle);
        DiscardMenuBar(MenuHandle);
        UiHarnessTest::TearDown();
    }

    static std::string Label(int panel, int control)
    {
        std::string s;
        GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, &s);
        return s;
    }
    static int Visible(int control)
    {
        // Matches neither 0 nor 1, so a read that leaves it untouched fails the check.
        int v = -1;
        GetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, &v);
        return v;
    }
    static int Checked(int item)
    {
        int v = -1;
        GetMenuBarAttribute(MenuHandle, item, ATTR_CHECKED, &v);
        return v;
    }
};

TEST_F(MainWindowLanguage, MenuCommandsSwitchLabelsItemsHeadersAndRunButtons)
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
    EXPECT_EQ(Language, 1);
    std::string item, column, page, title, menu;
    GetLabelFromIndex(panelHandle, MAINPANEL_XUNITS, 5, &item);
    GetTableColumnAttribute(StatPanel, MAINPANEL_STAT_TABLE, 3, ATTR_LABEL_TEXT, &column);
    GetTabPageAttribute(panelHandle, MAINPANEL_TAB, 1, ATTR_LABEL_TEXT, &page);
    GetPanelAttribute(panelHandle, ATTR_TITLE, &title);
    GetMenuBarAttribute(MenuHandle, MAINBAR_FILE, ATTR_MENU_NAME, &menu);
    EXPECT_EQ(item, "Relative time");
    EXPECT_EQ(column, "Number of channels");
    EXPECT_EQ(page, "Statistics");   // as long as the Russian: no blanks
    EXPECT_EQ(title, "Velmora2, version  2.36.02");
    EXPECT_EQ(menu, "File");
    EXPECT_EQ(Label(StatPanel, MAINPANEL_STAT_DATADIR), "Data dir");
    EXPECT_EQ(Label(panelHandle, MAINPANEL_STARTREC_RU), "Start recording");   // the Russian is shorter
    EXPECT_EQ(std::string(TimeScaleName[0]), "microseconds");
    // English hides 26 and 32 and shows 29 and 31 in their stead; the switch back below must
    // reverse this for 26 and 29.
    EXPECT_EQ(Visible(26), 0);
    EXPECT_EQ(Visible(29), 1);
    EXPECT_EQ(Visible(32), 0);
    EXPECT_EQ(Visible(31), 1);
    // The check mark moves between the two language items: 73 is marked in Russian, 74 in English.
    EXPECT_EQ(Checked(73), 0);
    EXPECT_EQ(Checked(74), 1);

    // The way back must bring the Russian texts whole, with nothing left of the English ones.
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN);
    EXPECT_EQ(Language, 0);
    GetLabelFromIndex(panelHandle, MAINPANEL_XUNITS, 5, &item);
    GetTableColumnAttribute(StatPanel, MAINPANEL_STAT_TABLE, 3, ATTR_LABEL_TEXT, &column);
    EXPECT_EQ(item, "Отн. время");
    EXPECT_EQ(column, "Число каналов");
    EXPECT_EQ(Label(panelHandle, MAINPANEL_STARTREC_RU), "Старт записи");
    EXPECT_EQ(Visible(26), 1);
    EXPECT_EQ(Visible(29), 0);
    EXPECT_EQ(Checked(73), 1);
    EXPECT_EQ(Checked(74), 0);
}

// The file and directory dialogs speak the language chosen in the menu, and
// follow a switch at run time: the toolkit's own captions and buttons from
// its translation, the title and the "all files" choice from ours.
TEST_F(MainWindowLanguage, FileAndDirectoryDialogsSpeakTheChosenLanguage)
{
    struct Case {
        int item;
        const char* title;
        const char* all_files;
        const char* cancel;
        const char* file_name;
    };
    // Russian comes twice so that the last round switches back from English, not just away from
    // the start-up language.
    const Case cases[] = {
        {MAINBAR_LANGUAGE_RUSSIAN, "Выберите папку", "Все файлы (*)", "Отмена", "Имя файла:"},
        {MAINBAR_LANGUAGE_ENGLISH, "Select Directory", "All files (*)", "Cancel", "File name:"},
        {MAINBAR_LANGUAGE_RUSSIAN, "Выберите папку", "Все файлы (*)", "Отмена", "Имя файла:"},
    };
    auto has = [](const std::vector<std::string>& texts, const char* text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (const Case& c : cases) {
        uitest::ChooseMenuItem(MenuHandle, c.item);
        MatLabRegisterCallbacks();
        MATLAB_BAR_F(0, 0, nullptr, 0);
        const int matlab = GetActivePanel();
        ASSERT_GT(matlab, 0);
        // Queued before the press, because the directory dialog opens and takes its answer while
        // the button's callback runs.
        uitest::AnswerDirectory("");
        uitest::PressButton(matlab, MATLABPNL_DIRSET);
        uitest::PressButton(matlab, MATLABPNL_EXIT);
        // `back()` on an empty list is undefined, so the test stops here if no dialog came up.
        ASSERT_FALSE(uitest::Popups().empty());
        const uitest::PopupSeen asked = uitest::Popups().back();
        EXPECT_EQ(asked.title, c.title);
        const uitest::FileDialogLook directory =
            uitest::FileDialogLookOf(uitest::PopupKind::DirSelect, asked.title.c_str(), "");
        EXPECT_EQ(directory.title, c.title);
        EXPECT_TRUE(has(directory.texts, c.cancel)) << c.title;

        const uitest::FileDialogLook file = uitest::FileDialogLookOf(uitest::PopupKind::FileSelect, "", "*.gra");
        // The whole list is compared: the pattern asked for comes first, then the "all files"
        // choice, and nothing else.
        EXPECT_EQ(file.kinds, (std::vector<std::string>{"*.gra", c.all_files}));
        EXPECT_TRUE(has(file.texts, c.file_name)) << c.title;
        EXPECT_TRUE(has(file.texts, c.cancel)) << c.title;
    }
}

// A save dialog asks, in its own words, before it replaces a file, under the
// dialog's title: the window of the question shows that title whole in the
// language chosen.
TEST_F(MainWindowLanguage, TheReplaceQuestionShowsItsTitleWhole)
{
    const testing_support::TempDir dir;
    const std::string existing = (dir.path() / "record.gra").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // question about replacing it.
    std::ofstream(existing) << "kept";
    struct Case {
        int item;
        const char* title;
    };
    const Case cases[] = {{MAINBAR_LANGUAGE_RUSSIAN, "Выберите имя файла"}, {MAINBAR_LANGUAGE_ENGLISH, "Choose file name"}};
    for (const Case& c : cases) {
        uitest::ChooseMenuItem(MenuHandle, c.item);
        ASSERT_STREQ(Msg(File1String), c.title);
        const uitest::TitleLook asked = uitest::ReplaceQuestionLook(Msg(File1String), existing);
        EXPECT_EQ(asked.title, c.title) << "the question was not asked";
        EXPECT_TRUE(asked.whole) << c.title;
    }
}

TEST_F(MainWindowLanguage, KindsOfEntriesAndTheEndMark)
{
    Language = 1;
    // The first field names the control, 0 the panel itself and -1 the end of the table. With 641
    // in the second field a control's label is set, with 0 the status line's value.
    const LanguageItemStr table[] = {
        {MAINPANEL_STATUSLINE, 0, 5, "Готово", "Ready"},
        {MAINPANEL_XUNITS, 641, 0, "Единицы по X", "X units"},
        {MAINPANEL_TOEND, 0, 8, "В конец", "To the end"},
        {0, 641, 2, "Окно", "Window"},
        {-1, 0, 0, "", ""},
        {MAINPANEL_FITFILE, 641, 9, "не дойдёт", "never reached"},
    };
    SetPanelLanguage(panelHandle, table);
    std::string value, title;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &value);
    GetPanelAttribute(panelHandle, ATTR_TITLE, &title);
    // A value gets no blanks: padded to the 6 letters of "Готово" it would read " Ready".
    EXPECT_EQ(value, "Ready");
    // "Единицы по X" has 12 characters and "X units" 7, hence 5 blanks.
    EXPECT_EQ(Label(panelHandle, MAINPANEL_XUNITS), "     X units");
    EXPECT_EQ(title, "Window");
    // Still the label from start-up, as the entry after the end mark is not applied.
    EXPECT_EQ(Label(panelHandle, MAINPANEL_FITFILE), "Весь файл");

    // With the end mark first, the table changes nothing.
    const LanguageItemStr empty[] = {{-1, 0, 0, "", ""}, {MAINPANEL_FITFILE, 641, 9, "x", "y"}};
    SetPanelLanguage(panelHandle, empty);
    EXPECT_EQ(Label(panelHandle, MAINPANEL_FITFILE), "Весь файл");
}

TEST(ErrorLog, AppendsToTheLogInTheProgramDirectory)
{
    const testing_support::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    // Text already in the log must survive, which shows that opening appends and does not
    // truncate.
    std::ofstream(dir / "vm_error_log.txt") << "earlier\n";
    CopyTextField(VelmoraPath, sizeof VelmoraPath, (dir.string() + "/").c_str());
    ASSERT_EQ(OpenErrorLog(), 0);
    AddErrorLog("one");
    AddErrorLog(" two");
    // Closing writes out what is still buffered; the file is read back only after that.
    CloseErrorLog();
    EXPECT_EQ(ErrorLog, nullptr);
    AddErrorLog("lost");   // no log: nothing happens
    std::stringstream text;
    text << std::ifstream(dir / "vm_error_log.txt").rdbuf();
    // The pieces stand as given: no line break or separator is added between calls.
    EXPECT_EQ(text.str(), "earlier\none two");

    // Missing directories are not created: opening returns 1 and `ErrorLog` stays null.
    CopyTextField(VelmoraPath, sizeof VelmoraPath, (dir.string() + "/no/such/dir/").c_str());
    EXPECT_EQ(OpenErrorLog(), 1);
    EXPECT_EQ(ErrorLog, nullptr);
    // The temporary directory goes away with this test, so the global must not keep naming it.
    VelmoraPath[0] = '\0';
}

} // namespace
