// A file name typed without its extension in a save dialog, through the
// whole program: the file the name really stands for is asked about before
// it is replaced, in the language the program speaks.
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/math_data.h"
#include "analysis/math_menu.h"
#include "shell/main_exit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/numbered.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;
using testing_support::FileBytes;

struct ReplaceCase {
    int language_item;
    const char* question;
};

// What one language's round of saves left and asked.
struct ReplaceSeen {
    std::string first, after_no, after_yes;
    std::vector<uitest::PopupSeen> second_save;
};

const ReplaceCase kReplaceCases[] = {
    {MAINBAR_LANGUAGE_RUSSIAN, "m1.gra уже существует.\nЗаменить его?"},
    {MAINBAR_LANGUAGE_ENGLISH, "m1.gra already exists.\nDo you want to replace it?"},
};
std::vector<ReplaceSeen> g_seen;
fs::path g_folder;

// A line typed into the table's entry row, after the lines it holds.
void AddLine(const std::string& text)
{
    uitest::EditCell(MathPanel, MATHTABLE_TABLE, MakePoint(1, MathTableLines + 1), text);
}

// Settings -> Math table, saved as "m1" twice in each language: the second
// save is answered No (and the dialog it goes back to cancelled), a third Yes.
void SaveTheMathTableTwiceAndQuit(void*)
{
    for (const ReplaceCase& c : kReplaceCases) {
        const std::string round = std::to_string(g_seen.size());
        ReplaceSeen seen;
        const fs::path bare = g_folder / "m1";
        fs::remove(g_folder / "m1.gra");
        uitest::ChooseMenuItem(MenuHandle, c.language_item);
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_MATHTABLE);
        AddLine("a" + round + "=ch1+1");
        uitest::AnswerFile(bare.string());
        uitest::PressButton(MathPanel, MATHTABLE_SAVE);
        seen.first = FileBytes(g_folder / "m1.gra");

        AddLine("b" + round + "=ch2+1");
        const std::size_t before = uitest::Popups().size();
        uitest::AnswerFile(bare.string());
        uitest::AnswerConfirm(0);
        uitest::AnswerFile("");
        uitest::PressButton(MathPanel, MATHTABLE_SAVE);
        seen.second_save = PopupsSince(before);
        seen.after_no = FileBytes(g_folder / "m1.gra");

        uitest::AnswerFile(bare.string());
        uitest::AnswerConfirm(1);
        uitest::PressButton(MathPanel, MATHTABLE_SAVE);
        seen.after_yes = FileBytes(g_folder / "m1.gra");
        uitest::PressButton(MathPanel, MATHTABLE_EXIT);
        g_seen.push_back(seen);
    }
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN);
    Done(0, 0, nullptr, 0);
}

TEST_F(ProgramTest, ABareNameInASaveDialogAsksBeforeItsFileIsReplaced)
{
    g_seen.clear();
    g_folder = dir_ / "tables";
    fs::create_directories(g_folder);
    EXPECT_EQ(RunAFirstStartDoing(SaveTheMathTableTwiceAndQuit), 0);
    // The table the user typed goes with the program.
    MathTableLines = 0;
    for (auto& line : MathTable) line = MathLineStr{};
    MathLineSelected = 0;
    MathCurrentFormula = -1;

    ASSERT_EQ(g_seen.size(), std::size(kReplaceCases));
    for (std::size_t i = 0; i < g_seen.size(); ++i) {
        const ReplaceSeen& seen = g_seen[i];
        SCOPED_TRACE(kReplaceCases[i].question);
        ASSERT_FALSE(seen.first.empty()) << "the first save wrote m1.gra";
        ASSERT_EQ(seen.second_save.size(), 3u);
        EXPECT_EQ(seen.second_save[0].kind, uitest::PopupKind::FileSelect);
        EXPECT_EQ(seen.second_save[1].kind, uitest::PopupKind::Confirm);
        EXPECT_EQ(seen.second_save[1].title, seen.second_save[0].title) << "asked under the dialog's title";
        EXPECT_EQ(seen.second_save[1].text, kReplaceCases[i].question);
        EXPECT_EQ(seen.second_save[2].kind, uitest::PopupKind::FileSelect) << "No goes back to the dialog";
        EXPECT_EQ(seen.after_no, seen.first) << "No keeps the file byte for byte";
        EXPECT_NE(seen.after_yes, seen.first) << "Yes replaces it";
        EXPECT_NE(seen.after_yes.find(testing_support::Numbered("b", static_cast<long long>(i)) + "=ch2+1"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(g_folder / "m1")) << "nothing is written under the bare name";
}

} // namespace
