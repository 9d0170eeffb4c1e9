// Panel texts of the KMX41 and KMX42 pages, and the registration of the
// bridge-module and KMX3 page callbacks.
#include <utility>

#include "hardware_setup/boardmenu_bridge.h"
#include "platform/ui/userint.h"

namespace {
constexpr int Label = ATTR_LABEL_TEXT;
} // namespace

const LanguageItemStr LanguageKMX41_CALIBR[LanguagePanelTableSize] = {
    {0, Label, 2, "Калибровка KMX41", "KMX41 calibration"},
    {9, Label, 9, "Канал 1", "Channel 1"},
    {8, Label, 9, "Канал 2", "Channel 2"},
    {7, Label, 9, "Канал 3", "Channel 3"},
    {6, Label, 9, "Канал 4", "Channel 4"},
    {5, Label, 9, "Канал 5", "Channel 5"},
    {4, Label, 9, "Канал 6", "Channel 6"},
    {3, Label, 9, "Канал 7", "Channel 7"},
    {2, Label, 9, "Канал 8", "Channel 8"},
    {15, Label, 9, "Внутренняя калибровка нуля", "Internal zero calibration"},
    {14, Label, 9, "Внутренняя калибровка диапазона", "Internal range calibration"},
    {13, Label, 9, "Внутренняя калибровка нуля и диапазона", "Internal zero and range calibration"},
    {12, Label, 9, "Внешняя калибровка нуля", "External zero calibration"},
    {11, Label, 9, "Внешняя калибровка диапазона", "External range calibration"},
    {10, Label, 9, "Внешняя калибровка нуля и внутренняя калибровка диапазона",
     "External zero and internal range calibration"},
    {19, Label, 9, "Калибровочные коэффициенты", "Calibration coefficients"},
    {18, Label, 9, "Сохранить в файл", "Save to file"},
    {17, Label, 9, "Загрузить из файла", "Load from file"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKMX41_ADV[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX41", "KMX41 advanced options"},
    {4, 1, 4, "2,5 В", "2,5 V"},
    {4, 0, 4, "5 В", "5 V"},
    {2, Label, 9, "Знакопеременное опорное напряжение", "Sign-changeble reference voltage"},
    {3, Label, 9, "Включить БИХ-фильтр", "IIR filter on"},
    {8, Label, 9, "Канал 1", "Channel 1"},
    {8, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {8, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {8, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {8, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {7, Label, 9, "Канал 2", "Channel 2"},
    {7, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {7, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {7, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {7, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {6, Label, 9, "Канал 3", "Channel 3"},
    {6, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {6, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {6, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {6, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {5, Label, 9, "Канал 4", "Channel 4"},
    {5, 0, 1, "Полный или полумост", "Full-bridge or half-bridge"},
    {5, 1, 1, "Четверть моста (200 Ом)", "Quarter-bridge (200 Ohm)"},
    {5, 2, 1, "Четверть моста (350 Ом)", "Quarter-bridge (350 Ohm)"},
    {5, 3, 1, "Четверть моста (заданное сопротивление)", "Quarter-bridge (custom Ohm)"},
    {20, 0, 5, "Подключение моста", "Bridge connection"},
    {21, 0, 5, "Разбаланс", "Ubalance"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx42Adv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX42", "KMX42 advanced options"},
    {8, Label, 9, "Частота АЦП", "Adc frequency"},
    {12, 0, 1, "Гц", "Hz"},
    {12, 1, 1, "кГц", "kHz"},
    {12, 2, 1, "МГц", "MHz"},
    {40, Label, 9, "Режим работы", "Operating mode"},
    {40, 0, 1, "многоканальный", "multi channel"},
    {40, 1, 1, "одноканальный", "single channel"},
    {39, Label, 9, "Тип фильтра", "Filter type"},
    {25, Label, 9, "Ручная настройка фильтра", "Manual filter configure"},
    {27, Label, 9, "Оптимально", "Set optimal"},
    {2, Label, 9, "Ток питания датчиков, мА", "Sensor supply current, mA"},
    {37, Label, 9, "Тип подключения опорного датчика", "Conn type of ref sensor"},
    {37, 0, 1, "двухпроводное", "double-wire"},
    {37, 1, 1, "четырехпроводное", "four-wire"},
    {26, Label, 9, "Применять тарировочные коэфф.", "Apply tare coeff"},
    {36, Label, 9, "Режим измерения", "Measure mode"},
    {36, 0, 1, "разбаланс", "unbalance"},
    {36, 1, 1, "разность", "difference"},
    {36, 2, 1, "разность в кодах", "difference in codes"},
    {11, Label, 9, "Время коммутации, мкс", "Switch time, us"},
    {9, Label, 9, "Время на коммутацию, мкс", "Time to switch, us"},
    {3, Label, 9, "Сопротивление проводов и датчика, Ом", "Resistance of wires et. sensor, Om"},
    {7, Label, 9, "Порог короткого замыкания, Ом", "Short circuit thres, Om"},
    {5, Label, 9, "Длина кабеля, м", "Cable length, m"},
    {4, Label, 9, "Погонная емкость кабеля, пФ", "Cable capacity per unit, pF"},
    {24, Label, 9, "Автокоррекция нуля", "Zero auto-correction"},
    {23, Label, 9, "Автокоррекция Uref", "Uref auto-correction"},
    {22, Label, 9, "Автокоррекция нуля Uref", "Zero Uref auto-correction"},
    {21, Label, 9, "Измерение Vadj", "Measurement of Vadj"},
    {20, Label, 9, "Измерение U-", "Measurement of U-"},
    {19, Label, 9, "Проверка КЗ Uref", "Checking short-circuit of Uref"},
    {18, Label, 9, "Проверка обрыва Uref", "Checking open-circuit of Uref"},
    {15, Label, 9, "Проверка обрыва U-", "Checking open-circuit of U-"},
    {13, Label, 9, "Проверка КЗ Ux", "Checking short-circuit of Ux"},
    {14, Label, 9, "Проверка обрыва Ux", "Checking open-circuit of Ux"},
    {17, Label, 9, "Измерение абс. напряжения Ux", "Measurement abs voltage Ux"},
    {16, Label, 9, "Измерение синфазных напряжений Ucm", "Measurement common-mode voltages Ucm"},
    {28, Label, 9, "Не применять заводские коэфф.", "Do not apply factory coeff"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageKmx42Tare[LanguagePanelTableSize] = {
    {0, Label, 2, "Тарировка KMX42", "KMX42 tare options"},
    {5, Label, 9, "ТАРИРОВКА СМЕЩЕНИЯ", "TARE OFFSET"},
    {4, Label, 9, "ТАРИРОВКА МАСШТАБА", "TARE SCALE"},
    {2, Label, 9, "ЧТЕНИЕ", "READ"},
    {3, Label, 9, "СОХРАНЕНИЕ", "SAVE"},
    {7, 1, 3, "Канал", "Channel"},
    {7, 2, 3, "Смещение ЦАП (мВ)", "Offset DAC(mV)"},
    {7, 3, 3, "Коэфф. смещения (мВ)", "Offset coeff(mV)"},
    {7, 4, 3, "Коэфф. масштаба", "Scale coeff"},
    {-1, 0, 0, "", ""},
};

void BridgePagesRegisterCallbacks()
{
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
    for (const auto& [name, fn] : controls) RegisterCtrlCallback(name, fn);
}
