// Panel texts of the KMX41 and KMX42 pages, and the registration of the
// bridge-module and KMX3 page callbacks.
#include <utility>

#include "hardware_setup/boardmenu_bridge.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

namespace {
// Stands in the second field of a row that names a whole control or the panel itself. Where that
// field holds a small number instead, the row names one part of a control: for KMX41CALIBR_SOURCE
// the numbers 0 to 2 are the choices, for KMX42TARE_TABLE 1 to 4 are the columns. One control can
// therefore have several rows, as KMX41CALIBR_SOURCE does with one Label row and three choices.
constexpr int Label = ATTR_LABEL_TEXT;
} // namespace

// The choices of KMX41CALIBR_SOURCE follow the values of rowf::Kmx41ClbSource: 0 none, 1 user, 2
// factory, so the user calibration appears on the page as "EEPROM". Reordering the numbers would
// make the page name a source other than the one stored in the row. The array has a fixed size,
// and elements after the listed rows are zero-filled; they would carry control number 0, the
// number of the title row, so the -1 row has to stay last.
const LanguageItemStr LanguageKMX41_CALIBR[LanguagePanelTableSize] = {
    {0, Label, 2, "Калибровка KMX41", "KMX41 calibration"},
    {KMX41CALIBR_CHAN1, Label, 9, "Канал 1", "Channel 1"},
    {KMX41CALIBR_CHAN2, Label, 9, "Канал 2", "Channel 2"},
    {KMX41CALIBR_CHAN3, Label, 9, "Канал 3", "Channel 3"},
    {KMX41CALIBR_CHAN4, Label, 9, "Канал 4", "Channel 4"},
    {KMX41CALIBR_CHAN5, Label, 9, "Канал 5", "Channel 5"},
    {KMX41CALIBR_CHAN6, Label, 9, "Канал 6", "Channel 6"},
    {KMX41CALIBR_CHAN7, Label, 9, "Канал 7", "Channel 7"},
    {KMX41CALIBR_CHAN8, Label, 9, "Канал 8", "Channel 8"},
    {KMX41CALIBR_INTZERO, Label, 9, "Внутренняя калибровка нуля", "Internal zero calibration"},
    {KMX41CALIBR_INTRANGE, Label, 9, "Внутренняя калибровка диапазона", "Internal range calibration"},
    {KMX41CALIBR_INTALL, Label, 9, "Внутренняя калибровка нуля и диапазона", "Internal zero and range calibration"},
    {KMX41CALIBR_EXTZERO, Label, 9, "Внешняя калибровка нуля", "External zero calibration"},
    {KMX41CALIBR_EXTRANGE, Label, 9, "Внешняя калибровка диапазона", "External range calibration"},
    {KMX41CALIBR_EXTINT, Label, 9, "Внешняя калибровка нуля и внутренняя калибровка диапазона",
     "External zero and internal range calibration"},
    {KMX41CALIBR_SOURCE, Label, 9, "Калибровочные коэффициенты", "Calibration coefficients"},
    {KMX41CALIBR_SAVEFILE, Label, 9, "Сохранить в файл", "Save to file"},
    {KMX41CALIBR_LOADFILE, Label, 9, "Загрузить из файла", "Load from file"},
    {KMX41CALIBR_SOURCE, 0, 1, "нет", "none"},
    {KMX41CALIBR_SOURCE, 1, 1, "ППЗУ", "EEPROM"},
    {KMX41CALIBR_SOURCE, 2, 1, "заводские", "factory"},
    {-1, 0, 0, "", ""},
};

// KMX41ADV_REFVOLT uses the coding of rowf::Kmx41RefVoltage, where 1 is 2.5 V and 0 is 5 V, so the
// larger number goes with the lower voltage. BRIDGE1 to BRIDGE4 repeat the same four choices 0 to
// 3, one group for each of the channels 0..3 that rowf::Kmx41BridgeType accepts. A new bridge type
// needs a row in all four groups, with the same number in each.
const LanguageItemStr LanguageKMX41_ADV[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX41", "KMX41 advanced options"},
    {KMX41ADV_REFVOLT, 1, 4, "2,5 В", "2,5 V"},
    {KMX41ADV_REFVOLT, 0, 4, "5 В", "5 V"},
    {KMX41ADV_ALTREF, Label, 9, "Знакопеременное опорное напряжение", "Sign-changeble reference voltage"},
    {KMX41ADV_IIR, Label, 9, "Включить БИХ-фильтр", "IIR filter on"},
    {KMX41ADV_BRIDGE1, Label, 9, "Канал 1", "Channel 1"},
    {KMX41ADV_BRIDGE1, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {KMX41ADV_BRIDGE1, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {KMX41ADV_BRIDGE1, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {KMX41ADV_BRIDGE1, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {KMX41ADV_BRIDGE2, Label, 9, "Канал 2", "Channel 2"},
    {KMX41ADV_BRIDGE2, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {KMX41ADV_BRIDGE2, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {KMX41ADV_BRIDGE2, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {KMX41ADV_BRIDGE2, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {KMX41ADV_BRIDGE3, Label, 9, "Канал 3", "Channel 3"},
    {KMX41ADV_BRIDGE3, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {KMX41ADV_BRIDGE3, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {KMX41ADV_BRIDGE3, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {KMX41ADV_BRIDGE3, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {KMX41ADV_BRIDGE4, Label, 9, "Канал 4", "Channel 4"},
    {KMX41ADV_BRIDGE4, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {KMX41ADV_BRIDGE4, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {KMX41ADV_BRIDGE4, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {KMX41ADV_BRIDGE4, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {KMX41ADV_BRIDGEHEAD, 0, 5, "Подключение моста", "Bridge connection"},
    {KMX41ADV_UNBALHEAD, 0, 5, "Разбаланс", "Ubalance"},
    {KMX41ADV_REFVOLT, Label, 0, "Опорное напряжение", "Reference voltage"},
    {-1, 0, 0, "", ""},
};

// Choice numbers are the values kept in the device row. OPMODE 1 is a set
// rowf::Kmx42SingleChannel, MEASMODE 0 to 2 are the values of rowf::Kmx42MeasureMode, and BG0 to
// BG11 follow the index 0..11 of rowf::Kmx42BgCheck. REFCONN 1, four-wire, is the setting for
// which FillChanTable dims the last channel. FLTTYPE has only its label here, with no text for its
// choices, whereas ADCUNIT has its three units and no label.
const LanguageItemStr LanguageKmx42Adv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX42", "KMX42 advanced options"},
    {KMX42ADV_ADCFREQ, Label, 9, "Частота АЦП", "Adc frequency"},
    {KMX42ADV_ADCUNIT, 0, 1, "Гц", "Hz"},
    {KMX42ADV_ADCUNIT, 1, 1, "кГц", "kHz"},
    {KMX42ADV_ADCUNIT, 2, 1, "МГц", "MHz"},
    {KMX42ADV_OPMODE, Label, 9, "Режим работы", "Operating mode"},
    {KMX42ADV_OPMODE, 0, 1, "многоканальный", "multi channel"},
    {KMX42ADV_OPMODE, 1, 1, "одноканальный", "single channel"},
    {KMX42ADV_FLTTYPE, Label, 9, "Тип фильтра", "Filter type"},
    {KMX42ADV_MANUALFLT, Label, 9, "Ручная настройка фильтра", "Manual filter configure"},
    {KMX42ADV_OPTIMAL, Label, 9, "Оптимально", "Set optimal"},
    {KMX42ADV_SUPPLY, Label, 9, "Ток питания датчиков, мА", "Sensor supply current, mA"},
    {KMX42ADV_REFCONN, Label, 9, "Тип подключения опорного датчика", "Conn type of ref sensor"},
    {KMX42ADV_REFCONN, 0, 1, "двухпроводное", "double-wire"},
    {KMX42ADV_REFCONN, 1, 1, "четырехпроводное", "four-wire"},
    {KMX42ADV_USETARE, Label, 9, "Применять тарировочные коэфф.", "Apply tare coeff"},
    {KMX42ADV_MEASMODE, Label, 9, "Режим измерения", "Measure mode"},
    {KMX42ADV_MEASMODE, 0, 1, "разбаланс", "unbalance"},
    {KMX42ADV_MEASMODE, 1, 1, "разность", "difference"},
    {KMX42ADV_MEASMODE, 2, 1, "разность в кодах", "difference in codes"},
    {KMX42ADV_SWITCHTIME, Label, 9, "Время коммутации, мкс", "Switch time, us"},
    {KMX42ADV_SWITCHUSED, Label, 9, "Время на коммутацию, мкс", "Time to switch, us"},
    {KMX42ADV_WIRERES, Label, 9, "Сопротивление проводов и датчика, Ом", "Resistance of wires et. sensor, Om"},
    {KMX42ADV_SHORTTHR, Label, 9, "Порог короткого замыкания, Ом", "Short circuit thres, Om"},
    {KMX42ADV_CABLELEN, Label, 9, "Длина кабеля, м", "Cable length, m"},
    {KMX42ADV_CABLECAP, Label, 9, "Погонная емкость кабеля, пФ", "Cable capacity per unit, pF"},
    {KMX42ADV_BG0, Label, 9, "Автокоррекция нуля", "Zero auto-correction"},
    {KMX42ADV_BG1, Label, 9, "Автокоррекция Uref", "Uref auto-correction"},
    {KMX42ADV_BG2, Label, 9, "Автокоррекция нуля Uref", "Zero Uref auto-correction"},
    {KMX42ADV_BG3, Label, 9, "Измерение Vadj", "Measurement of Vadj"},
    {KMX42ADV_BG4, Label, 9, "Измерение U-", "Measurement of U-"},
    {KMX42ADV_BG5, Label, 9, "Проверка КЗ Uref", "Checking short-circuit of Uref"},
    {KMX42ADV_BG6, Label, 9, "Проверка обрыва Uref", "Checking open-circuit of Uref"},
    {KMX42ADV_BG7, Label, 9, "Проверка обрыва U-", "Checking open-circuit of U-"},
    {KMX42ADV_BG8, Label, 9, "Проверка КЗ Ux", "Checking short-circuit of Ux"},
    {KMX42ADV_BG9, Label, 9, "Проверка обрыва Ux", "Checking open-circuit of Ux"},
    {KMX42ADV_BG10, Label, 9, "Измерение абс. напряжения Ux", "Measurement abs voltage Ux"},
    {KMX42ADV_BG11, Label, 9, "Измерение синфазных напряжений Ucm", "Measurement common-mode voltages Ucm"},
    {KMX42ADV_NOFACTORY, Label, 9, "Не применять заводские коэфф.", "Do not apply factory coeff"},
    {KMX42ADV_FLTDIV, Label, 0, "Делитель фильтра", "Filter divider"},
    {KMX42ADV_FLTRATE, Label, 0, "Частота АЦП фильтра, Гц", "Filter ADC rate, Hz"},
    {KMX42ADV_FLTLIST, Label, 0, "Частота фильтра, Гц", "Filter rate, Hz"},
    {-1, 0, 0, "", ""},
};

// The KMX42TARE_TABLE rows are column headings, and their second field is the column number
// counted from 1: channel, DAC offset, offset coefficient, scale coefficient. Moving a column on
// the panel means renumbering its heading here. The two offset columns are in millivolts, while
// the scale column has no unit.
const LanguageItemStr LanguageKmx42Tare[LanguagePanelTableSize] = {
    {0, Label, 2, "Тарировка KMX42", "KMX42 tare options"},
    {KMX42TARE_TAREOFFSET, Label, 9, "ТАРИРОВКА СМЕЩЕНИЯ", "TARE OFFSET"},
    {KMX42TARE_TARESCALE, Label, 9, "ТАРИРОВКА МАСШТАБА", "TARE SCALE"},
    {KMX42TARE_READ, Label, 9, "ЧТЕНИЕ", "READ"},
    {KMX42TARE_SAVE, Label, 9, "СОХРАНЕНИЕ", "SAVE"},
    {KMX42TARE_TABLE, 1, 3, "Канал", "Channel"},
    {KMX42TARE_TABLE, 2, 3, "Смещение ЦАП (мВ)", "Offset DAC(mV)"},
    {KMX42TARE_TABLE, 3, 3, "Коэфф. смещения (мВ)", "Offset coeff(mV)"},
    {KMX42TARE_TABLE, 4, 3, "Коэфф. масштаба", "Scale coeff"},
    {-1, 0, 0, "", ""},
};

// Ties each callback declared in boardmenu_bridge.h to its name as text. The compiler checks the
// function but not the string, so a renamed callback still builds with its old name here, and a
// lookup by the new name would not find it. A callback added to the header needs its own row as
// well.
void BridgePagesRegisterCallbacks()
{
    // The array lives only during this call, but what it points to does not go away with it: the
    // names are string literals and the values are plain functions, and both last as long as the
    // program.
    const std::pair<const char*, CtrlCallbackPtr> controls[] = {
        {"RATE_41_F", RATE_41_F},
        {"KMX41_ADV_F", KMX41_ADV_F},
        {"KMX41_CALIBR_INTERNAL_ZERO_F", KMX41_CALIBR_INTERNAL_ZERO_F},
        {"KMX41_CALIBR_INTERNAL_RANGE_F", KMX41_CALIBR_INTERNAL_RANGE_F},
        {"KMX41_CALIBR_INTERNAL_ALL_F", KMX41_CALIBR_INTERNAL_ALL_F},
        {"KMX41_CALIBR_EXTERNAL_ZERO_F", KMX41_CALIBR_EXTERNAL_ZERO_F},
        {"KMX41_CALIBR_EXTERNAL_RANGE_F", KMX41_CALIBR_EXTERNAL_RANGE_F},
        {"KMX41_CALIBR_EXTERNAL_INTERNAL_F", KMX41_CALIBR_EXTERNAL_INTERNAL_F},
        {"KMX41_READ_F", KMX41_READ_F},
        {"KMX41_WRITE_F", KMX41_WRITE_F},
        {"cb_kmx42_setparam", cb_kmx42_setparam},
        {"cb_kmx42_tare_offset", cb_kmx42_tare_offset},
        {"cb_kmx42_tare_scale", cb_kmx42_tare_scale},
        {"cb_kmx42_tare_read", cb_kmx42_tare_read},
        {"cb_kmx42_tare_save", cb_kmx42_tare_save},
        {"KMX3_GET_AUTO_F", KMX3_GET_AUTO_F},
        {"KMX3_FIRST_CALIBR_F", KMX3_FIRST_CALIBR_F},
        {"RUN3_CALIBR_F", RUN3_CALIBR_F},
    };
    // Each name occurs once in the table, so no entry replaces another and the rows can be put in
    // any order.
    for (const auto& [name, fn] : controls) RegisterCtrlCallback(name, fn);
}
