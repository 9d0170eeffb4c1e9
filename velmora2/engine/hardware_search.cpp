// Device discovery, opening and closing.
#include "engine/hardware_search.h"
#include "engine/device_calls.h"

#include <algorithm>
#include <cstring>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"

const char* const Hardware3String[2] = {"Модули и платы Арденик не обнаружны.",
                                        "No Ardenic modules or boards found."};
const char* const Hardware4String[2] = {
    "Успешно обнаружны и подключены следующие изделия Арденик:\n",
    "The following Ardenics devices have been successfully found and connected:\n"};
const char* const Hardware5String[2] = {"Не удалось подключить следующие изделия Арденик:\n",
                                        "The following Ardenics devices are not connected:\n"};

namespace {

// Title of every report (the program's common warning title).
const char* const kWarningTitle[2] = {"Предупреждение!", "Warning!"};

constexpr int kBoardSlots = 128;

bool SameSerial(const char (&a)[16], const char (&b)[16]) { return std::strncmp(a, b, 16) == 0; }

void ShowMessage(const char* text)
{
    const char* title = Msg(kWarningTitle);
    if (HardwareSearchCalls.show_message) {
        HardwareSearchCalls.show_message(title, text);
        return;
    }
    RecordedHardwareMessages().push_back(std::string(title) + "|" + text);
}

int TypeCodeOf(int row) { return CatalogueOf(DevicesTree[row]).type_code; }

int PluginInitRow(int row) { return HardwareSearchCalls.plugin_init ? HardwareSearchCalls.plugin_init(row) : 1; }

// Clears `row` and fills it from search entry `e`, then gives its defaults.
void FillRowFromSearch(int row, const HardwareSearchStr& e)
{
    DevicesTree[row] = DeviceTreeStr{};
    DeviceTreeStr& d = DevicesTree[row];
    d.type_index = e.type_index;
    std::memcpy(d.serial, e.serial, sizeof d.serial);
    std::memcpy(d.parent_serial, e.crate_serial, sizeof d.parent_serial);
    if (e.server_row >= 0 && e.server_row < CrateServerRows) {
        d.ip_address = KmxServerAddress(e.server_row);
        d.ip_port = KmxServerIp[e.server_row].port;
    }
    SetDeviceOptionDefaults(DevicesTreeOption[row]);
    SetHardwareDefault(row);
}

int FindRowBySerial(const char (&serial)[16])
{
    for (int r = 0; r < DevicesN; ++r)
        if (SameSerial(DevicesTree[r].serial, serial)) return r;
    return -1;
}

// Where a new crate module goes: after its crate and the modules that follow
// the crate; DevicesN (the end) when the crate is not in the tree.
int PlaceOfNewModule(const HardwareSearchStr& e)
{
    const int crate = FindRowBySerial(e.crate_serial);
    if (crate < 0) return DevicesN;
    int place = crate + 1;
    while (place < DevicesN && SameSerial(DevicesTree[place].parent_serial, e.crate_serial)) ++place;
    return place;
}

// One line of a report: full name, serial in parentheses.
std::string DeviceLine(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return std::string(CatalogueOf(d).full_name) + " (" + RowText(d.serial) + ")\n";
}

std::string OpenedLines()
{
    std::string text;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].opened) text += DeviceLine(r);
    return text;
}

std::string NotOpenedLines()
{
    std::string text;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].used && !DevicesTree[r].opened) text += DeviceLine(r);
    return text;
}

bool TreeHoldsCrateDevices()
{
    for (int r = 0; r < DevicesN; ++r) {
        const std::int32_t kind = CatalogueOf(DevicesTree[r]).kind;
        if (kind == KindCrate || kind == KindCrateModule) return true;
    }
    return false;
}

} // namespace

std::vector<std::string>& RecordedHardwareMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

int FindArdenicDevices()
{
    HardwareSearchN = 0;
    for (int slot = 0; slot < kBoardSlots && HardwareSearchN < HardwareSearchMax; ++slot) {
        std::int32_t type_index = 0;
        char name[64] = {};
        char serial[16] = {};
        const int rc = GetVoraxBoardName(slot, &type_index, name, serial);
        if (rc == 1) break;
        if (rc == 0) {
            char text[17] = {};
            std::memcpy(text, serial, 16);
            AddHardwareSearchEntry(type_index, text, "", -1);
        }
    }
    LookForPciExpress();
    LookForRX910();
    InitKmx();
    return 0;
}

int CreateDeviceTreeFromSerials()
{
    DevicesN = 0;
    for (int n = 0; n < MaxDevices && n < HardwareSearchN; ++n) {
        FillRowFromSearch(n, HardwareSearch[n]);
        DevicesN = n + 1;
    }
    CheckDeviceTreeVars();
    return 0;
}

int UpdateDeviceTreeFromSerials()
{
    for (int n = 0; n < HardwareSearchN && DevicesN <= MaxDevices - 1; ++n) {
        const HardwareSearchStr& e = HardwareSearch[n];
        if (const int row = FindRowBySerial(e.serial); row >= 0) {
            // A module moved to another crate keeps its row and settings.
            std::memcpy(DevicesTree[row].parent_serial, e.crate_serial, sizeof e.crate_serial);
            continue;
        }
        const bool module = IsValidTypeIndex(e.type_index) && Hardware[e.type_index].kind == KindCrateModule;
        int row = module ? PlaceOfNewModule(e) : DevicesN;
        if (row < DevicesN)
            InsertDevice(row);
        else
            row = DevicesN++;
        FillRowFromSearch(row, e);
    }
    CheckDeviceTreeVars();
    return 0;
}

int DeviceOpen(int row)
{
    if (row < 0 || row >= MaxDevices) return 1;
    const int rc = TypeCodeOf(row) == TypeCodePlugin ? PluginInitRow(row) : FamilyInit(ProgramDirectory(), row);
    DevicesTree[row].opened = rc == 0 ? 1 : 0;
    return rc;
}

int CloseModule(int row)
{
    if (row < 0 || row >= MaxDevices || DevicesTree[row].opened == 0) return 0;
    // A device whose call has not answered is left as it is: its thread is
    // still inside the device's library.
    if (DeviceCallPending(row)) return 0;
    if (TypeCodeOf(row) == TypeCodePlugin) {
        const int rc = HardwareSearchCalls.plugin_close ? HardwareSearchCalls.plugin_close(row) : 0;
        DevicesTree[row].opened = 0;
        return rc;
    }
    return FamilyClose(row);
}

int DeviceTreeCloseHardware()
{
    for (int r = 0; r < DevicesN; ++r) CloseModule(r);
    return 0;
}

int DeviceTreeInitHardware()
{
    DeviceTreeCloseHardware();
    int failed = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].used && DeviceOpen(r) != 0) ++failed;
    CheckDeviceTreeVars();
    return failed;
}

void InformUserAboutNewHardware(int firstStart)
{
    if (firstStart) {
        if (OpenedDevices == 0)
            ShowMessage(Msg(Hardware3String));
        else
            ShowMessage((std::string(Msg(Hardware4String)) + OpenedLines()).c_str());
        return;
    }
    if (OpenedDevices != ActiveDevices) ShowMessage((std::string(Msg(Hardware5String)) + NotOpenedLines()).c_str());
}

void InformUserAboutChangeHardware()
{
    if (OpenedDevices == ActiveDevices) return;
    std::string text;
    if (const std::string opened = OpenedLines(); !opened.empty()) text += Msg(Hardware4String) + opened + "\n";
    if (const std::string missing = NotOpenedLines(); !missing.empty()) text += Msg(Hardware5String) + missing;
    ShowMessage(text.c_str());
}

void OpenDevicesAtStartUp(int firstStart)
{
    if (ActiveDevices != 0) {
        bool listed = false;
        if (TreeHoldsCrateDevices()) {
            GetKmxActiveList();
            listed = true;
        }
        if (DeviceTreeInitHardware() == 0) return;
        if (!listed) GetKmxActiveList();
        DeviceTreeCloseHardware();
        FindArdenicDevices();
        UpdateDeviceTreeFromSerials();
        DeviceTreeInitHardware();
        InformUserAboutChangeHardware();
        return;
    }
    GetKmxActiveList();
    FindArdenicDevices();
    CreateDeviceTreeFromSerials();
    DeviceTreeInitHardware();
    InformUserAboutNewHardware(firstStart);
}
