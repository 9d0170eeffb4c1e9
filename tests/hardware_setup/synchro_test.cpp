// Board synchronisation pages and the choice of family pages, through the
// headless harness.
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "platform/ui/ui_gtest.h"
#include "velmora_uir.h"

namespace {

// Checks which synchronisation pages a device type gets and how their controls change the device
// row. SetUp builds a plain panel with a tab control in place of the dialog and links it through
// the pointers in HardwareDialog, which is why the handles live at file scope. A test first fills
// row 0 with Row(), then calls CreateSynchroTab, which builds the pages for that row and leaves
// the synchronisation page in SyncTabPanel. It then works the controls and compares the row's
// fields.
int DialogPanel = -1, ChanTab = -1;
std::atomic<std::int32_t> ActiveRow{0};

class SynchroPages : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // The resource directory has to be set before LoadSynchroPagePanels, which loads the page
        // panels.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        MenuAdcParmRegisterCallbacks();
        BoardMenuRegisterCallbacks(); // the advanced board page carries the dialog's callbacks
        // The pages alone: nothing the dialog plugs in.
        MenuAdcParmCalls = MenuAdcParmHooks{};
        ASSERT_EQ(LoadSynchroPagePanels(), 0) << GetLastUILoadError();
        // A stand-in for the dialog: tab control 16 with the two channel pages.
        DialogPanel = NewPanel(0, "setup", 0, 0, 600, 800);
        // Controls are numbered from 1 in order of creation. With SetupTabControl at 16, the loop
        // makes fifteen decorations as 1 to 15, and the tab control then receives 16.
        int tab = 0;
        while (tab < SetupTabControl) tab = NewCtrl(DialogPanel, tab + 1 == SetupTabControl ? CTRL_TAB : CTRL_DECORATION, "", 0, 0);
        // The two channel pages take indexes 0 and 1, so the pages under test start at index 2,
        // where PageTitles begins.
        InsertTabPage(DialogPanel, SetupTabControl, -1, "channels");
        InsertTabPage(DialogPanel, SetupTabControl, -1, "channels 2");
        HardwareDialog.panel = &DialogPanel;
        HardwareDialog.active_row = &ActiveRow;
        HardwareDialog.chan_tab_panel = &ChanTab;
        ActiveRow = 0;
        DevicesN = 1;
        DevicesTree[0] = DeviceTreeStr{};
    }
    void TearDown() override
    {
        DiscardPanel(DialogPanel);
        DiscardSynchroPagePanels();
        // The links point at this file's variables and the panel is already gone, so they are
        // cleared before another test can follow them.
        HardwareDialog = HardwareDialogLinks{};
        MenuAdcParmCalls = MenuAdcParmHooks{};
        DevicesTree[0] = DeviceTreeStr{};
        DevicesN = 0;
        UiHarnessTest::TearDown();
    }

    // Clears slot 0 and returns a reference to it, so a test sees what the page callbacks store
    // there. A second call wipes the same slot, and a reference taken earlier then shows the new
    // record.
    static DeviceTreeStr& Row(std::int32_t code)
    {
        DevicesTree[0] = DeviceTreeStr{};
        DevicesTree[0].type_index = FindCatalogueRowByCode(code);
        return DevicesTree[0];
    }
    static int Dimmed(int panel, int control)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
        return v;
    }
    static std::vector<std::string> PageTitles()
    {
        int n = 0;
        GetNumTabPages(DialogPanel, SetupTabControl, &n);
        std::vector<std::string> titles;
        // Skips the two channel pages that SetUp inserted.
        for (int i = 2; i < n; ++i) {
            int page = -1;
            GetPanelHandleFromTabPage(DialogPanel, SetupTabControl, i, &page);
            std::string t;
            GetPanelAttribute(page, ATTR_TITLE, &t);
            titles.push_back(t);
        }
        return titles;
    }
};

TEST_F(SynchroPages, AnalogModeEnablesItsControlsAndKindSwapsLevelAndCrossing)
{
    DeviceTreeStr& d = Row(TypeCodeU70);
    CreateSynchroTab();
    ASSERT_GT(SyncTabPanel, 0);
    const int page = SyncTabPanel;
    // A cleared row has mode 0, in which all six analog controls are dimmed.
    for (int c : {6, 8, 7, 9, 5, 4}) EXPECT_EQ(Dimmed(page, c), 1) << c;

    ASSERT_EQ(uitest::ChooseItem(page, SYNCHRO_P_MODE, 3), 0);
    EXPECT_EQ(d.sync_mode, 3);
    EXPECT_EQ(d.sync_channel, 0); // shown 1, stored 0
    for (int c : {6, 8, 7, 9}) EXPECT_EQ(Dimmed(page, c), 0) << c;
    EXPECT_EQ(Dimmed(page, 5), 0); // level
    EXPECT_EQ(Dimmed(page, 4), 1);

    // One press turns the kind from 0 to 1: the level control (5) is dimmed and control 4 becomes
    // usable.
    ASSERT_EQ(uitest::PressButton(page, SYNCHRO_P_KIND), 0);
    EXPECT_EQ(d.sync_analog_mode, 1);
    EXPECT_EQ(Dimmed(page, 5), 1);
    EXPECT_EQ(Dimmed(page, 4), 0);
    // Channels are shown from 1 and stored from 0, so a typed 4 is stored as 3.
    ASSERT_EQ(uitest::EnterValue(page, SYNCHRO_P_CHANNEL, "4"), 0);
    EXPECT_EQ(d.sync_channel, 3);

    // Leaving the analog mode only dims the controls. The kind and the channel stay in the row, so
    // choosing the mode again can bring them back.
    ASSERT_EQ(uitest::ChooseItem(page, SYNCHRO_P_MODE, 0), 0);
    for (int c : {6, 8, 7, 9, 5, 4}) EXPECT_EQ(Dimmed(page, c), 1) << c;
    EXPECT_EQ(d.sync_analog_mode, 1); // kept in the row
    EXPECT_EQ(d.sync_channel, 3);
}

TEST_F(SynchroPages, U73LineAndEdgeFollowTheDigitalStart)
{
    DeviceTreeStr& d = Row(TypeCodeU73);
    CreateSynchroTab();
    const int page = SyncTabPanel;
    int visible = -1;
    GetCtrlAttribute(page, SYNCHRO_P_LINE, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(Dimmed(page, SYNCHRO_P_LINE), 1);
    ASSERT_EQ(uitest::ChooseItem(page, SYNCHRO_P_MODE, 1), 0);
    EXPECT_EQ(Dimmed(page, SYNCHRO_P_LINE), 0);
    ASSERT_EQ(uitest::ChooseItem(page, SYNCHRO_P_LINE, 5), 0);
    // The chosen line goes into the second family_mode slot as it is, without the shift by one
    // that channels get.
    EXPECT_EQ(d.family_mode[1], 5);

    Row(TypeCodeU70);
    CreateSynchroTab();
    // SyncTabPanel is read afresh because the pages were created again for the new type.
    GetCtrlAttribute(SyncTabPanel, SYNCHRO_P_LINE, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
}

TEST_F(SynchroPages, U72PageStoresEveryControlAndTheU72LacksTheAnalogStart)
{
    DeviceTreeStr& d = Row(TypeCodeU72B);
    CreateSynchroTab();
    ASSERT_GT(SyncTabPanel, 0);
    EXPECT_EQ(Dimmed(SyncTabPanel, SYNCHROU72_KIND), 0);
    ASSERT_EQ(uitest::EnterValue(SyncTabPanel, SYNCHROU72_CHANNEL, "1"), 0);
    ASSERT_EQ(uitest::EnterValue(SyncTabPanel, SYNCHROU72_DELAY, "250"), 0);
    EXPECT_EQ(d.sync_channel, 0);
    // The delay is stored as typed, 250, while the channel typed as 1 is stored as 0.
    EXPECT_EQ(d.family_mode[0], 250);

    // On the plain U72 the same page comes up with these six controls dimmed.
    Row(TypeCodeU72);
    CreateSynchroTab();
    for (int c : {7, 4, 3, 8, 10, 9}) EXPECT_EQ(Dimmed(SyncTabPanel, c), 1) << c;
}

TEST_F(SynchroPages, PagesByFamily)
{
    struct Case { std::int32_t code; std::vector<std::string> titles; };
    const Case cases[] = {
        {TypeCodeU70, {"Настройки синхронизации", "Дополнительно"}},
        {TypeCodeU72, {"Настройки синхронизации U72", "Дополнительно"}},
        {TypeCodeKmx60, {"Синхронизация", "Дополнительно"}},
        {TypeCodeKmx63, {"Дополнительно"}},
        {TypeCodeP34, {}},
        {TypeCodeFile, {}},
    };
    // All cases share one tab control, so an exact match also shows that the previous type's pages
    // were removed. For example, the P34 case must end with no pages although the KMX63 before it
    // had one.
    for (const Case& c : cases) {
        Row(c.code);
        CreateSynchroTab();
        EXPECT_EQ(PageTitles(), c.titles) << c.code;
    }
}

TEST_F(SynchroPages, LoadedRecordRowsAreShownNotEdited)
{
    DeviceTreeStr& d = Row(TypeCodeU70);
    // The flag is set before CreateSynchroTab, since the page is built from the row as it stands
    // at that call.
    d.from_file = 1;
    CreateSynchroTab();
    int mode = -1;
    GetCtrlAttribute(SyncTabPanel, SYNCHRO_P_MODE, ATTR_CTRL_MODE, &mode);
    EXPECT_EQ(mode, VAL_INDICATOR);
}

} // namespace
