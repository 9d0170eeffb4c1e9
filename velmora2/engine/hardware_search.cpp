// Device discovery, opening and closing.
#include "engine/hardware_search.h"
#include "engine/device_calls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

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

const char* const Hardware7String[2] = {
    "Сервер крейтов %s не ответил на поиск за %u с: его крейты не найдены.",
    "Crate server %s did not answer the search within %u s: its crates were not found."};
const char* const Hardware8String[2] = {
    "Крейт %s не ответил на поиск за %u с: он и его модули не найдены.",
    "Crate %s did not answer the search within %u s: it and its modules were not found."};
const char* const Hardware9String[2] = {
    "Модуль в гнезде %s крейта %s не ответил на поиск за %u с: он не найден.",
    "The module in slot %s of crate %s did not answer the search within %u s: it was not found."};
const char* const Hardware10String[2] = {
    "Плата в гнезде %s драйвера плат не ответила на поиск за %u с: она и платы после неё не найдены.",
    "The board in slot %s of the board driver did not answer the search within %u s: it and the boards after it "
    "were not found."};
const char* const Hardware11String[2] = {
    "Устройства %s не ответили на поиск за %u с: они не найдены.",
    "The %s devices did not answer the search within %u s: none of them was found."};
const char* const Hardware12String[2] = {
    "Модуль %s (%s) не ответил на подключение за %u с: он не подключён.",
    "Module %s (%s) did not answer its opening within %u s: it is not connected."};
const char* const Hardware13String[2] = {
    "Модуль %s (%s) не ответил на отключение за %u с: он не будет подключён снова, пока не ответит.",
    "Module %s (%s) did not answer its closing within %u s: it is not opened again until it answers."};
const char* const Hardware14String[2] = {
    "Модуль %s (%s) ещё не ответил на прежний вызов: пока он не ответит, устройства перед ним и его самого "
    "удалить нельзя.",
    "Module %s (%s) has not answered an earlier call yet: until it answers, neither it nor a device before it "
    "can be deleted."};
const char* const Hardware15String[2] = {
    "Модуль %s (%s) ещё не ответил на прежний вызов, а отмена изменила бы его место в списке устройств: пока он "
    "не ответит, изменения устройств можно только сохранить.",
    "Module %s (%s) has not answered an earlier call yet, and cancelling would change its place in the list of "
    "devices: until it answers, the changes to the devices can only be kept."};
const char* const Hardware16String[2] = {
    "Модуль %s (%s) ещё не ответил на прежний вызов, а файл настроек заменил бы его строку в списке устройств: "
    "пока он не ответит, этот файл настроек загрузить нельзя.",
    "Module %s (%s) has not answered an earlier call yet, and the settings file would replace its row in the list "
    "of devices: until it answers, this settings file cannot be loaded."};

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

constexpr unsigned kLimitSeconds = DeviceCallLimitMs / 1000;

// The devices that did not answer a call since the user was last told,
// a line each.
std::string g_unanswered;

void NoteUnansweredSearch(SearchedDevice what, const std::string& name)
{
    char line[512];
    switch (what) {
    case SearchedDevice::CrateServer:
        std::snprintf(line, sizeof line, Msg(Hardware7String), name.c_str(), kLimitSeconds);
        break;
    case SearchedDevice::Crate:
        std::snprintf(line, sizeof line, Msg(Hardware8String), name.c_str(), kLimitSeconds);
        break;
    case SearchedDevice::CrateModule: {
        const std::size_t slash = name.rfind('/');
        const std::string crate = name.substr(0, slash);
        const std::string slot = slash == std::string::npos ? std::string() : name.substr(slash + 1);
        std::snprintf(line, sizeof line, Msg(Hardware9String), slot.c_str(), crate.c_str(), kLimitSeconds);
        break;
    }
    case SearchedDevice::BoardSlot:
        std::snprintf(line, sizeof line, Msg(Hardware10String), name.c_str(), kLimitSeconds);
        break;
    case SearchedDevice::HighSpeedBus:
        std::snprintf(line, sizeof line, Msg(Hardware11String), name.c_str(), kLimitSeconds);
        break;
    }
    g_unanswered += std::string(line) + "\n";
}

// Rows whose close was given up on: a row still held then is named with
// its close, not with an open, when it is asked to open again.
std::array<std::atomic<bool>, MaxDevices> g_closed_late{};

void NoteUnansweredCall(int row, const char* const (&text)[2])
{
    const DeviceTreeStr& d = DevicesTree[row];
    char line[512];
    std::snprintf(line, sizeof line, Msg(text), CatalogueOf(d).full_name, RowText(d.serial).c_str(), kLimitSeconds);
    g_unanswered += std::string(line) + "\n";
}

void NoteUnansweredOpen(int row)
{
    const bool closing = DeviceCallPending(row) && g_closed_late[static_cast<std::size_t>(row)].load();
    NoteUnansweredCall(row, closing ? Hardware13String : Hardware12String);
}

// One report of every device that did not answer since the last.
void TellUnanswered()
{
    if (g_unanswered.empty()) return;
    const std::string text = std::move(g_unanswered);
    g_unanswered.clear();
    ShowMessage(text.c_str());
}

// The window is drawn while a call is waited for; the user's clicks wait
// for the call, so that no menu reaches the devices meanwhile.
bool DrawTheWindow()
{
    if (HardwareSearchCalls.draw_window) HardwareSearchCalls.draw_window();
    return false;
}

// What the search still waits for past its limit, by what it asks: asked
// again only once it has answered. The board driver's probes share its
// scratch records, so one of them held holds them all.
std::mutex g_held_mutex;
std::map<std::string, std::string> g_held_searches; // what is asked -> the name told

std::string HeldKey(SearchedDevice what, const std::string& name)
{
    return what == SearchedDevice::BoardSlot ? "boards" : std::to_string(static_cast<int>(what)) + " " + name;
}

// The search's calls: each on a call thread, waited for at most the limit
// while the window is drawn; one that does not answer is left out and told.
std::optional<int> SearchWithinLimit(std::function<int()> call, SearchedDevice what, const std::string& name)
{
    const std::string key = HeldKey(what, name);
    {
        const std::scoped_lock hold(g_held_mutex);
        if (const auto [held, taken] = g_held_searches.try_emplace(key, name); !taken) {
            NoteUnansweredSearch(what, held->second);
            return std::nullopt;
        }
    }
    const auto answer = CallWithinLimit(
        [key, call = std::move(call)] {
            const int result = call();
            const std::scoped_lock hold(g_held_mutex);
            g_held_searches.erase(key);
            return result;
        },
        DrawTheWindow);
    if (!answer) NoteUnansweredSearch(what, name);
    return answer;
}

// A row whose open answered after its limit: its driver holds it open
// though the row says it is not, until it is closed (CloseModule) before
// anything opens it again.
std::array<std::atomic<bool>, MaxDevices> g_opened_late{};

// Where an open stands between its call and the thread that waits for it.
enum : int { OpenWaited, OpenAnswered, OpenGivenUp };
struct OpenCall {
    std::atomic<int> stage{OpenWaited};
    std::atomic<int> result{1};
};

// Opens a family's row on a call thread, waited for at most the limit.
int OpenFamilyRowWithinLimit(int row)
{
    const auto open = std::make_shared<OpenCall>();
    const std::string dir = ProgramDirectory();
    const auto make = [open, dir](int r) {
        const int result = FamilyInit(dir.c_str(), r);
        open->result.store(result);
        if (open->stage.exchange(OpenAnswered) == OpenGivenUp && result == 0)
            g_opened_late[static_cast<std::size_t>(r)] = true;
        return result;
    };
    if (const auto answer = CallRowWithinLimit(row, make, DrawTheWindow)) return *answer;
    // An open that answered the moment it was given up counts as answered.
    if (open->stage.exchange(OpenGivenUp) == OpenAnswered) return open->result.load();
    NoteUnansweredOpen(row);
    return 1;
}

// Closes the rows' devices that are open, all at once, each waited for at
// most the limit while the window is drawn (the whole wait one limit): the
// codes of their closes by row (0 for a row not closed). A device that does
// not answer is noted, counts as closed, and its row stays held until the
// close answers: it is neither called nor moved meanwhile.
std::array<int, MaxDevices> CloseRows(std::span<const int> rows)
{
    std::array<int, MaxDevices> codes{};
    std::vector<int> called;
    for (const int row : rows) {
        // A device whose call has not answered is left as it is: its
        // thread is still inside the device's library.
        if (row < 0 || row >= MaxDevices || DeviceCallPending(row)) continue;
        // Its open answered after it was given up: what it opened is closed.
        if (g_opened_late[static_cast<std::size_t>(row)].exchange(false)) DevicesTree[row].opened = 1;
        if (DevicesTree[row].opened == 0) continue;
        if (TypeCodeOf(row) == TypeCodePlugin) {
            // Lets go of the plug-in's records and library on this thread;
            // none of the plug-in's code runs in it.
            codes[static_cast<std::size_t>(row)] =
                HardwareSearchCalls.plugin_close ? HardwareSearchCalls.plugin_close(row) : 0;
            DevicesTree[row].opened = 0;
            continue;
        }
        called.push_back(row);
    }
    // Each close writes only its own slot, which may outlive this.
    const auto answers = std::make_shared<std::array<std::atomic<int>, MaxDevices>>();
    const std::vector<int> unanswered = CallEachRow(
        called, [answers](int r) { (*answers)[static_cast<std::size_t>(r)].store(FamilyClose(r)); }, DrawTheWindow);
    for (const int row : called) {
        const auto i = static_cast<std::size_t>(row);
        if (std::find(unanswered.begin(), unanswered.end(), row) != unanswered.end()) {
            g_closed_late[i] = true;
            DevicesTree[row].opened = 0;
            NoteUnansweredCall(row, Hardware13String);
            continue;
        }
        g_closed_late[i] = false;
        const int code = (*answers)[i].load();
        if (code == FamilyNotSupported) continue; // no close: the open mark stays
        DevicesTree[row].opened = 0;
        codes[i] = code;
    }
    return codes;
}

int OpenRow(int row)
{
    if (row < 0 || row >= MaxDevices) return 1;
    if (g_opened_late[static_cast<std::size_t>(row)].load()) {
        const std::array<int, 1> late{row};
        CloseRows(late);
    }
    // A close given up on that has answered since holds the row no more.
    if (!DeviceCallPending(row)) g_closed_late[static_cast<std::size_t>(row)] = false;
    const int rc = TypeCodeOf(row) == TypeCodePlugin ? PluginInitRow(row) : OpenFamilyRowWithinLimit(row);
    DevicesTree[row].opened = rc == 0 ? 1 : 0;
    return rc;
}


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
        if (!RecordRowLeftEmpty(DevicesTree[r]) && SameSerial(DevicesTree[r].serial, serial)) return r;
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

void ListActiveCrates() { GetKmxActiveList(SearchWithinLimit); }

int FindArdenicDevices()
{
    HardwareSearchN = 0;
    for (int slot = 0; slot < kBoardSlots && HardwareSearchN < HardwareSearchMax; ++slot) {
        // Owned by the call, which may outlive this.
        struct BoardProbe {
            std::int32_t type_index = 0;
            char name[64] = {};
            char serial[16] = {};
        };
        const auto probe = std::make_shared<BoardProbe>();
        const auto rc = SearchWithinLimit(
            [slot, probe] { return GetVoraxBoardName(slot, &probe->type_index, probe->name, probe->serial); },
            SearchedDevice::BoardSlot, std::to_string(slot));
        // A probe that did not answer holds the driver's scratch records.
        if (!rc || *rc == 1) break;
        if (*rc == 0) {
            char text[17] = {};
            std::memcpy(text, probe->serial, 16);
            AddHardwareSearchEntry(probe->type_index, text, "", -1);
        }
    }
    LookForPciExpress(SearchWithinLimit);
    LookForRX910(SearchWithinLimit);
    InitKmx(SearchWithinLimit);
    TellUnanswered();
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
        // A row whose device is still in a call must not move: its call
        // writes into it when it answers. The device found goes last then.
        if (row < DevicesN && FirstHeldRow(row) < 0)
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
    const int rc = OpenRow(row);
    TellUnanswered();
    return rc;
}

int CloseModule(int row)
{
    if (row < 0 || row >= MaxDevices) return 0;
    const std::array<int, 1> rows{row};
    const int code = CloseRows(rows)[static_cast<std::size_t>(row)];
    TellUnanswered();
    return code;
}

void CloseModules(std::span<const int> rows)
{
    CloseRows(rows);
    TellUnanswered();
}

int DeviceTreeCloseHardware()
{
    std::vector<int> rows;
    for (int r = 0; r < DevicesN && r < MaxDevices; ++r) rows.push_back(r);
    CloseRows(rows);
    return 0;
}

void OpeningMoveRow(int from, int to)
{
    if (from < 0 || from >= MaxDevices || to < 0 || to >= MaxDevices) return;
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    g_opened_late[t] = g_opened_late[f].load();
    g_closed_late[t] = g_closed_late[f].load();
}

std::string TakeUntoldUnanswered() { return std::exchange(g_unanswered, std::string()); }

int FirstHeldRow(int from)
{
    for (int r = std::max(from, 0); r < MaxDevices; ++r)
        if (DeviceCallPending(r)) return r;
    return -1;
}

std::string RowHeldText(int row, const char* const (&text)[2])
{
    if (row < 0 || row >= MaxDevices) return {};
    const DeviceTreeStr& d = DevicesTree[row];
    char line[512];
    std::snprintf(line, sizeof line, Msg(text), CatalogueOf(d).full_name, RowText(d.serial).c_str());
    return line;
}

int DeviceTreeInitHardware()
{
    DeviceTreeCloseHardware();
    int failed = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].used && OpenRow(r) != 0) ++failed;
    CheckDeviceTreeVars();
    TellUnanswered();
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
            ListActiveCrates();
            listed = true;
        }
        if (DeviceTreeInitHardware() == 0) return;
        if (!listed) ListActiveCrates();
        DeviceTreeCloseHardware();
        FindArdenicDevices();
        UpdateDeviceTreeFromSerials();
        DeviceTreeInitHardware();
        InformUserAboutChangeHardware();
        return;
    }
    ListActiveCrates();
    FindArdenicDevices();
    CreateDeviceTreeFromSerials();
    DeviceTreeInitHardware();
    InformUserAboutNewHardware(firstStart);
}
