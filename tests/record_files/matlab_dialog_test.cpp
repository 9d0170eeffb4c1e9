// The "Export to MATLAB" dialog (MATLABPNL) through the headless harness.
#include "platform/ui/ui_gtest.h"
#include "tests/record_files/file_support.h"
#include "tests/support/headless_ui.h"
#include "velmora_uir.h"

namespace record_files_test {
namespace {

// Each test opens the panel through its menu callback, presses controls and compares the settings
// and files that result. Answers to file and directory prompts are queued before the press that
// asks for them.
class MatLabDialog : public RecordFilesTest {
protected:
    void SetUp() override
    {
        RecordFilesTest::SetUp();
        testing_support::StartHeadlessUi();
        MatLabRegisterCallbacks();
    }
    void TearDown() override
    {
        // A test leaves its panel open, even when an assertion ends it early, so the panel is
        // closed here with its own Exit button.
        if (GetActivePanel() > 0) uitest::PressButton(GetActivePanel(), MATLABPNL_EXIT);
        ProcessSystemEvents();
        // A leftover answer means that a prompt the test expected did not come up.
        EXPECT_EQ(uitest::PendingAnswers(), 0);
        uitest::StopScript();
        RecordFilesTest::TearDown();
    }
    // Calls the menu callback directly; a result above 0 is the handle of the opened panel.
    static int Open()
    {
        MATLAB_BAR_F(0, 0, nullptr, 0);
        return GetActivePanel();
    }
    // Reads the control's value when attribute is 0, otherwise the named attribute, such as
    // ATTR_DIMMED.
    static int Int(int panel, int control, int attribute = 0)
    {
        int v = -1;
        if (attribute == 0)
            GetCtrlVal(panel, control, &v);
        else
            GetCtrlAttribute(panel, control, attribute, &v);
        return v;
    }
    static std::string ItemLabel(int panel, int index)
    {
        std::string label;
        GetLabelFromIndex(panel, MATLABPNL_MODULES, index, &label);
        return label;
    }
    // Two recorded devices in files.
    void TwoRecordedRows()
    {
        MakeDeviceRow(0, "S0");
        MakeDeviceRow(1, "S1");
        std::strcpy(DevicesTree[0].file_suffix, "_A");
        std::strcpy(DevicesTree[1].file_suffix, "_B");
        DevicesTree[0].data_present = DevicesTree[1].data_present = 1;
        DevicesN = 2;
        // Together with data_present these two flags say that the data lies in files. A test that
        // wants another state changes them after this call and before Open.
        DataOn = 1;
        DiskOn = 1;
    }
};

TEST_F(MatLabDialog, RecordInMemoryListsNothingAndDimsTheButton)
{
    TwoRecordedRows();
    // Set before the panel opens, because the list is examined just as Open left it.
    DiskOn = 0;
    const int panel = Open();
    ASSERT_GT(panel, 0);
    int items = 0;
    GetNumListItems(panel, MATLABPNL_MODULES, &items);
    EXPECT_EQ(items, 1);
    EXPECT_EQ(ItemLabel(panel, 0), "Empty");
    // The "Empty" entry carries the value -2, which cannot be mistaken for a row index.
    EXPECT_EQ(Int(panel, MATLABPNL_MODULES), -2);
    EXPECT_EQ(Int(panel, MATLABPNL_START, ATTR_DIMMED), 1);
}

TEST_F(MatLabDialog, OptionsFollowTheControlsAtOnce)
{
    // Set before opening, since the panel takes the directory it shows from the setting.
    std::strcpy(MatLabSetting.dir, "/scripts");
    const int panel = Open();
    ASSERT_GT(panel, 0);
    std::string shown;
    GetCtrlVal(panel, MATLABPNL_DIR, &shown);
    EXPECT_EQ(shown, "/scripts");
    EXPECT_EQ(Int(panel, MATLABPNL_DIRSET, ATTR_DIMMED), 0);

    // Scripts now go beside the data, so the directory and its button have no effect and must be
    // dimmed.
    uitest::PressButton(panel, MATLABPNL_WHERE);
    uitest::PressButton(panel, MATLABPNL_SHOWINFO);
    EXPECT_EQ(MatLabSetting.use_data_dir, 1);
    EXPECT_EQ(MatLabSetting.show_info, 1);
    EXPECT_EQ(Int(panel, MATLABPNL_DIRSET, ATTR_DIMMED), 1);
    EXPECT_EQ(Int(panel, MATLABPNL_DIR, ATTR_DIMMED), 1);

    // The second press switches back to the chosen directory, which makes the directory button
    // usable again.
    uitest::PressButton(panel, MATLABPNL_WHERE);
    uitest::AnswerDirectory("/other");
    uitest::PressButton(panel, MATLABPNL_DIRSET);
    EXPECT_STREQ(MatLabSetting.dir, "/other");
    // An empty answer stands for a cancelled prompt: the directory chosen before must stay.
    uitest::AnswerDirectory("");
    uitest::PressButton(panel, MATLABPNL_DIRSET);
    EXPECT_STREQ(MatLabSetting.dir, "/other");
}

// Entry 0 of the list means all rows, so row r stands at entry r + 1; entry 2 is row 1 with serial
// S1.
TEST_F(MatLabDialog, WritesOneScriptPerRowOrTheChosenRow)
{
    TwoRecordedRows();
    int panel = Open();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(ItemLabel(panel, 0), "All modules");
    EXPECT_NE(ItemLabel(panel, 2).find("(S1)"), std::string::npos);

    // The row's suffix goes in before the extension: all.m becomes all_A.m and all_B.m.
    uitest::AnswerFile((dir / "all.m").string());
    uitest::PressButton(panel, MATLABPNL_START);
    EXPECT_TRUE(std::filesystem::exists(dir / "all_A.m"));
    EXPECT_TRUE(std::filesystem::exists(dir / "all_B.m"));

    // A dot in a directory name is no extension.
    const auto dotted = dir.path() / "run.1";
    std::filesystem::create_directory(dotted);
    uitest::ChooseItem(panel, MATLABPNL_MODULES, 2);
    // This name has no extension, so .m is added after the suffix. Taking the dot of run.1 for an
    // extension would cut the path inside the directory name.
    uitest::AnswerFile((dotted / "one").string());
    uitest::PressButton(panel, MATLABPNL_START);
    EXPECT_TRUE(std::filesystem::exists(dotted / "one_B.m"));
    EXPECT_FALSE(std::filesystem::exists(dotted / "one_A.m"));

    // A cancelled file prompt must end quietly, without an error message.
    uitest::AnswerFile("");
    uitest::PressButton(panel, MATLABPNL_START);
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace record_files_test
