// Family pages of the hardware-setup dialog: which pages a device gets, how
// they are filled from its row, and the commit callbacks that store a page's
// controls into the row the dialog edits.
#include "shared/ctrl_values.h"
#include "hardware_setup/synchro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx61.h"
#include "hardware_setup/boardmenu_plugin.h"
#include "drivers/kmx90.h"
#include "drivers/kmx_dio.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/menu_adc_parm_fields.h"
#include "hardware_setup/boardmenu_preview.h"
#include "platform/ui/userint.h"
#include "hardware_setup/boardmenu.h"
#include "velmora_uir.h"

const char* const Board22String[2] = {"Пустой слот", "Empty slot"};
const char* const Board26String[2] = {"Доступен", "Available"};
const char* const Board27String[2] = {"Недоступен", "Unavailable"};
const char* const Board28String[2] = {"Мезонин %u, канал %u", "Mezzonin %u, channel %u"};
const char* const Kmx61Types[2] = {"DC", "ICP"};
const char* const Kmx61Modes[2] = {"DC+AC", "AC"};

const LanguageItemStr LanguageSYNCHRO_P[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Настройки синхронизации", "Synchronization settings"},
    {SYNCHRO_P_MODE, ATTR_LABEL_TEXT, 0, "Режим синхронизации", "Synchronization mode"},
    {SYNCHRO_P_MODE, 0, 1, "Кнопка СТАРТ", "START button"},
    {SYNCHRO_P_MODE, 1, 1, "Цифровая синхронизация старта", "Digital synchronization of start"},
    {SYNCHRO_P_MODE, 2, 1, "Цифровая покадровая синхронизация", "Digital frame synchronization"},
    {SYNCHRO_P_MODE, 3, 1, "Аналоговая синхронизация по каналу АЦП", "ADC-linked analog synchronization"},
    {SYNCHRO_P_KIND, ATTR_LABEL_TEXT, 0, "Режим аналоговой синхронизации", "Analogous synchronization mode"},
    {SYNCHRO_P_KIND, 1, 4, "по переходу", "'cross-threshold'"},
    {SYNCHRO_P_KIND, 0, 4, "по уровню", "level"},
    {SYNCHRO_P_CHANNEL, ATTR_LABEL_TEXT, 0, "Номер канала АЦП", "ADC channel number"},
    {SYNCHRO_P_THRESHOLD, ATTR_LABEL_TEXT, 0, "Порог (Вольт)", "Threshold (Volts)"},
    {SYNCHRO_P_RANGE, ATTR_LABEL_TEXT, 0, "Диапазон", "Range"},
    {SYNCHRO_P_LEVEL, ATTR_LABEL_TEXT, 0, "Режим по уровню", "Level mode"},
    {SYNCHRO_P_LEVEL, 1, 4, "выше", "above"},
    {SYNCHRO_P_LEVEL, 0, 4, "ниже", "below"},
    {SYNCHRO_P_CROSS, ATTR_LABEL_TEXT, 0, "Режим по переходу", "'Threshold' mode"},
    {SYNCHRO_P_CROSS, 1, 4, "вверх", "upward"},
    {SYNCHRO_P_CROSS, 0, 4, "вниз", "downward"},
    {SYNCHRO_P_EDGE, ATTR_LABEL_TEXT, 0, "Переход", "Cross-threshold"},
    {SYNCHRO_P_EDGE, 1, 4, "0-1", "0-1"},
    {SYNCHRO_P_EDGE, 0, 4, "1-0", "1-0"},
    {SYNCHRO_P_LINE, ATTR_LABEL_TEXT, 0, "Линия синхронизации", "Synchronization line"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageSynchroU72[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Настройки синхронизации U72", "Synchronization settings U72"},
    {SYNCHROU72_START, ATTR_LABEL_TEXT, 0, "Синхронизация старта", "Synchro satrt"},
    {SYNCHROU72_START, 0, 1, "Кнопка (с выдачей сигнала СТАРТ)", "Button synchro (START signal output)"},
    {SYNCHROU72_START, 1, 1, "Кнопка (без выдачи сигнала СТАРТ)", "Button synchro (no START signal output)"},
    {SYNCHROU72_START, 2, 1, "Внешняя цифровая по переходу 0-1", "External digital synchro at 0-1 transition"},
    {SYNCHROU72_START, 3, 1, "Внешняя цифровая по переходу 1-0", "External digital synchro at 1-0 transition"},
    {SYNCHROU72_FRAMECLOCK, ATTR_LABEL_TEXT, 0, "Тактирование кадров", "Frame clock"},
    {SYNCHROU72_FRAMECLOCK, 0, 1, "Внутреннее (с выдачей на линию SYNC)", "Internal (with output to SYNC line)"},
    {SYNCHROU72_FRAMECLOCK, 1, 1, "Внутреннее (без выдачи на линию SYNC)", "Internal (no output to SYNC line)"},
    {SYNCHROU72_FRAMECLOCK, 2, 1, "Внешнее по переходу 0-1 на линии SYNC",
     "External digital at 0-1 transition in SYNC line"},
    {SYNCHROU72_FRAMECLOCK, 3, 1, "Внешнее по переходу 1-0 на линии SYNC",
     "External digital at 1-0 transition in SYNC line"},
    {SYNCHROU72_KIND, ATTR_LABEL_TEXT, 0, "Режим аналоговой синхронизации", "Analogous synchronization mode"},
    {SYNCHROU72_KIND, 0, 1, "Отключена", "Disabled"},
    {SYNCHROU72_KIND, 1, 1, "по переходу вверх", "upward"},
    {SYNCHROU72_KIND, 2, 1, "по переходу вниз", "downward"},
    {SYNCHROU72_KIND, 3, 1, "выше уровня", "above"},
    {SYNCHROU72_KIND, 4, 1, "ниже уровня", "below"},
    {SYNCHROU72_CHANNEL, ATTR_LABEL_TEXT, 0, "Номер канала АЦП", "ADC channel number"},
    {SYNCHROU72_THRESHOLD, ATTR_LABEL_TEXT, 0, "Порог (Вольт)", "Threshold (Volts)"},
    {SYNCHROU72_DELAY, ATTR_LABEL_TEXT, 0, "Задержка старта (в кадрах)", "Start delay (in kadrs)"},
    {SYNCHROU72_OFFSETCURRENT, ATTR_LABEL_TEXT, 0, "Ток смещения вкл/выкл", "Offset current on/off"},
    {SYNCHROU72_SERIESSYNC, ATTR_LABEL_TEXT, 0, "использовать аппаратную синхронизацию при вводе серий",
     "use hardware synchronisation while inputting series"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageAdv1[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {ADV1_CONNECTION, ATTR_LABEL_TEXT, 0, "Режим подключения", "Connection mode"},
    {ADV1_CONNECTION, 0, 1, "дифференциальный (16 каналов)", "differential (16 channels)"},
    {ADV1_CONNECTION, 1, 1, "с общей землёй (32 канала)", "common ground (32 channels)"},
    {ADV1_ADCTIME, ATTR_LABEL_TEXT, 0, "Время преобразования АЦП, мкс", "ADC conversion time, mks"},
    {ADV1_DEFAULT, ATTR_LABEL_TEXT, 0, "По умолчанию", "Set to default"},
    {ADV1_TIMEMODE, 0, 1, "Автоподбор", "Auto calculate"},
    {ADV1_TIMEMODE, 1, 1, "Вручную", "Manual"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx7Syn[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Синхронизация", "Synchronization"},
    {KMX7SYN_START, ATTR_LABEL_TEXT, 0, "Синхронизация старта", "Start synchronisation"},
    {KMX7SYN_CLOCK, ATTR_LABEL_TEXT, 0, "Тактирование АЦП", "ADC clock"},
    {KMX7SYN_START, 0, 1, "Программный старт", "Program start"},
    {KMX7SYN_START, 1, 1, "Внешний старт 0-1", "External start 0-1"},
    {KMX7SYN_START, 2, 1, "Внешний старт 1-0", "External start 1-0"},
    {KMX7SYN_CLOCK, 0, 1, "Внутреннее", "Internal"},
    {KMX7SYN_CLOCK, 1, 1, "Внешнее 0-1", "External 0-1"},
    {KMX7SYN_CLOCK, 2, 1, "Внешнее 1-0", "External 1-0"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx7Adv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX7ADV_CONNECTION, ATTR_LABEL_TEXT, 0, "Режим подключения", "Connection mode"},
    {KMX7ADV_CONNECTION, 0, 1, "дифференциальный", "differential"},
    {KMX7ADV_CONNECTION, 1, 1, "с общей землёй", "common ground"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx3Syn[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Синхронизация", "Synchronization"},
    {KMX3SYN_CLOCK, ATTR_LABEL_TEXT, 0, "Тактирование АЦП", "ADC clock"},
    {KMX3SYN_CLOCK, 0, 1, "Внутреннее", "Internal"},
    {KMX3SYN_CLOCK, 1, 1, "Внутреннее с выдачей", "Internal with output"},
    {KMX3SYN_CLOCK, 2, 1, "Внешнее", "External"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx3Adv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX3ADV_AUTOCALIBR, ATTR_LABEL_TEXT, 0, "Автокалибровка", "Autocalibration"},
    {KMX3ADV_CUTOFF, ATTR_LABEL_TEXT, 0, "Частота среза фильтра, Гц", "Filter cutoff frequency, Hz"},
    {KMX3ADV_RUNCALIBR, ATTR_LABEL_TEXT, 0, "Выполнить автокалибровку", "Run autocalibration"},
    {KMX3ADV_FIRSTCALIBR, ATTR_LABEL_TEXT, 0, "Первая калибровка", "The first calibration"},
    {KMX3ADV_FIRSTCALIBR, 0, 1, "при инициализации", "at initialisation"},
    {KMX3ADV_FIRSTCALIBR, 1, 1, "перед каждым вводом", "before each input"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx60Syn[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Синхронизация", "Synchronization"},
    {KMX60SYN_MASTER, ATTR_LABEL_TEXT, 0, "Ведущий (модуль выдаёт синхроимпульсы)",
     "Master (module generates synchro-impulses)"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx60Adv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX60ADV_DCCUT, ATTR_LABEL_TEXT, 0, "Включить отсечку постоянной составляющей",
     "Turn on cutoff of constant component"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx63Adv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX63ADV_MEZZANINES, 1, 3, "Название", "Name"},
    {KMX63ADV_MEZZANINES, 2, 3, "Серийный номер", "Serial number"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx90Adv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX90ADV_MEZZANINES, 1, 3, "Название", "Name"},
    {KMX90ADV_MEZZANINES, 2, 3, "Состояние", "Status"},
    {KMX90ADV_SERIAL, ATTR_LABEL_TEXT, 0, "Серийный номер", "Serial number"},
    {KMX90ADV_AVRVERSION, ATTR_LABEL_TEXT, 0, "Версия прошивки AVR", "AVR firmware version"},
    {KMX90ADV_AVRDATE, ATTR_LABEL_TEXT, 0, "Дата прошивки AVR", "AVR firmware date"},
    {KMX90ADV_FPGAVERSION, ATTR_LABEL_TEXT, 0, "Версия прошивки ПЛИС", "FPGA firmware version"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx8xAdv[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Дополнительно", "Advanced"},
    {KMX8XADV_SERIAL, ATTR_LABEL_TEXT, 0, "Серийный номер", "Serial number"},
    {KMX8XADV_VERSION, ATTR_LABEL_TEXT, 0, "Версия прошивки", "Firmware version"},
    {KMX8XADV_DATE, ATTR_LABEL_TEXT, 0, "Дата прошивки", "Firmware date"},
    {-1, 0, 0, "", ""},
};

int SetupPagePanels[SetupPageSlots] = {};

namespace {

constexpr int AnalogMode = 3;
constexpr int DigitalStartMode = 1;
// Controls are numbered from 1; no page of this dialog goes beyond this.
constexpr int LastPageControl = 64;

struct OwnPage {
    int number;
    const LanguageItemStr* table;
};
constexpr OwnPage OwnPages[] = {
    {BoardSyncPage, LanguageSYNCHRO_P}, {U72SyncPage, LanguageSynchroU72}, {BoardAdvPage, LanguageAdv1},
    {Kmx7SyncPage, LanguageKmx7Syn},    {Kmx7AdvPage, LanguageKmx7Adv},    {Kmx3SyncPage, LanguageKmx3Syn},
    {Kmx3AdvPage, LanguageKmx3Adv},     {Kmx60SyncPage, LanguageKmx60Syn}, {Kmx60AdvPage, LanguageKmx60Adv},
    {Kmx63AdvPage, LanguageKmx63Adv},   {Kmx90AdvPage, LanguageKmx90Adv},  {Kmx8xAdvPage, LanguageKmx8xAdv},
};

// Texts of page `number`: this module's table, else the dialog's.
const LanguageItemStr* PageLanguage(int number)
{
    for (const OwnPage& p : OwnPages)
        if (p.number == number) return p.table;
    return HardwarePageLanguage(number);
}

std::int32_t TypeCode(int row) { return CatalogueOf(DevicesTree[row]).type_code; }

// The board family without the U72 pair, whose start runs through its own
// controls.
bool IsBoardSyncCode(std::int32_t code)
{
    return IsBoardFamilyCode(code) && code != TypeCodeU72 && code != TypeCodeU72B;
}

bool IsBoardAdvCode(std::int32_t code) { return IsBoardFamilyCode(code) || IsHighSpeedCode(code); }

void SetInputModes(int panel, std::initializer_list<int> controls, bool enabled)
{
    for (int c : controls) SetInputMode(panel, c, enabled ? 1 : 0);
}

std::string FixedText(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Inserts a copy of the loaded page `number` at `index`; the copy's handle,
// or -1 when that page was not loaded.
int InsertPage(int number, int index)
{
    const int source = number >= 0 && number < SetupPageSlots ? SetupPagePanels[number] : 0;
    if (source <= 0) return -1;
    const int at = InsertPanelAsTabPage(SetupPanel(), SetupTabControl, index, source);
    if (at < 0) return -1;
    int page = -1;
    GetPanelHandleFromTabPage(SetupPanel(), SetupTabControl, at, &page);
    // The copy is made from the resource, so it takes the texts again.
    if (const LanguageItemStr* table = PageLanguage(number); page > 0 && table) SetPanelLanguage(page, table);
    return page;
}

void FillBoardSyncRanges(int page, const HardwareStr& type)
{
    ClearListCtrl(page, SYNCHRO_P_RANGE);
    for (int i = 0; i < type.ranges_n && i < MaxRanges; ++i)
        InsertListItem(page, SYNCHRO_P_RANGE, -1,
                       RangeNameText(FixedText(type.range_names[i], sizeof type.range_names[i])).c_str(), i);
}

int InsertSyncPage(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    if (code == TypeCodePlugin) {
        const int page = InsertPage(PluginPage, 2);
        if (page > 0) ShowPluginPage(page);
        return page;
    }
    if (IsBoardSyncCode(code)) {
        const int page = InsertPage(BoardSyncPage, 2);
        if (page <= 0) return page;
        FillBoardSyncRanges(page, CatalogueOf(d));
        if (code == TypeCodeP21) DeleteListItem(page, SYNCHRO_P_MODE, 3, 1); // no analog start on the P21
        if (code != TypeCodeU73)
            for (int c : {SYNCHRO_P_LINE, SYNCHRO_P_EDGE, SYNCHRO_P_LINEFRAME})
                SetCtrlAttribute(page, c, ATTR_VISIBLE, 0);
        UpdateBoardSynchroPage(page, row);
        return page;
    }
    if (code == TypeCodeU72 || code == TypeCodeU72B) {
        const int page = InsertPage(U72SyncPage, 2);
        if (page > 0) ShowU72SynchroPage(page, row);
        return page;
    }
    if (code == TypeCodeRx920 || code == TypeCodeRx910) {
        const int page = InsertPage(Rx900SyncPage, 2);
        if (page <= 0) return page;
        SetCtrlVal(page, RX920SYN_STARTSYNC, d.sync_mode);
        SetCtrlVal(page, RX920SYN_CLOCKMODE, rowf::Rx900ClockMode(d));
        SetCtrlVal(page, RX920SYN_BASEFREQ, rowf::Rx900BaseFreq(d));
        SetCtrlVal(page, RX920SYN_EXTFREQ, rowf::Rx900ExtFreq(d));
        SetInputMode(page, RX920SYN_BASEFREQ, rowf::Rx900ClockMode(d) == 0);
        SetInputMode(page, RX920SYN_EXTFREQ, rowf::Rx900ClockMode(d) != 0);
        return page;
    }
    if (IsCrateStartCode(code)) {
        const int page = InsertPage(CrateStartPage, 2);
        if (page <= 0) return page;
        SetCtrlVal(page, KMXHUBADV_STARTMODE, d.sync_mode);
        SetCtrlVal(page, KMXHUBADV_STARTOUT, rowf::KmxhubStartOut(d));
        return page;
    }
    switch (code) {
    case TypeCodeKmx7: case TypeCodeKmx5: {
        const int page = InsertPage(Kmx7SyncPage, 2);
        if (page > 0) {
            SetCtrlVal(page, KMX7SYN_START, d.start_sync);
            SetCtrlVal(page, KMX7SYN_CLOCK, d.kadr_sync);
        }
        return page;
    }
    case TypeCodeKmx3: {
        const int page = InsertPage(Kmx3SyncPage, 2);
        if (page > 0) SetCtrlVal(page, KMX3SYN_CLOCK, d.kadr_sync);
        return page;
    }
    case TypeCodeKmx60: {
        const int page = InsertPage(Kmx60SyncPage, 2);
        if (page > 0) SetCtrlVal(page, KMX60SYN_MASTER, d.sync_mode);
        return page;
    }
    case TypeCodeKmx41: {
        const int page = InsertPage(Kmx41CalibrPage, 2);
        if (page > 0) FillKmx41CalibrPage(page, row);
        return page;
    }
    default: return -1;
    }
}

void FillBoardAdvPage(int page, int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    SetCtrlVal(page, ADV1_CONNECTION, d.single_ended);
    if (code == TypeCodeU72 || code == TypeCodeU72B) SetCtrlAttribute(page, ADV1_CONNECTION, ATTR_VISIBLE, 0);
    SetCtrlVal(page, ADV1_ADCTIME, d.chan_period_set);
    SetCtrlVal(page, ADV1_TIMEMODE, static_cast<int>(d.chan_period_fixed));
    SetInputModes(page, {ADV1_ADCTIME, ADV1_DEFAULT}, d.chan_period_fixed != 0);
    if (code == TypeCodeP21) {
        char text[32];
        std::snprintf(text, sizeof text, "Revision %0X", static_cast<unsigned>(d.revision));
        SetCtrlVal(page, ADV1_REVISION, text);
    }
}

void FillKmx63Page(int page, int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    DeleteTableRows(page, KMX63ADV_MEZZANINES, 1, -1);
    InsertTableRows(page, KMX63ADV_MEZZANINES, 1, 8, VAL_CELL_STRING);
    for (int k = 0; k < 8; ++k) {
        const int kind = d.submodules[k];
        const bool empty = kind == -1;
        const char* name = empty ? Msg(Board22String) : (kind >= 0 && kind < M63Kinds ? M63Names[kind] : "");
        SetTableCellVal(page, KMX63ADV_MEZZANINES, MakePoint(1, k + 1), name);
        SetTableCellVal(page, KMX63ADV_MEZZANINES, MakePoint(2, k + 1),
                        FixedText(d.submodule_text[k], sizeof d.submodule_text[k]).c_str());
        for (int column : {1, 2})
            SetTableCellAttribute(page, KMX63ADV_MEZZANINES, MakePoint(column, k + 1), ATTR_CELL_DIMMED, empty);
    }
}

void FillKmx90Page(int page, int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const KMX90_DESC& desc = Kmx90State.hkmx90[row];
    // The simulated crate library reports the serial only; the firmware texts stay empty.
    SetCtrlVal(page, KMX90ADV_SERIAL, FixedText(desc.serial, sizeof desc.serial).c_str());
    for (int c : {KMX90ADV_AVRVERSION, KMX90ADV_AVRDATE, KMX90ADV_FPGAVERSION}) SetCtrlVal(page, c, "");
    DeleteTableRows(page, KMX90ADV_MEZZANINES, 1, -1);
    InsertTableRows(page, KMX90ADV_MEZZANINES, 1, 16, VAL_CELL_STRING);
    for (int i = 0; i < 16; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, Msg(Board28String), static_cast<unsigned>(i / 2 + 1),
                      static_cast<unsigned>(i % 2 + 1));
        const bool present = (d.submodules[i / 2] & 1) != 0;
        SetTableCellVal(page, KMX90ADV_MEZZANINES, MakePoint(1, i + 1), name);
        SetTableCellVal(page, KMX90ADV_MEZZANINES, MakePoint(2, i + 1),
                        present ? Msg(Board26String) : Msg(Board27String));
        for (int column : {1, 2})
            SetTableCellAttribute(page, KMX90ADV_MEZZANINES, MakePoint(column, i + 1), ATTR_CELL_DIMMED, !present);
    }
}

void FillKmx8xPage(int page, int row)
{
    const char* serial = "";
    switch (TypeCode(row)) {
    case TypeCodeKmx80: serial = hkmx80[row].serial; break;
    case TypeCodeKmx81: serial = hkmx81[row].serial; break;
    default: serial = hkmx82[row].serial; break;
    }
    SetCtrlVal(page, KMX8XADV_SERIAL, FixedText(serial, 16).c_str());
    for (int c : {KMX8XADV_VERSION, KMX8XADV_DATE}) SetCtrlVal(page, c, "");
}

void FillKmx61Page(int page, int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const bool icp = Kmx61_IsIcpSupport(row) != 0;
    for (int c = 0; c < 4; ++c) {
        SetTableCellVal(page, KMX61ADV_TABLE, MakePoint(1, c + 1), ChanNameText(d, c).c_str());
        if (!icp) {
            rowf::Kmx61ChanType(d, c) = 0; // a module without ICP offers only the first type
        } else if (rowf::Kmx61ChanType(d, c) != 0) {
            // An ICP channel cannot pass the constant component: its one
            // item is "AC", and the row keeps that item's value.
            rowf::Kmx61Cutoff(d, c) = Kmx61CutoffAc;
        }
        const int type = std::clamp(rowf::Kmx61ChanType(d, c), 0, 1);
        const int cutoff = std::clamp(rowf::Kmx61Cutoff(d, c), 0, 1);
        SetTableCellVal(page, KMX61ADV_TABLE, MakePoint(2, c + 1), Kmx61Types[type]);
        SetTableCellVal(page, KMX61ADV_TABLE, MakePoint(3, c + 1), Kmx61Modes[cutoff]);
    }
    SetInputMode(page, KMX61ADV_CURRENT, icp);
    SetCtrlVal(page, KMX61ADV_DATAFORMAT, rowf::Kmx6xDataFormat(d));
    SetCtrlVal(page, KMX61ADV_TESTMODE, rowf::Kmx61TestMode(d));
    SetCtrlVal(page, KMX61ADV_CURRENT, rowf::Kmx6xCurrent(d));
}

int InsertAdvancedPages(int row, int index)
{
    DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    if (IsBoardAdvCode(code)) {
        const int page = InsertPage(BoardAdvPage, index);
        if (page > 0) FillBoardAdvPage(page, row);
        return page;
    }
    switch (code) {
    case TypeCodeKmx7: case TypeCodeKmx5: {
        const int page = InsertPage(Kmx7AdvPage, index);
        if (page > 0) SetCtrlVal(page, KMX7ADV_CONNECTION, d.single_ended);
        return page;
    }
    case TypeCodeKmx3: {
        const int page = InsertPage(Kmx3AdvPage, index);
        if (page > 0) {
            SetCtrlVal(page, KMX3ADV_AUTOCALIBR, rowf::Kmx3Autocalibr(d));
            SetCtrlVal(page, KMX3ADV_FIRSTCALIBR, rowf::Kmx3CalibrMode(d));
        }
        return page;
    }
    case TypeCodeKmx60: {
        const int page = InsertPage(Kmx60AdvPage, index);
        if (page > 0) SetCtrlVal(page, KMX60ADV_DCCUT, rowf::Kmx60DcCut(d));
        return page;
    }
    case TypeCodeKmx63: {
        const int page = InsertPage(Kmx63AdvPage, index);
        if (page > 0) FillKmx63Page(page, row);
        return page;
    }
    case TypeCodeKmx41: {
        const int page = InsertPage(Kmx41AdvPage, index);
        if (page > 0) FillKmx41AdvPage(page, row);
        return page;
    }
    case TypeCodeKmx90: {
        const int page = InsertPage(Kmx90AdvPage, index);
        if (page > 0) FillKmx90Page(page, row);
        return page;
    }
    case TypeCodeKmx80: case TypeCodeKmx81: case TypeCodeKmx82: {
        const int page = InsertPage(Kmx8xAdvPage, index);
        if (page > 0) FillKmx8xPage(page, row);
        return page;
    }
    case TypeCodeKmx61: {
        const int page = InsertPage(Kmx61AdvPage, index);
        if (page > 0) FillKmx61Page(page, row);
        return page;
    }
    case TypeCodeKmx40: {
        const int source = SetupPagePanels[Kmx40AdvPage];
        if (source > 0) TestTabWidhtAndHeight(source);
        const int page = InsertPage(Kmx40AdvPage, index);
        AdvTabPanel = page;
        if (page > 0) UpdateKmx40AdPanel(row);
        UpdateRateMenu();
        return page;
    }
    case TypeCodeKmx62: {
        const int page = InsertPage(Kmx62AdvPage, index);
        if (page > 0) {
            SetCtrlVal(page, KMX62ADV_DATAFORMAT, rowf::Kmx6xDataFormat(d));
            SetCtrlVal(page, KMX62ADV_CURRENT, rowf::Kmx6xCurrent(d));
        }
        return page;
    }
    case TypeCodeKmx42: {
        const int page = InsertPage(Kmx42AdvPage, index);
        const int tare = InsertPage(Kmx42TarePage, index + 1);
        FillKmx42Pages(page, tare, row);
        return page;
    }
    case TypeCodeU74:
        // The U74 has no driver: its two pages only describe it.
        InsertPage(U74PageA, index);
        InsertPage(U74PageB, -1);
        return -1;
    default: return -1;
    }
}

void AppendDacTtlPage(int row)
{
    const std::int32_t code = TypeCode(row);
    const bool dac = IsBoardAdvCode(code);
    const bool ttl_only = code == TypeCodeKmx80 || code == TypeCodeKmx81 || code == TypeCodeKmx82;
    if (!dac && !ttl_only) return;
    const int page = InsertPage(DacTtlPage, -1);
    if (page <= 0) return;
    SetInputMode(page, VORAXDAC_DAC, dac);
}

// A row of a loaded record is shown, never edited. The family pages are
// fresh copies for every selection; the two channel pages stay for the
// whole dialog, so their input is blocked and allowed again by the channel
// page itself (UpdateChanTab), never made indicators here.
void MakePagesIndicators()
{
    int pages = 0;
    GetNumTabPages(SetupPanel(), SetupTabControl, &pages);
    for (int i = 2; i < pages; ++i) {
        int page = -1;
        if (GetPanelHandleFromTabPage(SetupPanel(), SetupTabControl, i, &page) < 0) continue;
        for (int c = 1; c <= LastPageControl; ++c) SetCtrlAttribute(page, c, ATTR_CTRL_MODE, VAL_INDICATOR);
    }
}

} // namespace

int LoadSynchroPagePanels()
{
    for (const OwnPage& p : OwnPages) {
        const int handle = LoadPanel(0, "velmora.uir", p.number);
        if (handle < 0) return handle;
        SetPanelLanguage(handle, p.table);
        SetupPagePanels[p.number] = handle;
    }
    return 0;
}

void DiscardSynchroPagePanels()
{
    for (const OwnPage& p : OwnPages) {
        if (SetupPagePanels[p.number] > 0) DiscardPanel(SetupPagePanels[p.number]);
        SetupPagePanels[p.number] = 0;
    }
}

void CreateSynchroTab()
{
    const int panel = SetupPanel();
    const int row = SetupActiveRow();
    if (panel < 0 || !IsRow(row)) return;
    int pages = 0;
    GetNumTabPages(panel, SetupTabControl, &pages);
    if (pages > 2) DeleteTabPage(panel, SetupTabControl, 2, pages - 2);
    SyncTabPanel = -1;
    AdvTabPanel = -1;
    DspTabPanel = -1;
    TarePanel = -1;

    SyncTabPanel = InsertSyncPage(row);
    const std::int32_t code = TypeCode(row);
    const bool has_sync_page =
        SyncTabPanel > 0 || code == TypeCodePlugin || code == TypeCodeKmx41 || IsCrateStartCode(code);
    const int advanced = InsertAdvancedPages(row, has_sync_page ? 3 : 2);
    if (code != TypeCodeKmx40) AdvTabPanel = advanced;
    AppendDacTtlPage(row);
    if (code == TypeCodeRx920 || code == TypeCodeRx910) {
        const int page = InsertPage(SignalProcessorPage, 3);
        DspTabPanel = page;
        if (page > 0) FillSignalProcessorPage(page, row);
    }
    if (DevicesTree[row].from_file) MakePagesIndicators();
}

void UpdateBoardSynchroPage(int page, int row)
{
    if (page <= 0 || !IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    SetCtrlVal(page, SYNCHRO_P_MODE, d.sync_mode);
    SetCtrlVal(page, SYNCHRO_P_KIND, rowf::SyncKind(d));
    SetCtrlVal(page, SYNCHRO_P_CHANNEL, d.sync_channel + 1);
    SetCtrlVal(page, SYNCHRO_P_THRESHOLD, d.sync_threshold);
    SetCtrlVal(page, SYNCHRO_P_RANGE, d.sync_range);
    SetCtrlVal(page, SYNCHRO_P_LEVEL, d.sync_level_mode);
    SetCtrlVal(page, SYNCHRO_P_CROSS, d.sync_cross_mode);
    if (TypeCode(row) == TypeCodeU73) {
        SetCtrlVal(page, SYNCHRO_P_EDGE, rowf::U73SyncEdge(d));
        SetCtrlVal(page, SYNCHRO_P_LINE, rowf::U73SyncLine(d));
        SetInputModes(page, {SYNCHRO_P_EDGE, SYNCHRO_P_LINE}, d.sync_mode == DigitalStartMode);
    }
    if (d.sync_mode == AnalogMode) {
        SetInputModes(page, {SYNCHRO_P_KIND, SYNCHRO_P_CHANNEL, SYNCHRO_P_THRESHOLD, SYNCHRO_P_RANGE}, true);
        SetInputMode(page, SYNCHRO_P_LEVEL, rowf::SyncKind(d) == 0);
        SetInputMode(page, SYNCHRO_P_CROSS, rowf::SyncKind(d) == 1);
    } else {
        SetInputModes(page, {SYNCHRO_P_KIND, SYNCHRO_P_CHANNEL, SYNCHRO_P_THRESHOLD, SYNCHRO_P_RANGE, SYNCHRO_P_LEVEL,
                             SYNCHRO_P_CROSS},
                      false);
    }
}

void ShowU72SynchroPage(int page, int row)
{
    if (page <= 0 || !IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    SetCtrlVal(page, SYNCHROU72_START, d.start_sync);
    SetCtrlVal(page, SYNCHROU72_FRAMECLOCK, d.kadr_sync);
    SetCtrlVal(page, SYNCHROU72_KIND, rowf::SyncKind(d));
    SetCtrlVal(page, SYNCHROU72_CHANNEL, d.sync_channel + 1);
    SetCtrlVal(page, SYNCHROU72_THRESHOLD, d.sync_threshold);
    SetCtrlVal(page, SYNCHROU72_DELAY, rowf::U72StartDelay(d));
    SetCtrlVal(page, SYNCHROU72_OFFSETCURRENT, rowf::U72OffsetCurrent(d));
    SetCtrlVal(page, SYNCHROU72_SERIESSYNC, rowf::U72SeriesSync(d));
    // The U72 has no analog start, start delay, offset current or series.
    if (TypeCode(row) == TypeCodeU72)
        SetInputModes(page, {SYNCHROU72_KIND, SYNCHROU72_CHANNEL, SYNCHROU72_THRESHOLD, SYNCHROU72_DELAY,
                             SYNCHROU72_OFFSETCURRENT, SYNCHROU72_SERIESSYNC},
                      false);
}

void ReadBoardSynchroPage(int page, int row)
{
    if (!IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    d.sync_mode = CtrlInt(page, SYNCHRO_P_MODE);
    rowf::SyncKind(d) = CtrlInt(page, SYNCHRO_P_KIND);
    d.sync_channel = CtrlInt(page, SYNCHRO_P_CHANNEL) - 1;
    d.sync_threshold = CtrlDouble(page, SYNCHRO_P_THRESHOLD);
    d.sync_range = CtrlInt(page, SYNCHRO_P_RANGE);
    d.sync_level_mode = CtrlInt(page, SYNCHRO_P_LEVEL);
    d.sync_cross_mode = CtrlInt(page, SYNCHRO_P_CROSS);
    if (TypeCode(row) == TypeCodeU73) {
        rowf::U73SyncEdge(d) = CtrlInt(page, SYNCHRO_P_EDGE);
        rowf::U73SyncLine(d) = CtrlInt(page, SYNCHRO_P_LINE);
    }
}

void ReadU72SynchroPage(int page, int row)
{
    if (!IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    d.start_sync = CtrlInt(page, SYNCHROU72_START);
    d.kadr_sync = CtrlInt(page, SYNCHROU72_FRAMECLOCK);
    rowf::SyncKind(d) = CtrlInt(page, SYNCHROU72_KIND);
    d.sync_channel = CtrlInt(page, SYNCHROU72_CHANNEL) - 1;
    d.sync_threshold = CtrlDouble(page, SYNCHROU72_THRESHOLD);
    rowf::U72StartDelay(d) = CtrlInt(page, SYNCHROU72_DELAY);
    rowf::U72OffsetCurrent(d) = CtrlInt(page, SYNCHROU72_OFFSETCURRENT);
    rowf::U72SeriesSync(d) = CtrlInt(page, SYNCHROU72_SERIESSYNC);
}

int S_GET_VAR_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = SetupActiveRow();
    ReadBoardSynchroPage(panel, row);
    UpdateBoardSynchroPage(panel, row);
    SetSyncLed();
    return 0;
}

int U72S_GET_VAR_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ReadU72SynchroPage(panel, SetupActiveRow());
    return 0;
}

int HARDWARE_SETCHAN_F(int panel, int control, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    DevicesTree[row].single_ended = CtrlInt(panel, control);
    CheckDeviceTreeVars();
    UpdateChanTab();
    UpdateRateMenu();
    return 0;
}

int HARDWARE_SETCHAN_KMX7_F(int panel, int control, int event, void* data, int eventData1, int eventData2)
{
    return HARDWARE_SETCHAN_F(panel, control, event, data, eventData1, eventData2);
}

int KMX7_SYN_F(int panel, int, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    DevicesTree[row].start_sync = CtrlInt(panel, KMX7SYN_START);
    DevicesTree[row].kadr_sync = CtrlInt(panel, KMX7SYN_CLOCK);
    return 0;
}

int KMX3_GET_CONV_F(int panel, int control, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event == EVENT_COMMIT && IsRow(row)) DevicesTree[row].kadr_sync = CtrlInt(panel, control);
    return 0;
}

int KMX60_MASTER_F(int panel, int control, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    PausePreviewMenuAdc();
    DevicesTree[row].sync_mode = CtrlInt(panel, control);
    ContinuePrevieMenuAdc();
    return 0;
}

int KMX60_CUT_F(int panel, int control, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    PausePreviewMenuAdc();
    rowf::Kmx60DcCut(DevicesTree[row]) = CtrlInt(panel, control);
    ContinuePrevieMenuAdc();
    return 0;
}

int GET_DEVICE_SUFFIX_F(int panel, int control, int event, void*, int, int)
{
    const int row = SetupActiveRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    std::string typed;
    GetCtrlVal(panel, control, &typed);
    // The suffix is appended to the record's file name: it may not lead the
    // files into another directory, so separators and ".." are dropped.
    std::string suffix = typed;
    std::erase_if(suffix, [](char c) { return c == '/' || c == '\\'; });
    for (std::size_t at = suffix.find(".."); at != std::string::npos; at = suffix.find(".."))
        suffix.erase(at, 1);
    StoreRowText(d.file_suffix, suffix); // at most 31 letters
    const std::string kept = RowText(d.file_suffix);
    if (kept != typed) SetCtrlVal(panel, control, kept.c_str());
    return 0;
}

void SynchroRegisterCallbacks()
{
    for (const OwnPage& p : OwnPages) RegisterPanelLanguage(p.number, p.table);
    RegisterCtrlCallback("S_GET_VAR_F", S_GET_VAR_F);
    RegisterCtrlCallback("U72S_GET_VAR_F", U72S_GET_VAR_F);
    RegisterCtrlCallback("HARDWARE_SETCHAN_F", HARDWARE_SETCHAN_F);
    RegisterCtrlCallback("HARDWARE_SETCHAN_KMX7_F", HARDWARE_SETCHAN_KMX7_F);
    RegisterCtrlCallback("KMX7_SYN_F", KMX7_SYN_F);
    RegisterCtrlCallback("KMX3_GET_CONV_F", KMX3_GET_CONV_F);
    RegisterCtrlCallback("KMX60_MASTER_F", KMX60_MASTER_F);
    RegisterCtrlCallback("KMX60_CUT_F", KMX60_CUT_F);
    RegisterCtrlCallback("GET_DEVICE_SUFFIX_F", GET_DEVICE_SUFFIX_F);
}
