// The hardware-setup dialog on simulated hardware, driven through the
// headless user interface: the tree, the channel table, OK and Cancel.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../drivers/driver_fixture.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "drivers/kmx90.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_fields.h"
#include "platform/ui/ui_test_harness.h"
#include "shared/file_new_vars.h"
#include "tests/support/headless_ui.h"
#include "tests/support/temp_dir.h"
#include "tree_node.h"

namespace {

// Drives the hardware-setup dialog by clicks, key entries and button presses, then compares the
// table and tree cells with the device rows in DevicesTree. The scenario gives two crates with
// modules of several types, and the fixture discovers and opens them before a test starts. Edits
// go straight into the rows while the dialog is open; HwExitSave keeps them and HwExit brings back
// the earlier rows, reopening devices that were switched on. Messages the dialog raises must be
// answered by the script in advance, and TearDown fails a test that leaves an answer unused.
const std::string kScenario = R"(crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 HUB0001 4
module HUB0001 1 KMX61 61001
module HUB0001 2 KMX3 3001
module HUB0001 3 KMX90 90001
module HUB0001 4 KMX40 40001
crate 127.0.0.1 11111 BOX0002 2
module BOX0002 1 KMX61 61002
module BOX0002 2 KMX42 42001
)";

int CreateGraphsCalls = 0;

class SetupDialog : public DriverTest {
protected:
    std::string Scenario() const override { return kScenario; }

    void SetUp() override
    {
        DriverTest::SetUp();
        testing_support::StartHeadlessUi();
        // Both hook tables are copied before the register calls below, so TearDown hands them on
        // as they were before this fixture ran.
        SavedAdcCalls = AdcCalls;
        SavedTreeCalls = DeviceTreeVarsCalls;
        MenuAdcParmRegisterCallbacks();
        BoardMenuRegisterCallbacks();
        // Starting from an empty hook set with only create_graphs filled in means that graphs are
        // counted here and not built.
        WindowCalls = WindowHooks{};
        WindowCalls.create_graphs = [](int) { ++CreateGraphsCalls; };
        CreateGraphsCalls = 0;
        Language = 1;
        LastActiveDevice[0] = '\0';
        DataOn = 0;
        DiscoverAndOpen();
        ASSERT_GT(DevicesN, 0);
    }

    void TearDown() override
    {
        // A test may end with the dialog still open; it is closed through OK first, because that
        // can raise a message and use up a scripted answer. Only then is the number of unused
        // answers meaningful, and it has to be read before the script is stopped.
        if (HardwarePanel > 0) HARDWARE_EXIT_SAVE_F(HardwarePanel, HwExitSave, EVENT_COMMIT, nullptr, 0, 0);
        ProcessSystemEvents();
        EXPECT_EQ(uitest::PendingAnswers(), 0) << "scripted popup answers were not used";
        uitest::StopScript();
        Language = 0;
        DataOn = 0;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        AdcCalls = SavedAdcCalls;
        DeviceTreeVarsCalls = SavedTreeCalls;
        DriverTest::TearDown();
    }

    decltype(AdcCalls) SavedAdcCalls{};
    decltype(DeviceTreeVarsCalls) SavedTreeCalls{};

    // Opens the dialog on `serial`'s row and checks the dialog is up.
    void Open(std::string_view serial, int tab = 0)
    {
        SCOPED_TRACE(serial);
        OpenHardwareSetupOn(RowOf(serial), tab);
    }

    static int NodeOf(int row) { return TreeNodeOf(row); }

    // Takes the table row first, while MakePoint wants the column first. Rows count from 1, so
    // channel index 0 is row 1. Column 2 holds the range, 5 the on/off state and 6 Show; 3 and 4
    // hold the two thresholds on a KMX90.
    static std::string CellText(int r, int c)
    {
        std::string text;
        GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(c, r), &text);
        return text;
    }
    static int CellAttr(int r, int c, int attribute)
    {
        // Starting at -1 keeps a failed read from passing as a plain 0, such as "not dimmed".
        int v = -1;
        GetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(c, r), attribute, &v);
        return v;
    }
    // Takes a row of DevicesTree and looks up its node, since node and row numbers need not agree.
    static int TreeAttr(int row, int attribute)
    {
        int v = -1;
        GetTreeItemAttribute(HardwarePanel, HwTree, NodeOf(row), attribute, &v);
        return v;
    }
};

TEST_F(SetupDialog, TreeListsEveryDeviceWithModulesUnderTheirCrate)
{
    Open("61001");
    ASSERT_EQ(TreeItemsN, DevicesN);
    for (int i = 0; i < TreeItemsN; ++i) {
        const int row = TreeRows[i];
        // -2 is neither a node nor the -1 of a top-level item, so a call that sets nothing fails
        // the comparison.
        int parent = -2;
        GetTreeItemParent(HardwarePanel, HwTree, TreeItems[i], &parent);
        const bool module = CatalogueOf(DevicesTree[row]).kind == KindCrateModule;
        // A crate module hangs under the node of its parent_row; any other kind of device stands
        // at the top level.
        EXPECT_EQ(parent, module ? NodeOf(DevicesTree[row].parent_row) : -1) << Serial(row);
        int value = -1;
        GetValueFromIndex(HardwarePanel, HwTree, TreeItems[i], &value);
        // The item carries its device row as its value, which ties a node to the row it stands
        // for.
        EXPECT_EQ(value, row);
        EXPECT_EQ(TreeAttr(row, ATTR_MARK_STATE), DevicesTree[row].used ? 1 : 0);
        // Green text marks an opened device and red one that is not open.
        EXPECT_EQ(TreeAttr(row, ATTR_TEXT_COLOR), DevicesTree[row].opened ? 0x008000 : 0xFF0000);
    }
    std::string label;
    GetLabelFromIndex(HardwarePanel, HwTree, NodeOf(RowOf("61002")), &label);
    EXPECT_EQ(label, "Slot 1 KMX61 (61002)") << "full name and slot of a crate module";
}

TEST_F(SetupDialog, ChannelTableShowsTheSelectedRow)
{
    const int row = RowOf("61001");
    // Channel index 1 is table row 2; it is switched off before the dialog is built so that the
    // two states can be compared side by side.
    DevicesTree[row].chan_on[1] = 0;
    Open("61001");
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    EXPECT_EQ(rows, DevicesTree[row].nch_max);
    EXPECT_EQ(CellText(1, 5), "ON");
    EXPECT_EQ(CellAttr(1, 5, ATTR_CELL_BGCOLOR), 0x00FF00);
    EXPECT_EQ(CellText(2, 5), "OFF");
    EXPECT_EQ(CellAttr(2, 5, ATTR_CELL_BGCOLOR), 0xC0C0C0);
    EXPECT_EQ(CellAttr(2, 6, ATTR_CELL_DIMMED), 1) << "Show of a channel that is off";
    EXPECT_EQ(CellAttr(1, 6, ATTR_CELL_DIMMED), 0);
}

TEST_F(SetupDialog, RangeEditIsKeptByOkAndUndoneByCancel)
{
    const int row = RowOf("61001");
    for (const bool ok : {true, false}) {
        // Reset on both passes, because the OK pass leaves range 1 behind and the Cancel pass
        // needs 0 to return to.
        DevicesTree[row].range[0] = 0;
        Open("61001");
        // A click on a range cell steps to the next range, here from 0 to 1 for channel index 0,
        // and the row changes at once, before OK.
        ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(2, 1)), 0);
        EXPECT_EQ(DevicesTree[row].range[0], 1);
        EXPECT_EQ(CellText(1, 2), RangeNameText(CatalogueOf(DevicesTree[row]).range_names[1]));   // English: V
        EXPECT_EQ(InputSettingsChanged, 1);
        uitest::PressButton(HardwarePanel, ok ? HwExitSave : HwExit);
        // Both buttons close the dialog and leave -1 as the panel handle, which is why the fixture
        // tests for a handle above 0.
        EXPECT_EQ(HardwarePanel, -1);
        EXPECT_EQ(DevicesTree[row].range[0], ok ? 1 : 0) << (ok ? "OK" : "Cancel");
    }
}

TEST_F(SetupDialog, OkAfterAShapeChangeClosesAPresentRecordWithAWarning)
{
    struct Case {
        bool edit;
        int data_on;
        bool warned;
    };
    // The warning needs both a changed data shape and a present record; the second and third cases
    // each take one of the two away.
    for (const Case c : {Case{true, 1, true}, Case{true, 0, false}, Case{false, 1, false}}) {
        DataOn = c.data_on;
        Open("61001");
        // The click toggles the channel and OK keeps the result, so the second case finds it off
        // and switches it back on. Either direction changes the data shape.
        if (c.edit) uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(5, 1)); // channel 1 off
        // The answer has to be queued before the press, as the warning comes up during it. Queuing
        // one where no warning is due would fail the check in TearDown.
        if (c.warned) uitest::AnswerMessage();
        // Popups pile up over the cases, so the difference in their number is compared, not the
        // total.
        const auto before = uitest::Popups().size();
        uitest::PressButton(HardwarePanel, HwExitSave);
        EXPECT_EQ(uitest::Popups().size() - before, c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(uitest::Popups().back().text, "Hardware settings were changed. Opened files will be closed.");
        }
        EXPECT_EQ(DataOn.load(), c.warned ? 0 : c.data_on);
        uitest::StartScript();
    }
}

TEST_F(SetupDialog, TurningAChannelOffUpdatesCellsAndRow)
{
    const int row = RowOf("61001");
    DevicesTree[row].chan_on[0] = DevicesTree[row].chan_on[1] = 1;
    // Recomputes the frame layout for the two channels just switched on, so that nch read below is
    // a true starting count and must fall by exactly one.
    CheckDeviceTreeVars();
    Open("61001");
    const int nch = DevicesTree[row].nch;
    uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(5, 2));
    EXPECT_EQ(DevicesTree[row].chan_on[1], 0);
    EXPECT_EQ(DevicesTree[row].nch, nch - 1) << "frame layout recomputed";
    EXPECT_EQ(CellText(2, 5), "OFF");
    // A channel that is off has nothing to preview or calibrate, so the cells in columns 6 and 7
    // are dimmed together.
    EXPECT_EQ(CellAttr(2, 6, ATTR_CELL_DIMMED), 1);
    EXPECT_EQ(CellAttr(2, 7, ATTR_CELL_DIMMED), 1);
    uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(5, 2));
    EXPECT_EQ(DevicesTree[row].chan_on[1], 1);
    EXPECT_EQ(CellAttr(2, 5, ATTR_CELL_BGCOLOR), 0x00FF00);
}

TEST_F(SetupDialog, SwitchingOffIsUndoneByCancelWhichReopensTheDevice)
{
    const int row = RowOf("61001");
    Open("61001");
    // Clearing the check box closes the device immediately, not at OK; the grey text then sets it
    // apart from a device that is wanted but failed to open, which is red.
    ASSERT_EQ(uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(row), false), 0);
    EXPECT_EQ(DevicesTree[row].used, 0);
    EXPECT_EQ(DevicesTree[row].opened, 0);
    EXPECT_EQ(HardwareChanged, 1);
    EXPECT_EQ(TreeAttr(row, ATTR_TEXT_COLOR), 0xC0C0C0);
    uitest::PressButton(HardwarePanel, HwExit);
    EXPECT_EQ(DevicesTree[row].used, 1);
    EXPECT_EQ(DevicesTree[row].opened, 1) << "Cancel reopens the restored switched-on rows";
}

TEST_F(SetupDialog, CrateSwitchesItsModulesOffAndAModuleSwitchesItsCrateOn)
{
    const int crate = RowOf("BOX0002");
    const int module = RowOf("61002");
    Open("61001");
    // Only the crate is clicked; its module must follow in the row, in the open state and in the
    // tree mark.
    uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(crate), false);
    EXPECT_EQ(DevicesTree[crate].opened, 0);
    EXPECT_EQ(DevicesTree[module].used, 0);
    EXPECT_EQ(DevicesTree[module].opened, 0);
    EXPECT_EQ(TreeAttr(module, ATTR_MARK_STATE), 0);

    // The other direction: a module is reached through its crate, so marking the module alone has
    // to switch on and open the crate too.
    uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(module), true);
    EXPECT_EQ(DevicesTree[crate].used, 1);
    EXPECT_EQ(DevicesTree[crate].opened, 1);
    EXPECT_EQ(DevicesTree[module].opened, 1);
    EXPECT_EQ(TreeAttr(crate, ATTR_MARK_STATE), 1);
}

TEST_F(SetupDialog, ADeviceThatCannotOpenIsReportedAndShownRed)
{
    const int row = RowOf("61001");
    Open("61001");
    // The device is already open from SetUp, so it is switched off first; marking it again is what
    // makes the opening call that is set to fail.
    uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(row), false);
    kmxsim::FailCall("61001", "KMX61_Open", KMX_ERR_NO_SERVER);
    uitest::AnswerMessage();
    uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(row), true);
    ASSERT_FALSE(uitest::Popups().empty());
    EXPECT_EQ(uitest::Popups().back().title, "Warning!");
    EXPECT_EQ(uitest::Popups().back().text, "Cann't connect to KMX61 (61001)");
    // The failed opening does not clear the user's choice: the row stays switched on, and only the
    // red text shows that it is not open.
    EXPECT_EQ(DevicesTree[row].used, 1);
    EXPECT_EQ(TreeAttr(row, ATTR_TEXT_COLOR), 0xFF0000);
}

TEST_F(SetupDialog, SelectingAnotherNodeMakesItsRowTheEditedOne)
{
    Open("61001");
    const int row = RowOf("90001");
    uitest::SelectTreeItem(HardwarePanel, HwTree, NodeOf(row));
    EXPECT_EQ(HardwareActiveRow.load(), row);
    EXPECT_STREQ(LastActiveDevice, "90001");
    int page = -1;
    GetActiveTabPage(HardwarePanel, HwTab, &page);
    EXPECT_EQ(page, 1) << "the KMX90 channel page";
    int visible = -1;
    GetCtrlAttribute(HardwarePanel, HwViewFormat, ATTR_VISIBLE, &visible);
    // The view format control is hidden while a KMX90 row is selected.
    EXPECT_EQ(visible, 0);
}

TEST_F(SetupDialog, Kmx90ThresholdsAreKeptInOrderAndCorrected)
{
    const int row = RowOf("90001");
    DeviceTreeStr& d = DevicesTree[row];
    d.range[0] = 0;
    // Stored the wrong way round on purpose: opening the dialog must exchange them, giving 2.5 as
    // high and -1.25 as low.
    rowf::ThresholdHi(d, 0) = -1.25;
    rowf::ThresholdLo(d, 0) = 2.5;
    Open("90001");
    EXPECT_EQ(rowf::ThresholdHi(d, 0), 2.5);
    EXPECT_EQ(rowf::ThresholdLo(d, 0), -1.25);
    // 12 V on the ±10 V range is clamped onto the module's grid.
    uitest::EditCell(ChanTabPanel, ChanTable, MakePoint(3, 1), "12");
    // The expected value comes from the driver's own correction for range 0, so the dialog and the
    // module agree on the same grid.
    EXPECT_EQ(rowf::ThresholdHi(d, 0), KMX90_TestAndCorrectThreshold(0, 12.0));
    EXPECT_LT(rowf::ThresholdHi(d, 0), 10.19);
    // A low threshold above the high one swaps the two, in the row and the cells.
    uitest::EditCell(ChanTabPanel, ChanTable, MakePoint(3, 1), "1");
    uitest::EditCell(ChanTabPanel, ChanTable, MakePoint(4, 1), "5");
    // The low threshold was still -1.25 when 1 was typed as the high one, so nothing moved then.
    // The 5 typed as the low one exceeds 1, and the pair becomes 5 and 1, each put on the grid.
    EXPECT_EQ(rowf::ThresholdHi(d, 0), KMX90_TestAndCorrectThreshold(0, 5.0));
    EXPECT_EQ(rowf::ThresholdLo(d, 0), KMX90_TestAndCorrectThreshold(0, 1.0));
    double hi = 0.0;
    GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(3, 1), &hi);
    EXPECT_EQ(hi, rowf::ThresholdHi(d, 0));
    EXPECT_EQ(InputSettingsChanged, 0) << "thresholds do not change the data shape";
}

TEST_F(SetupDialog, Kmx3ResistanceRangeTakesThePairedChannel)
{
    const int row = RowOf("3001");
    DeviceTreeStr& d = DevicesTree[row];
    d.range[2] = 2;
    // Channel index 10 is the partner of index 2, eight further on, and sits in table row 11. It
    // is switched on first so that losing it to the resistance range can be seen.
    d.chan_on[10] = 1;
    Open("3001");
    uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(2, 3)); // range 2 -> 3: resistance
    EXPECT_EQ(d.range[2], 3);
    EXPECT_EQ(d.chan_on[10], 0);
    EXPECT_EQ(CellAttr(11, 1, ATTR_CELL_DIMMED), 1);
    EXPECT_EQ(CellText(11, 5), "OFF");
}

TEST_F(SetupDialog, DeleteRemovesTheRowAndCancelBringsItBack)
{
    const int n = DevicesN;
    Open("61002");
    uitest::PressButton(HardwarePanel, HwDelete);
    EXPECT_EQ(DevicesN, n - 1);
    // RowOf gives -1 for a serial number that no longer has a row.
    EXPECT_EQ(RowOf("61002"), -1);
    EXPECT_EQ(HardwareChanged, 1);
    uitest::PressButton(HardwarePanel, HwExit);
    EXPECT_EQ(DevicesN, n);
    // The row is looked up by serial number again, since deleting and restoring may move rows.
    EXPECT_GE(RowOf("61002"), 0);
    EXPECT_EQ(DevicesTree[RowOf("61002")].opened, 1);
}

TEST_F(SetupDialog, FileSizeIsShownOnlyWhileTheDialogIsOpen)
{
    TotalFileBytes = 0;
    EXPECT_EQ(ShowFileSize(), 0); // closed: nothing to write into
    Open("61001");
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // A megabyte is 1048576 bytes here: 3 * 1048576 / 2 = 1572864 bytes show as 1.50. The largest
    // 64-bit count, 2^64 - 1, is shown as 2^44 MB after rounding, which also proves that the total
    // is taken as unsigned.
    for (const Case c : {Case{0, "Total file size 0.00 MB"}, Case{3 * 1048576ull / 2, "Total file size 1.50 MB"},
                         Case{~0ull, "Total file size 17592186044416.00 MB"}}) {
        TotalFileBytes = c.bytes;
        ShowFileSize();
        std::string text;
        GetCtrlVal(HardwarePanel, HwFileSize, &text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(SetupDialog, ARowFromARecordIsBlueWithoutACheckBoxAndTheRawFileHasNoNode)
{
    const int row = RowOf("61002");
    DevicesTree[row].from_file = 1;
    DevicesTree[0].type_index = 0; // an imported raw file in row 0: no node
    Open("61001");
    // With row 0 left out, the tree has one item fewer than there are rows, so code that took an
    // item's position for its row would now be off by one.
    EXPECT_EQ(TreeItemsN, DevicesN - 1);
    EXPECT_EQ(NodeOf(0), -1);
    std::string label;
    GetLabelFromIndex(HardwarePanel, HwTree, NodeOf(row), &label);
    EXPECT_EQ(label, "File-> Slot 1 KMX61 (61002)");
    int parent = -2;
    GetTreeItemParent(HardwarePanel, HwTree, NodeOf(row), &parent);
    EXPECT_EQ(parent, -1) << "a module from a record is a top-level node";
    EXPECT_EQ(TreeAttr(row, ATTR_CHECK_MODE), 0);
    EXPECT_EQ(TreeAttr(row, ATTR_TEXT_COLOR), 0x0000FF);
    EXPECT_EQ(TreeAttr(row, ATTR_TEXT_BOLD), 1);
    // Selecting the node after the raw file edits that node's row.
    uitest::SelectTreeItem(HardwarePanel, HwTree, NodeOf(row));
    EXPECT_EQ(HardwareActiveRow.load(), row);
}

// The pixels (0xRRGGBB, top row first) of a ".bmp" file of 24 or 32 bits a
// pixel, read by the file format's own header fields; empty when it is not one.
uitest::ShownPixels ReadBmp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Joins bytes with the lowest first, as the format stores them: 36 00 00 00 in hex gives 54.
    // It does not check the range, so the size tests below must come before the reads they cover.
    const auto le = [&b](std::size_t at, std::size_t bytes) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v |= std::uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
        return v;
    };
    uitest::ShownPixels picture;
    // 54 bytes are the 14-byte file header and the 40-byte information header, which hold the
    // fields read next.
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return picture;
    const std::uint32_t data = le(10, 4);
    const auto width = static_cast<std::int32_t>(le(18, 4));
    const auto height = static_cast<std::int32_t>(le(22, 4)); // negative: top row first
    const std::uint32_t bytes_per_pixel = le(28, 2) / 8;
    if (width <= 0 || height == 0 || (bytes_per_pixel != 3 && bytes_per_pixel != 4)) return picture;
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15, and (15 + 3) / 4 *
    // 4 = 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
    // Covers the whole pixel area at once, so the loops below need no check of their own.
    if (b.size() < data + stride * rows) return picture;
    picture.width = width;
    picture.height = static_cast<int>(rows);
    for (std::size_t y = 0; y < rows; ++y) {
        // A positive height means that the bottom row is stored first: with 10 rows, the top row y
        // = 0 is read from stored row 9.
        const std::size_t row = height < 0 ? y : rows - 1 - y;
        // A pixel is stored as blue, green, red, so three bytes read lowest first give 0xRRGGBB;
        // the fourth byte of a 32-bit pixel is skipped.
        for (std::int32_t x = 0; x < width; ++x)
            picture.rgb.push_back(static_cast<int>(le(data + row * stride + static_cast<std::size_t>(x) * bytes_per_pixel, 3)));
    }
    return picture;
}

// A picture of the dialog for looking at its layout: the whole panel, and
// where the device tree stands, the tree as the screen shows it.
TEST_F(SetupDialog, SavesAPictureOfTheDialog)
{
    Open("61001");
    const testing_support::TempDir dir;
    const auto path = dir / "hardware_setup_dialog.bmp";
    ASSERT_EQ(SavePanelDisplayToFile(HardwarePanel, 0, MakeRect(0, 0, -1, -1), -1, -1, path.string().c_str()), 0);
    const uitest::ShownPixels picture = ReadBmp(path);
    int width = 0, height = 0, top = 0, left = 0;
    GetPanelAttribute(HardwarePanel, ATTR_WIDTH, &width);
    GetPanelAttribute(HardwarePanel, ATTR_HEIGHT, &height);
    // The sizes must match exactly, because the tree's position in the panel is used below as its
    // position in the picture. An unreadable file gives an empty picture and fails here as well.
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    GetCtrlAttribute(HardwarePanel, HwTree, ATTR_TOP, &top);
    GetCtrlAttribute(HardwarePanel, HwTree, ATTR_LEFT, &left);
    const uitest::ShownPixels tree = uitest::ShownOnScreen(HardwarePanel, HwTree);
    ASSERT_GT(tree.width, 0);
    // These two bounds keep the index into the picture inside its pixels.
    ASSERT_LE(left + tree.width, picture.width);
    ASSERT_LE(top + tree.height, picture.height);
    // The current item may be drawn in the colours of a window that does
    // not have the focus; everything else is as on the screen.
    int same = 0;
    // Tree pixel (x, y) lies at (left + x, top + y) of the picture, and both are stored row by row
    // from the top.
    for (int y = 0; y < tree.height; ++y)
        for (int x = 0; x < tree.width; ++x)
            same += tree.rgb[static_cast<std::size_t>(y * tree.width + x)] ==
                    picture.rgb[static_cast<std::size_t>((top + y) * picture.width + left + x)];
    // Nine tenths must agree: for a tree of 200 by 300 pixels, 54000 of 60000.
    EXPECT_GE(same, tree.width * tree.height * 9 / 10) << "of " << tree.width * tree.height << " pixels of the device tree";
}

// The dialog as each device shows it, in both languages: the dialog, its
// channel page and the device's own pages, laid out without overlaps, past
// edges or cut texts. The frequency and frame modules show the second
// channel page, each with its own controls.
TEST_F(SetupDialog, EachDeviceShowsItsPagesInBothLanguages)
{
    // A desktop screen: the offscreen one is smaller than the dialog, which
    // opening would then shrink to it.
    const std::int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    for (const char* serial : {"61001", "3001", "90001", "40001", "42001"}) {
        for (const int language : {0, 1}) {
            // Set before the dialog is opened, since its texts are chosen for the language while
            // it is built.
            Language = language;
            Open(serial);
            // The tab pages are panels of their own, so the dialog is checked first and its pages
            // one by one after it.
            std::vector<std::string> problems = uitest::LayoutProblems(HardwarePanel);
            int pages = 0;
            GetNumTabPages(HardwarePanel, HwTab, &pages);
            for (int i = 0; i < pages; ++i) {
                int page = 0;
                GetPanelHandleFromTabPage(HardwarePanel, HwTab, i, &page);
                for (std::string& p : uitest::LayoutProblems(page))
                    problems.push_back("page " + std::to_string(i) + ": " + std::move(p));
            }
            // The problems are joined into one message, so a failure lists them together for that
            // device and language.
            std::string all;
            for (const std::string& p : problems) all += p + "\n";
            EXPECT_TRUE(problems.empty()) << serial << ", language " << language << ":\n" << all;
            // Closed with Cancel so that the next pass opens the dialog afresh, with the device
            // rows as they were.
            uitest::PressButton(HardwarePanel, HwExit);
        }
    }
    // The screen size is shared by the whole program, so later tests must find the former values.
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;
}

} // namespace
