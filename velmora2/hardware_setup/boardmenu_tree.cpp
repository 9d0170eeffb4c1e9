// The device tree of the hardware-setup dialog: building and colouring the
// nodes, selection, check marks and switching devices on and off.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shared/var.h"
#include "hardware_setup/boardmenu.h"
#include "plugin_host/plugin.h"
#include "hardware_setup/boardmenu_preview.h"
#include "platform/ui/userint.h"
#include "shared/file_new_vars.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"

namespace {

// Builds the device tree and applies what the user does in it. CreateTree makes nodes from the
// rows of DevicesTree and keeps two parallel arrays, TreeRows for the row and TreeItems for the
// control's item index, through which later calls translate between the two. The tree callback
// stores a new selection in HardwareActiveRow, or writes a changed check mark to the row's used
// flag and then lets ChangeActiveState open or close the device. A crate and its modules are
// switched together. ShowItemColor redraws a node after its state has changed.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// What the user knows the row by beside its model: the serial, and for a
// plug-in its own name, as its page and tab show it (the row's serial is a
// key cut from the name, told apart by a number where names begin alike).
std::string DeviceName(int row)
{
    const PluginStr* p = PluginOfRow(row);
    return p && p->name[0] != '\0' ? PluginNameUtf8(*p) : RowText(DevicesTree[row].serial);
}

std::string NodeText(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& h = CatalogueOf(d);
    const std::string name = Field(h.full_name, sizeof h.full_name);
    const std::string serial = DeviceName(row);
    char text[256];
    // Only a crate module shows a slot. snprintf cuts a longer text to fit the buffer.
    if (h.kind == KindCrateModule)
        std::snprintf(text, sizeof text, Msg(Board21String), static_cast<unsigned>(d.slot + 1), name.c_str(),
                      serial.c_str());
    else
        std::snprintf(text, sizeof text, "%s (%s)", name.c_str(), serial.c_str());
    return d.from_file ? "File-> " + std::string(text) : std::string(text);
}

int NodeOfRow(int row)
{
    for (int i = 0; i < TreeItemsN; ++i)
        if (TreeRows[i] == row) return i;
    // Reached for a row without a node, such as one with no type or one past the node limit;
    // callers test for -1.
    return -1;
}

bool IsCrateRow(int row) { return CatalogueOf(DevicesTree[row]).kind == KindCrate; }
bool IsCrateModuleRow(int row) { return CatalogueOf(DevicesTree[row]).kind == KindCrateModule; }

// Opens a row and reports a failure; 0 when it opened.
int OpenAndReport(int row)
{
    const int failed = DeviceOpen(row);
    // Coloured before the message, so the tree already shows the result while the box is up.
    ShowItemColor(row);
    if (failed != 0) BoardBadConnectMessage(row);
    return failed;
}

void SwitchCrateOff(int crate)
{
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r) {
        if (r == crate || !IsCrateModuleRow(r) || DevicesTree[r].parent_row != crate) continue;
        // The modules lose their used flag here; the crate's own was cleared by the caller before
        // ChangeActiveState.
        DevicesTree[r].used = 0;
        rows.push_back(r);
    }
    // The crate goes last in the list, after the modules that sit in it.
    rows.push_back(crate);
    // All at once: a module that does not answer holds the others' closes
    // no longer than the one limit.
    CloseModules(rows);
    for (const int r : rows) ShowItemColor(r);
}

void SwitchCrateOn(int crate)
{
    const bool opened = DeviceOpen(crate) == 0;
    ShowItemColor(crate);
    for (int r = 0; r < DevicesN; ++r) {
        if (r == crate || !IsCrateModuleRow(r) || DevicesTree[r].parent_row != crate) continue;
        // Modules are marked used even if the crate did not open; they are then shown as switched
        // on but not opened. No module is tried in that case, so the user gets one message for the
        // crate.
        DevicesTree[r].used = 1;
        if (opened && DeviceOpen(r) != 0) BoardBadConnectMessage(r);
        ShowItemColor(r);
    }
    if (!opened) BoardBadConnectMessage(crate);
}

void SwitchCrateModuleOn(int row)
{
    const int crate = DevicesTree[row].parent_row;
    // A module whose parent row is not valid, or is the row itself, is opened on its own.
    if (crate < 0 || crate >= DevicesN || crate == row) {
        OpenAndReport(row);
        return;
    }
    if (DevicesTree[crate].opened) {
        OpenAndReport(row);
        return;
    }
    // A module needs its crate open, so switching on a module also switches on the crate. If that
    // fails, the crate alone is reported.
    DevicesTree[crate].used = 1;
    if (OpenAndReport(crate) != 0) {
        ShowItemColor(row); // switched on, not opened
        return;
    }
    OpenAndReport(row);
}

// Ends a running preview before the selection or the table changes.
void EndPreview() { StopPreviewMenuAdc(); }

void RefreshPages()
{
    UpdateChanTab();
    CreateSynchroTab();
    UpdateRateMenu();
}

} // namespace

void CreateTree()
{
    ClearListCtrl(HardwarePanel, HwTree);
    TreeItemsN = 0;
    // Rows beyond 100 nodes get none. A crate must stand before its modules in DevicesTree: a
    // module whose parent has no node yet is placed at the top level.
    for (int row = 0; row < DevicesN && TreeItemsN < 100; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (d.type_index <= 0) continue;
        const std::string text = NodeText(row);
        const int parentNode = IsCrateModuleRow(row) && !d.from_file ? NodeOfRow(d.parent_row) : -1;
        int item = 0;
        if (parentNode >= 0)
            item = InsertTreeItem(HardwarePanel, HwTree, VAL_CHILD, TreeItems[parentNode], VAL_LAST, text.c_str(), row);
        else
            item = InsertTreeItem(HardwarePanel, HwTree, VAL_SIBLING, -1, VAL_LAST, text.c_str(), row);
        if (item < 0) continue;
        // A child shifts the indexes of the nodes after it.
        for (int i = 0; i < TreeItemsN; ++i)
            if (TreeItems[i] >= item) ++TreeItems[i];
        // Stored after the shift, so the new item is not moved itself. Example: a crate at item 0
        // and a device at 1, then a module added under the crate takes item 1; the device moves to
        // 2 and TreeItems reads 0, 2, 1.
        TreeRows[TreeItemsN] = row;
        TreeItems[TreeItemsN] = item;
        ++TreeItemsN;
        ShowItemColor(row);
    }
}

void ShowItemColor(int row)
{
    const int node = NodeOfRow(row);
    if (node < 0) return;
    const DeviceTreeStr& d = DevicesTree[row];
    const int item = TreeItems[node];
    // Grey is for a device not in use, green for one in use and open, red for one in use but not
    // open. Rows from a file are blue and cannot be checked.
    int color = 0xC0C0C0, bold = 0, mark = d.used != 0 ? 1 : 0, markable = 1;
    if (d.from_file) {
        color = 0x0000FF;
        bold = 1;
        mark = 0;
        markable = 0;
    } else if (d.used) {
        color = d.opened ? 0x008000 : 0xFF0000;
        bold = 1;
    }
    if (markable) SetTreeItemAttribute(HardwarePanel, HwTree, item, ATTR_MARK_STATE, mark);
    SetTreeItemAttribute(HardwarePanel, HwTree, item, ATTR_CHECK_MODE, markable);
    SetTreeItemAttribute(HardwarePanel, HwTree, item, ATTR_TEXT_COLOR, color);
    SetTreeItemAttribute(HardwarePanel, HwTree, item, ATTR_TEXT_BOLD, bold);
}

int ChangeActiveState(int row)
{
    // Set before the range check, so a call with a bad row also counts as a change. The used flag
    // must already hold the wanted state; this method only carries it out.
    HardwareChanged = 1;
    if (row < 0 || row >= DevicesN) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    if (!d.used) {
        if (IsCrateRow(row)) {
            SwitchCrateOff(row);
        } else {
            if (d.opened) CloseModule(row);
            ShowItemColor(row);
        }
    } else if (IsCrateRow(row)) {
        SwitchCrateOn(row);
    } else if (IsCrateModuleRow(row)) {
        SwitchCrateModuleOn(row);
    } else {
        OpenAndReport(row);
    }
    return 0;
}

void BoardBadConnectMessage(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& h = CatalogueOf(d);
    char text[512];
    std::snprintf(text, sizeof text, Msg(Hardware6String), Field(h.full_name, sizeof h.full_name).c_str(),
                  RowText(d.serial).c_str());
    MessagePopup(Msg(Block14String), text);
}

int GetActiveTreeRow()
{
    int item = -1;
    if (TreeItemsN <= 0 || GetActiveTreeItem(HardwarePanel, HwTree, &item) < 0) return -1;
    for (int i = 0; i < TreeItemsN; ++i)
        if (TreeItems[i] == item) return TreeRows[i];
    return -1;
}

std::int32_t GetActiveTreeId()
{
    const int row = GetActiveTreeRow();
    return row < 0 ? -1 : CatalogueOf(DevicesTree[row]).type_code;
}

int HARDWARE_TREE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    EndPreview();
    const int row = GetActiveTreeRow();
    if (row < 0) {
        UpdateChanTab();
        return 0;
    }
    if (event == EVENT_VAL_CHANGED) {
        // Choosing the same row again does no rebuilding.
        if (row == HardwareActiveRow.load()) return 0;
        HardwareActiveRow = row;
        // A plug-in closed at a refused set-up opens again when chosen, if
        // it takes its set-up now; otherwise the user hears why.
        if (DevicesTree[row].is_plugin && DevicesTree[row].used && !DevicesTree[row].opened) {
            ReopenPluginRow(row);
            ShowItemColor(row);
        }
        RefreshPages();
        CheckDeviceTreeVars();
        CopyTextField(LastActiveDevice, sizeof LastActiveDevice, DevicesTree[row].serial);
        SetActiveTabPage(HardwarePanel, HwTab, TabIndexOfDevicePage(HardwareActiveTab));
        HardwareActiveTab = ActiveDevicePage();
        RefreshViewFormatRing(true);
        return 0;
    }
    HardwareActiveRow = row;
    DeviceTreeStr& d = DevicesTree[row];
    int item = 0, checked = 0;
    GetActiveTreeItem(HardwarePanel, HwTree, &item);
    IsListItemChecked(HardwarePanel, HwTree, item, &checked);
    const int used = checked != 0 ? 1 : 0;
    // A commit can come without a changed mark, so the device is touched only when the mark
    // differs from the flag. Rows from a file are never switched.
    if (!d.from_file && used != d.used) {
        d.used = used;
        ChangeActiveState(row);
    }
    CheckDeviceTreeVars();
    RefreshPages();
    RefreshViewFormatRing(true);
    return 0;
}
