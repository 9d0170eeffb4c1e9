// The frame of the hardware-setup dialog: opening with the backup of the
// device table, the panels it loads, re-scan, deletion, the two exits, the
// dispatch of channel-table edits and the live-view data callbacks.
#include "hardware_setup/boardmenu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/graph.h"
#include "display/window.h"
#include "drivers/kmx.h"
#include "hardware_setup/boardmenu_backup.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/boardmenu_plugin.h"
#include "hardware_setup/boardmenu_preview.h"
#include "hardware_setup/dac.h"
#include "hardware_setup/boardmenu_servers.h"
#include "hardware_setup/synchro.h"
#include "hardware_setup/u74_menu.h"
#include "display/graph_new.h"
#include "hardware_setup/menu_adc_parm.h"
#include "plugin_host/plugin_graph.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"

std::int32_t HardwarePanel = -1;
std::int32_t ChanTabPanel = -1;
std::int32_t TreeRows[100] = {};
std::int32_t TreeItems[100] = {};
std::int32_t TreeItemsN = 0;
std::atomic<std::int32_t> HardwareActiveRow{0};
std::int32_t HardwareActiveTab = 0;
std::int32_t HardwareChanged = 0;
std::int32_t InputSettingsChanged = 0;
std::int32_t PreviewOn = 0;
std::atomic<std::int32_t> PreviewChan{0};
std::atomic<std::int32_t> PreviewCycle{0};
std::int32_t ShowCellColor = 0xFFFFFF;
std::int32_t SyncTabPanel = -1;
std::int32_t AdvTabPanel = -1;
std::int32_t DspTabPanel = -1;
std::int32_t HardwarePages[HardwarePageCount] = {};

namespace {

// Panels in the order they are loaded; the dialog first.
// The synchronisation and advanced pages of the boards, the U72 and the
// KMX3/5/7/60/63/90 and digital modules come from LoadSynchroPagePanels.
constexpr std::array<int, HardwarePageCount> PageNumbers = {HARDWARE, KMX41CALIBR, KMXHUBADV, RX910DSP, KMX41ADV,
                                                            VORAXDAC, BOARDPLUGIN, U74PAGE1, U74PAGE2, RX920SYN,
                                                            KMX61ADV, KMX62ADV, KMX40ADV, KMX42ADV, KMX42TARE};

std::array<const LanguageItemStr*, HardwarePageCount>& PageLanguages()
{
    static std::array<const LanguageItemStr*, HardwarePageCount> tables = [] {
        std::array<const LanguageItemStr*, HardwarePageCount> t{};
        const std::pair<int, const LanguageItemStr*> own[] = {
            {22, LanguageHardware}, {43, LanguageKmxHubAdv}, {25, LanguageVoraxDac}, {24, LanguageRX920Syn},
            {38, LanguageKmx61Adv}, {39, LanguageKmx62Adv},  {31, LanguageKmx40Adv}, {52, LanguageBoardPlugin},
            {33, LanguageKMX41_CALIBR}, {32, LanguageKMX41_ADV}, {34, LanguageKmx42Adv}, {35, LanguageKmx42Tare},
            {16, LanguageRX910Dsp}, {14, LanguageU74Page1}, {15, LanguageU74Page2},
        };
        for (const auto& [number, table] : own)
            for (int i = 0; i < HardwarePageCount; ++i)
                if (PageNumbers[static_cast<std::size_t>(i)] == number) t[static_cast<std::size_t>(i)] = table;
        return t;
    }();
    return tables;
}

void DiscardLoadedPages()
{
    DiscardSynchroPagePanels();
    for (int i = 0; i < HardwarePageCount; ++i) {
        int& handle = HardwarePages[i];
        if (handle > 0) DiscardPanel(handle);
        handle = -1;
        SetupPagePanels[PageNumbers[static_cast<std::size_t>(i)]] = 0;
    }
    HardwarePanel = -1;
    ChanTabPanel = SyncTabPanel = AdvTabPanel = DspTabPanel = -1;
}

// Loads every panel; on a failure the ones already loaded go again.
bool LoadPages()
{
    for (int i = 0; i < HardwarePageCount; ++i) {
        const int handle = LoadPanel(0, "velmora.uir", PageNumbers[static_cast<std::size_t>(i)]);
        if (handle < 0) {
            DiscardLoadedPages();
            return false;
        }
        HardwarePages[i] = handle;
        SetupPagePanels[PageNumbers[static_cast<std::size_t>(i)]] = handle;
    }
    HardwarePanel = HardwarePages[0];
    if (LoadSynchroPagePanels() < 0) {
        DiscardLoadedPages();
        return false;
    }
    return true;
}

void LocalisePages()
{
    for (int i = 0; i < HardwarePageCount; ++i)
        if (const LanguageItemStr* table = PageLanguages()[static_cast<std::size_t>(i)])
            SetPanelLanguage(HardwarePages[i], table);
}

int TestAndCorrectTimeNow(int mode)
{
    return TestAndCorrectTime(mode);
}

void CreateGraphsNow(int keep) { CreateGraphs(keep); }

void CreatePluginGraphPanelsNow() { CreatePluginGraphPanels(); }

void MaximizeWindowNow(int panel) { MaximizeWindow(panel); }

// The record is gone: nothing is present any more.
void CloseRecord()
{
    CloseLoadedFiles();
    DataOn = 0;
    DiskOn = 0;
}

int RowWithSerial(const char* serial)
{
    for (int i = 0; i < TreeItemsN; ++i) {
        const DeviceTreeStr& d = DevicesTree[TreeRows[i]];
        if (std::strncmp(d.serial, serial, sizeof d.serial) == 0) return i;
    }
    return -1;
}

// The node of LastActiveDevice becomes the active item and its row the
// selected row; otherwise the first node stays selected.
void SelectLastActiveDevice()
{
    if (LastActiveDevice[0] == '\0') return;
    const int node = RowWithSerial(LastActiveDevice);
    if (node < 0) return;
    SetActiveCtrl(HardwarePanel, HwTree);
    SetActiveTreeItem(HardwarePanel, HwTree, TreeItems[node]);
    HardwareActiveRow = TreeRows[node];
}

void ExitCommon()
{
    // Nothing reads the device once the dialog is gone.
    StopPreviewMenuAdc();
    RemovePopup(0);
    DiscardLoadedPages();
}

// The rate, record-length and family-page modules read the dialog's state
// through these links.
void LinkDialogState()
{
    HardwareDialog.panel = &HardwarePanel;
    HardwareDialog.active_row = &HardwareActiveRow;
    HardwareDialog.chan_tab_panel = &ChanTabPanel;
    HardwareDialog.input_settings_changed = &InputSettingsChanged;
}

} // namespace

// The signal-processor page of the RX900 family shows the row's firmware
// settings.
void FillSignalProcessorPage(int page, int row)
{
    if (page <= 0 || row < 0 || row >= MaxDevices) return;
    DeviceTreeStr& d = DevicesTree[row];
    SetCtrlVal(page, RX910DSP_DSPLOAD, d.dsp_load);
    SetCtrlVal(page, RX910DSP_OWNRATE, rowf::DspOwnRate(d));
    SetCtrlVal(page, RX910DSP_FRAMEFREQ, rowf::DspFrameFreq(d));
    SetCtrlVal(page, RX910DSP_FIRMWARE, d.dsp_firmware);
    SetBlackfinPanelAttr(row);
}

int HardwarePageHandle(int panelNumber)
{
    if (panelNumber == HardwarePanelNumber) return HardwarePanel > 0 ? HardwarePanel : -1;
    if (panelNumber < 0 || panelNumber >= SetupPageSlots) return -1;
    return SetupPagePanels[panelNumber] > 0 ? SetupPagePanels[panelNumber] : -1;
}

const LanguageItemStr* HardwarePageLanguage(int panelNumber)
{
    for (int i = 0; i < HardwarePageCount; ++i)
        if (PageNumbers[static_cast<std::size_t>(i)] == panelNumber) return PageLanguages()[static_cast<std::size_t>(i)];
    return nullptr;
}

void SetHardwarePageLanguage(int panelNumber, const LanguageItemStr* table)
{
    for (int i = 0; i < HardwarePageCount; ++i)
        if (PageNumbers[static_cast<std::size_t>(i)] == panelNumber) PageLanguages()[static_cast<std::size_t>(i)] = table;
}

void RunHardwareSetup(int row, int tab)
{
    PreviewOn = 0;
    SyncTabPanel = -1;
    DevicesCopyN = std::clamp(DevicesN, 0, MaxDevices);
    std::copy_n(DevicesTree, DevicesCopyN, DevicesTreeCopy);
    BackupDialogTables();
    HardwareChanged = 0;
    InputSettingsChanged = 0;

    LinkDialogState();
    // Every row at the rate its device will run at, as the recording fits
    // them, so the record length and the total file size shown depend on
    // the settings only, never on which rows were selected before. The
    // devices are asked together: the dialog waits one limit at most.
    std::vector<int> rows(static_cast<std::size_t>(std::max(DevicesN, 0)));
    std::iota(rows.begin(), rows.end(), 0);
    TestRates(rows);
    CheckDeviceTreeVars();
    if (!LoadPages()) return;
    LocalisePages();
    CreateTree();

    HardwareActiveRow = TreeItemsN > 0 ? TreeRows[0] : 0;
    // The first node is the active item until another is chosen, so the
    // pages show the first device at once.
    if (TreeItemsN > 0) SetActiveTreeItem(HardwarePanel, HwTree, TreeItems[0]);
    if (row >= 0 && row < DevicesN) CopyTextField(LastActiveDevice, sizeof LastActiveDevice, DevicesTree[row].serial);
    SelectLastActiveDevice();

    UpdateChanTab();
    CreateSynchroTab();
    UpdateRateMenu();
    ShowMenuTime();
    FillKadrDeviceRing();

    SetCtrlVal(HardwarePanel, HwViewFormat, AdcSetting.preview_mode);
    SetCtrlVal(HardwarePanel, HwRamMode, AdcSetting.ram_mode);
    SetCtrlVal(HardwarePanel, HwAutofit, AdcSetting.preview_autoscale);
    RefreshViewFormatRing(false);

    if (row != -1) SetActiveTabPage(HardwarePanel, HwTab, TabIndexOfDevicePage(tab));
    HardwareActiveTab = ActiveDevicePage();

    TestAndCorrectTimeNow(0);
    MaximizeWindowNow(HardwarePanel);
    InstallPopup(HardwarePanel);
}

void HARDWARE_SETUP_F(int, int, void*, int) { RunHardwareSetup(-1, 0); }

int HARDWARE_TABLE_F(int, int, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_COMMIT) return 0;
    switch (GetActiveTreeId()) {
    case TypeCodeKmx90: EditKmx90ChanTable(eventData1, eventData2); break;
    case TypeCodeKmx40: EditKmx40ChanTable(eventData1, eventData2); break;
    default: EditChanTable(eventData1, eventData2); break;
    }
    return 0;
}

namespace {

// A device as the re-scan finds it again: new rows may come before it.
struct DeviceIdentity {
    std::int32_t type_index = -1;
    char serial[16] = {};
};

DeviceIdentity IdentityOf(int row)
{
    DeviceIdentity id;
    if (row < 0 || row >= DevicesN) return id;
    id.type_index = DevicesTree[row].type_index;
    std::memcpy(id.serial, DevicesTree[row].serial, sizeof id.serial);
    return id;
}

// Makes the device's node active again and its row the one the pages edit.
void ReselectDevice(const DeviceIdentity& id)
{
    for (int i = 0; i < TreeItemsN; ++i) {
        const DeviceTreeStr& d = DevicesTree[TreeRows[i]];
        if (d.type_index != id.type_index || std::memcmp(d.serial, id.serial, sizeof id.serial) != 0) continue;
        SetActiveTreeItem(HardwarePanel, HwTree, TreeItems[i]);
        HardwareActiveRow = TreeRows[i];
        return;
    }
}

} // namespace

int UPDATE_HARDWARE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    SetWaitCursor(1);
    CloseRecord();
    StopPreviewMenuAdc();
    HardwareChanged = 1;
    const DeviceIdentity selected = IdentityOf(HardwareActiveRow.load());
    DeviceTreeCloseHardware();
    ListActiveCrates();
    FindArdenicDevices();
    UpdateDeviceTreeFromSerials();
    DeviceTreeInitHardware();
    CreateTree();
    ReselectDevice(selected);
    FillKadrDeviceRing();
    SetWaitCursor(0);
    return 0;
}

namespace {

// The rows a delete of `row` removes, last row first: a crate's modules,
// which stand after it, then the row.
std::vector<int> RowsRemovedWith(int row)
{
    std::vector<int> rows;
    if (CatalogueOf(DevicesTree[row]).kind == KindCrate)
        for (int r = DevicesN - 1; r > row; --r)
            if (CatalogueOf(DevicesTree[r]).kind == KindCrateModule && DevicesTree[r].parent_row == row)
                rows.push_back(r);
    rows.push_back(row);
    return rows;
}

// The first row still in a call whose device a Cancel would put elsewhere
// (the backup holds another device in its place), or -1.
int HeldRowMovedByCancel()
{
    for (int r = FirstHeldRow(0); r >= 0; r = FirstHeldRow(r + 1)) {
        if (r >= DevicesN || r >= DevicesCopyN) return r;
        const DeviceTreeStr& now = DevicesTree[r];
        const DeviceTreeStr& backup = DevicesTreeCopy[r];
        if (now.type_index != backup.type_index || std::memcmp(now.serial, backup.serial, sizeof now.serial) != 0)
            return r;
    }
    return -1;
}

} // namespace

int HARDWARE_DELETE_MODULE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || DevicesN <= 0) return 0;
    // The rows from the deleted one on move: none of them may be in a call.
    if (const int held = FirstHeldRow(std::max(GetActiveTreeRow(), 0)); held >= 0) {
        MessagePopup(Msg(Block14String), RowHeldText(held, Hardware14String).c_str());
        return 0;
    }
    CloseRecord();
    StopPreviewMenuAdc();
    HardwareChanged = 1;
    int item = 0;
    GetActiveTreeItem(HardwarePanel, HwTree, &item);
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    const std::vector<int> removed = RowsRemovedWith(row);
    for (const int r : removed) DevicesTree[r].used = 0;
    CloseModules(removed);
    // A device that did not answer its close (told by now) keeps its row,
    // switched off, until the close answers into it.
    if (FirstHeldRow(row) < 0) {
        for (const int r : removed) {
            KeepPluginRecordOf(r);
            DeleteDevice(r);
        }
    }
    CheckDeviceTreeVars();
    CreateTree();
    // After the last node the one before it becomes active.
    if (TreeItemsN > 0) SetActiveTreeItem(HardwarePanel, HwTree, std::min(item, TreeItemsN - 1));
    FillKadrDeviceRing();
    DeviceTreeInitHardware();
    HARDWARE_TREE_F(panel, HwTree, EVENT_COMMIT, nullptr, 0, 0);
    return 0;
}

int HARDWARE_EXIT_SAVE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ExitCommon();
    ForgetDialogTables();
    CheckDeviceTreeVars();
    CreateStatTable(0);
    if (InputSettingsChanged && DataOn) {
        MessagePopup(Msg(Block14String), Msg(Board19String));
        CloseRecord();
        GraphSetting.x_left = 0;
        CreateGraphsNow(0);
        ShowFileInfo();
    } else {
        CreateGraphsNow(0);
    }
    CreatePluginGraphPanelsNow();
    return 0;
}

int HARDWARE_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The restore must not put another device in the row of one still in a
    // call: that call writes into its row when it answers.
    if (const int held = HeldRowMovedByCancel(); held >= 0) {
        MessagePopup(Msg(Block14String), RowHeldText(held, Hardware15String).c_str());
        return 0;
    }
    ExitCommon();
    if (HardwareChanged) DeviceTreeCloseHardware();
    DevicesN = std::clamp(DevicesCopyN, 0, MaxDevices);
    std::copy_n(DevicesTreeCopy, DevicesN, DevicesTree);
    RestoreDialogTables();
    if (HardwareChanged) {
        for (int r = 0; r < DevicesN; ++r) DevicesTree[r].opened = 0;
        DeviceTreeInitHardware();
    }
    CheckDeviceTreeVars();
    CreateStatTable(0);
    CreateGraphsNow(0);
    CreatePluginGraphPanelsNow();
    return 0;
}

int TestTabWidhtAndHeight(int panel)
{
    int chanWidth = 0, chanHeight = 0, width = 0, height = 0;
    GetPanelAttribute(ChanTabPanel, ATTR_WIDTH, &chanWidth);
    GetPanelAttribute(ChanTabPanel, ATTR_HEIGHT, &chanHeight);
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    if (width > chanWidth) {
        SetPanelAttribute(panel, ATTR_HEIGHT, static_cast<int>(height * 0.9));
        SetPanelAttribute(panel, ATTR_WIDTH, static_cast<int>(width * 0.9));
    }
    return 0;
}

void BoardMenuRegisterCallbacks()
{
    for (int i = 0; i < HardwarePageCount; ++i)
        if (const LanguageItemStr* table = PageLanguages()[static_cast<std::size_t>(i)])
            RegisterPanelLanguage(PageNumbers[static_cast<std::size_t>(i)], table);
    RegisterPageLanguage(HardwarePanelNumber, HARDWARE_TAB, 0, HardwareTabChan);
    RegisterPageLanguage(HardwarePanelNumber, HARDWARE_TAB, 1, HardwareTabChanKmx40);
    const std::pair<const char*, CtrlCallbackPtr> controls[] = {
        {"HARDWARE_TABLE_F", HARDWARE_TABLE_F},
        {"UPDATE_HARDWARE_F", UPDATE_HARDWARE_F},
        {"HARDWARE_DELETE_MODULE_F", HARDWARE_DELETE_MODULE_F},
        {"HARDWARE_EXIT_SAVE_F", HARDWARE_EXIT_SAVE_F},
        {"HARDWARE_EXIT_F", HARDWARE_EXIT_F},
        {"HARDWARE_TREE_F", HARDWARE_TREE_F},
        {"KMXHUB_START_MODE_F", KMXHUB_START_MODE_F},
        {"KMXHUB_START_OUT_F", KMXHUB_START_OUT_F},
        {"BOARD_TAB_F", BOARD_TAB_F},
        {"BOARD_DAC_F", BOARD_DAC_F},
        {"BOARD_TTL_F", BOARD_TTL_F},
        {"NOFILE_F", NOFILE_F},
        {"BRD_ADC_TIME_F", BRD_ADC_TIME_F},
        {"SET_ADC_TIME_DEFAULT_F", SET_ADC_TIME_DEFAULT_F},
        {"ADC_TIME_MODE_F", ADC_TIME_MODE_F},
        {"RX920_SYN_MODE_F", RX920_SYN_MODE_F},
        {"RX920_REFF_F", RX920_REFF_F},
        {"KMX61_SET_CUTOFF", KMX61_SET_CUTOFF},
        {"KMX61_SET_ZERO_MODE", KMX61_SET_ZERO_MODE},
        {"KMX61_SET_DATA_MODE", KMX61_SET_DATA_MODE},
        {"KMX61_SET_CURRENT", KMX61_SET_CURRENT},
        {"KMX62_SET_DATA_MODE", KMX62_SET_DATA_MODE},
        {"KMX62_SET_CURRENT", KMX62_SET_CURRENT},
        {"KMX40_SET_PARAM", KMX40_SET_PARAM},
        {"cb_KMX40_SetMaxFrameSize", cb_KMX40_SetMaxFrameSize},
        {"cb_KMX40_SetMaxFreq", cb_KMX40_SetMaxFreq},
        {"HARDWARE_RX910_BL_F", HARDWARE_RX910_BL_F},
        {"BL_SELECT_F", BL_SELECT_F},
        {"GET_PREVIRE_PARM_F", GET_PREVIRE_PARM_F},
    };
    for (const auto& [name, fn] : controls) RegisterCtrlCallback(name, fn);
    RegisterMenuCallback("HARDWARE_SETUP_F", HARDWARE_SETUP_F);
    KmxAddressRegisterCallbacks(); // the servers button of the dialog
    BridgePagesRegisterCallbacks();
    U74RegisterCallbacks();
    SynchroRegisterCallbacks();     // the family pages
    BoardPluginRegisterCallbacks(); // the plug-in device page
    DacRegisterCallbacks();         // the DAC button of the board pages
}
