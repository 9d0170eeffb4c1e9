// Messages and panel texts of the hardware-setup dialog.
#include "hardware_setup/boardmenu.h"

#include "platform/ui/userint.h"
#include "velmora_uir.h"

// Holds the Russian and English wording of the hardware-setup dialog as constant data. A message
// is a pair of strings, Russian at index 0 and English at index 1, picked by the code that shows
// it; several are printf formats whose arguments that code supplies. Panel texts are tables of
// rows: a control, an attribute or a number within the control, a numeric code, then the two
// wordings. A row with control -1 ends each table. Both wordings of a format must take the same
// conversions in the same order, because the arguments do not change with the language.
const char* const Board5String[2] = {"Ошибка при запуске сбора данных (код ошибки %d).",
                                     "Error while starting data aquisition (error code %d)."};
// Takes two floating-point values in this order, the frequency and then the band. With 1000 and
// 250.5 the English text reads "1000.0 Hz. Band 250.50 Hz".
const char* const Board8String[2] = {"%.1f Гц. Полоса %.2f Гц", "%.1f Hz. Band %.2f Hz"};
const char* const Board18String[2] = {"Общий размер файлов %.2f МБ", "Total file size %.2f MB"};
// Plain text without conversions, so it can be shown as it stands.
const char* const Board19String[2] = {"Настройки ввода были изменены. Открытые файлы будут закрыты",
                                      "Hardware settings were changed. Opened files will be closed."};
// NodeText fills this for a module in a crate with slot + 1, the model name and the serial. The
// slot is stored from 0, so slot 0 is shown as "Slot 1". The first argument must be unsigned to
// match %1u.
const char* const Board21String[2] = {"Слот %1u %s (%s)", "Slot %1u %s (%s)"};
// BoardBadConnectMessage passes the model name first and the serial second. Both are strings, so
// swapping them would still compile and only the message would be wrong.
const char* const Hardware6String[2] = {"Не удалось установить связь с %s (%s)", "Cann't connect to %s (%s)"};
const char* const Menu1String[2] = {"ВКЛЮЧЕН", "ON"};
const char* const Menu2String[2] = {"ВЫКЛЮЧЕН", "OFF"};
const char* const Menu3String[2] = {"ПОКАЗАТЬ", "SHOW"};
const char* const Menu4String[2] = {"КАЛИБР.", "CALIBR."};
const char* const Menu5String[2] = {"Плата не подключена.", "ADC not connected."};
const char* const Menu6String[2] = {"СТОП", "STOP"};
// Needs two unsigned arguments, the channel and then the cycle. The numbers are printed as passed,
// so a count that starts at 0 has to be raised by the caller.
const char* const Menu10String[2] = {"Предпросмотр канала %u. Цикл %u.", "Previewing channel %u. Cycle %u."};

namespace {
// Short form that keeps the rows narrow. Some rows spell out ATTR_LABEL_TEXT instead; the value is
// the same, so the two forms can be mixed.
constexpr int Label = ATTR_LABEL_TEXT;
} // namespace

// The second field is the attribute Label for a caption, otherwise a number inside the control.
// HwRamMode shows that this number counts and not the row order: 1 is RAM and 0 is file, with 1
// listed first. The duration units must keep the order ms, seconds, minutes, hours at 0 to 3. Both
// HwTab entries carry the same words on purpose of the data: the tab label reads alike whichever
// channel page is meant.
const LanguageItemStr LanguageHardware[LanguagePanelTableSize] = {
    {0, Label, 2, "Настройка оборудования", "Hardware settings"},
    {HwRamMode, Label, 9, "Режим ввода", "Imput mode"},
    {HwRamMode, 1, 4, "Вводить в ОЗУ", "Input to RAM"},
    {HwRamMode, 0, 4, "Вводить в файл", "Input to file"},
    {HwMaxDuration, Label, 9, "максимальное время", "max. duration"},
    {HwDelete, Label, 9, "Удалить модуль", "Delete module"},
    {HwRefresh, Label, 9, "Обновить список", "Refresh list"},
    {HwServers, Label, 9, "Адреса kmxserver", "Kmxserver addresses"},
    {HwExit, Label, 9, "Выйти без сохранения", "Exit without saving"},
    {HwExitSave, Label, 9, "Сохранить и выйти", "Save and exit"},
    {HwViewFormat, Label, 9, "Формат вывода", "Output format"},
    {HwViewFormat, 0, 1, "Коды АЦП", "ADC codes"},
    {HwViewFormat, 1, 1, "Вольты", "Volts"},
    {HwViewFormat, 2, 1, "Калибровка", "Calibration"},
    {HwTree, Label, 9, "Подключенное оборудование", "Hardware list"},
    {HARDWARE_DURATIONUNIT, 0, 1, "мс", "ms"},
    {HARDWARE_DURATIONUNIT, 1, 1, "секунды", "seconds"},
    {HARDWARE_DURATIONUNIT, 2, 1, "минуты", "minutes"},
    {HARDWARE_DURATIONUNIT, 3, 1, "часы", "hours"},
    {HwAutofit, Label, 9, "Автомасштаб", "Autofit"},
    {HwTab, 0, 7, "Настройка каналов АЦП", "ADC channels settings"},
    {HwTab, 1, 7, "Настройка каналов АЦП", "ADC channels settings"},
    {HARDWARE_KADRSMODE, Label, 9, "интервал в кадрах", "interval in kadrs"},
    {HARDWARE_KADRS, Label, 9, "число кадров", "number of kadrs"},
    {HARDWARE_LENGTHTITLE, 0, 5, "Интервал сбора", "Data collection interval"},
    {HARDWARE_CHART, ATTR_LABEL_TEXT, 9, "Отсчеты", "Frames"},
    {-1, 0, 0, "", ""},
};

// Texts of the channel page whose controls begin with Chan0. The ChanTable numbers start at 1
// while the unit numbers start at 0. They hold for this page alone: 5 is "Turn on" here, but in
// the Chan1 tables "Turn on" is 7.
const LanguageItemStr HardwareTabChan[LanguagePanelTableSize] = {
    {ChanTable, 1, 3, "Название канала", "Channel name"},
    {ChanTable, 2, 3, "Диапазон", "Range"},
    {ChanTable, 3, 3, "Калибровка масштаба", "Scale calibr"},
    {ChanTable, 4, 3, "Калибровка смещения", "Baseline shift "},
    {ChanTable, 5, 3, "Включение", "Turn on"},
    {ChanTable, 6, 3, "Показать", "Show"},
    {ChanTable, 7, 3, "Калибр.", "Calibr."},
    {Chan0Rate, Label, 9, "Частота на канал", "Frequency"},
    {Chan0Unit, 0, 1, "Гц", "Hz"},
    {Chan0Unit, 1, 1, "кГц", "kHz"},
    {Chan0Unit, 2, 1, "МГц", "MHz"},
    {Chan0Suffix, Label, 9, "Окончание имени файла", "Filename suffix"},
    {Chan0Kmx41Rate, Label, 9, "Частота на канал", "Frequency"},
    {Chan0NoFile, Label, 9, "Не записывать файл", "No data file"},
    {-1, 0, 0, "", ""},
};

// Sixteen rows shared by the two Chan1 tables below. ChanTable number 5 and the Chan1MeasureRate
// caption are left out because their wording differs between the tables, and each table adds its
// own. The last row has no trailing comma, so the use of the macro must supply one. A continued
// line must end in its backslash, or the macro stops there.
#define VELMORA_CHAN_PAGE1_COMMON                                                         \
    {ChanTable, 1, 3, "Название канала", "Channel name"}, {ChanTable, 2, 3, "Диапазон", "Range"}, \
        {ChanTable, 3, 3, "Верхний порог", "Hi threshold"},                                 \
        {ChanTable, 4, 3, "Нижний порог", "Low threshold"}, {ChanTable, 6, 3, "Режим", "Mode"}, \
        {ChanTable, 7, 3, "Включение", "Turn on"}, {ChanTable, 8, 3, "Показать", "Show"},     \
        {ChanTable, 9, 3, "Калибр.", "Calibr."},                                            \
        {Chan1Periods, Label, 9, "Периодов в кадре", "Periods per frame"},                  \
        {Chan1Divider, Label, 9, "Делитель измерения", "Measure divider"},                  \
        {Chan1SampleRate, Label, 9, "Частота дискретизации", "Sample frequency"},           \
        {Chan1Unit, 0, 1, "Гц", "Hz"}, {Chan1Unit, 1, 1, "кГц", "kHz"}, {Chan1Unit, 2, 1, "МГц", "MHz"}, \
        {Chan1Suffix, Label, 9, "Окончание имени файла", "Filename suffix"},                  \
        {Chan1NoFile, Label, 9, "Не записывать файл", "No data file"}

// The shared rows plus the two that differ: number 5 is "Edge" and the rate is a measure
// frequency. Number 5 comes after 9 here, which works because a row names its own number.
const LanguageItemStr HardwareTabChanKmx90[LanguagePanelTableSize] = {
    VELMORA_CHAN_PAGE1_COMMON,
    {ChanTable, 5, 3, "Перепад", "Edge"},
    {Chan1MeasureRate, Label, 9, "Частота измерения", "Measure frequency"},
    {-1, 0, 0, "", ""},
};

// Same controls as the table above, but number 5 is "Dig. bit" and the rate is a frame frequency.
// A change to a shared row reaches both tables; a change to these two rows must be made in each.
const LanguageItemStr HardwareTabChanKmx40[LanguagePanelTableSize] = {
    VELMORA_CHAN_PAGE1_COMMON,
    {ChanTable, 5, 3, "Доп. бит", "Dig. bit"},
    {Chan1MeasureRate, Label, 9, "Частота кадров", "Frame frequency"},
    {-1, 0, 0, "", ""},
};
#undef VELMORA_CHAN_PAGE1_COMMON

// The heading row sets ATTR_TITLE, where the other headings in these tables use the label
// attribute. The captions for the program file and the frame rate carry code 0 instead of 9, so
// copy the code along with the row when adding a similar control.
const LanguageItemStr LanguageRX910Dsp[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Сигнальный процессор", "Signal processor"},
    {RX910DSP_OWNRATE, ATTR_LABEL_TEXT, 9, "Частота кадров процессора", "Processor frame rate"},
    {RX910DSP_DSPLOAD, ATTR_LABEL_TEXT, 9, "Загружать программу процессора", "Load the processor program"},
    {RX910DSP_FIRMWARE, ATTR_LABEL_TEXT, 0, "Файл программы (*.ldr)", "Program file (*.ldr)"},
    {RX910DSP_SELECT, ATTR_LABEL_TEXT, 9, "Выбрать...", "Select..."},
    {RX910DSP_FRAMEFREQ, ATTR_LABEL_TEXT, 0, "Частота кадров, Гц", "Frame rate, Hz"},
    {-1, 0, 0, "", ""},
};

// The information text is a numbered row, 0 with code 5, not a caption with code 9 like the
// Connect control beside it.
const LanguageItemStr LanguageU74Page1[LanguagePanelTableSize] = {
    {U74PAGE1_INFO, 0, 5, "Модуль U74 подключается вручную по серийному номеру",
     "A U74 module is connected by hand by its serial number"},
    {U74PAGE1_CONNECT, ATTR_LABEL_TEXT, 9, "Подключение", "Connect"},
    {-1, 0, 0, "", ""},
};

// One text and the end row. The -1 row is needed even in so short a table, since the array has a
// fixed size and its unused elements follow.
const LanguageItemStr LanguageU74Page2[LanguagePanelTableSize] = {
    {U74PAGE2_INFO, 0, 5, "Модуль не имеет драйвера: строка только описывает его",
     "The module has no driver: the row only describes it"},
    {-1, 0, 0, "", ""},
};

// Start modes 2 to 5 go in pairs by input: for DIGINn the front is 2n and the fall is 2n + 1, so
// DIGIN2 has 4 and 5. STARTOUT is numbered separately, with 0 for disabled and then the output
// line's own number.
const LanguageItemStr LanguageKmxHubAdv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX-HUB", "KMX-HUB advanced options"},
    {KMXHUBADV_STARTMODE, Label, 9, " Режим общего старта модулей",
     " Options of multimodular common start synchronization"},
    {KMXHUBADV_STARTMODE, 0, 1, "Отключен", "Disabled"},
    {KMXHUBADV_STARTMODE, 1, 1, "Внутренний", "Internal"},
    {KMXHUBADV_STARTMODE, 2, 1, "Внешний, фронт DIGIN1", "External, front of DIGIN1"},
    {KMXHUBADV_STARTMODE, 3, 1, "Внешний, спад DIGIN1", "External, fall of DIGIN1"},
    {KMXHUBADV_STARTMODE, 4, 1, "Внешний, фронт DIGIN2", "External, front of DIGIN2"},
    {KMXHUBADV_STARTMODE, 5, 1, "Внешний, спад DIGIN2", "External, fall of DIGIN2"},
    {KMXHUBADV_STARTOUT, Label, 9, "Трансляция START", "START translation"},
    {KMXHUBADV_STARTOUT, 0, 1, "Отключена", "Disabled"},
    {KMXHUBADV_STARTOUT, 1, 1, "На линию DIGOUT1", "To line DIGOUT1"},
    {KMXHUBADV_STARTOUT, 2, 1, "На линию DIGOUT2", "To line DIGOUT2"},
    {-1, 0, 0, "", ""},
};

// A heading and the captions of two controls; neither control has numbered texts.
const LanguageItemStr LanguageVoraxDac[LanguagePanelTableSize] = {
    {0, Label, 2, "ЦАП и линии TTL", "DACs and TTL lines"},
    {VORAXDAC_DAC, Label, 9, "Управление ЦАП", "DACs controls"},
    {VORAXDAC_TTL, Label, 9, "Управление линиями TTL", "TTL lines controls"},
    {-1, 0, 0, "", ""},
};

// Start position 0 is internal here, while in the KMX-HUB table 0 is disabled and 1 is internal,
// so positions cannot be carried from one module's table to another. The front and fall of DI_SYN1
// are 2 and 3, those of DI_SYN2 are 4 and 5. The base frequency runs downwards: 0 is 2 MHz and 1
// is 1.5 MHz.
const LanguageItemStr LanguageRX920Syn[LanguagePanelTableSize] = {
    {0, Label, 2, "Синхронизация", "Synchronization"},
    {RX920SYN_STARTSYNC, Label, 9, "Синхронизация старта", "Start synchronization"},
    {RX920SYN_STARTSYNC, 0, 1, "внутренняя", "internal"},
    {RX920SYN_STARTSYNC, 1, 1, "Старт от внешнего мастера по разъему синхр.",
     "Start at external master at syn. connector"},
    {RX920SYN_STARTSYNC, 2, 1, "по фронту DI_SYN1", "at front DI_SYN1"},
    {RX920SYN_STARTSYNC, 3, 1, "по спаду DI_SYN1", "Fall of DI_SYN1"},
    {RX920SYN_STARTSYNC, 4, 1, "по фронту DI_SYN2", "at front DI_SYN2"},
    {RX920SYN_STARTSYNC, 5, 1, "по спаду DI_SYN2", "Fall of DI_SYN2"},
    {RX920SYN_CLOCKMODE, Label, 9, "Режим генерации тактов", "Clock generation mode"},
    {RX920SYN_CLOCKMODE, 0, 1, "внутренняя", "internal"},
    {RX920SYN_CLOCKMODE, 1, 1, "Старт от внешнего мастера по разъему синхр.",
     "Start at external master at syn. connector"},
    {RX920SYN_CLOCKMODE, 2, 1, "по фронту DI_SYN1", "at front DI_SYN1"},
    {RX920SYN_CLOCKMODE, 3, 1, "по спаду DI_SYN1", "Fall of DI_SYN1"},
    {RX920SYN_CLOCKMODE, 4, 1, "по фронту DI_SYN2", "at front DI_SYN2"},
    {RX920SYN_CLOCKMODE, 5, 1, "по спаду DI_SYN2", "Fall of DI_SYN2"},
    {RX920SYN_BASEFREQ, Label, 9, "Опорная частота", "Base frequency"},
    {RX920SYN_BASEFREQ, 0, 1, "2 МГц", "2 MHz"},
    {RX920SYN_BASEFREQ, 1, 1, "1.5 МГц", "1.5 MHz"},
    {RX920SYN_EXTFREQ, Label, 9, "Внешняя частота, Гц", "External frequency, Hz"},
    {-1, 0, 0, "", ""},
};

// A position is not the value it names: current 2 means 10 mA and data format 1 means 24 bit. The
// table headings are numbered from 1, the choices from 0.
const LanguageItemStr LanguageKmx61Adv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX61", "KMX61 advanced options"},
    {KMX61ADV_TABLE, 1, 3, "Название канала", "Channel name"},
    {KMX61ADV_TABLE, 2, 3, "Тип канала", "Channel type"},
    {KMX61ADV_TABLE, 3, 3, "Режим среза", "Cutoff mode"},
    {KMX61ADV_DATAFORMAT, Label, 9, "Формат данных", "Data format"},
    {KMX61ADV_DATAFORMAT, 0, 1, "20 бит", "20 bit"},
    {KMX61ADV_DATAFORMAT, 1, 1, "24 бит", "24 bit"},
    {KMX61ADV_TESTMODE, Label, 9, "Режим измерения собственного нуля/тестовый режим",
     "Self zero measuring mode/test mode"},
    {KMX61ADV_CURRENT, ATTR_LABEL_TEXT, 0, "Ток питания датчиков", "Sensor supply current"},
    {KMX61ADV_CURRENT, 0, 1, "2 мА", "2 mA"},
    {KMX61ADV_CURRENT, 1, 1, "4 мА", "4 mA"},
    {KMX61ADV_CURRENT, 2, 1, "10 мА", "10 mA"},
    {-1, 0, 0, "", ""},
};

// Repeats the KMX61 wording for data format and sensor current. It stays a separate table because
// its rows name the KMX62ADV controls; a change of these choices has to be made in both.
const LanguageItemStr LanguageKmx62Adv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX62", "KMX62 advanced options"},
    {KMX62ADV_DATAFORMAT, Label, 9, "Формат данных", "Data format"},
    {KMX62ADV_DATAFORMAT, 0, 1, "20 бит", "20 bit"},
    {KMX62ADV_DATAFORMAT, 1, 1, "24 бит", "24 bit"},
    {KMX62ADV_CURRENT, ATTR_LABEL_TEXT, 0, "Ток питания датчиков", "Sensor supply current"},
    {KMX62ADV_CURRENT, 0, 1, "2 мА", "2 mA"},
    {KMX62ADV_CURRENT, 1, 1, "4 мА", "4 mA"},
    {KMX62ADV_CURRENT, 2, 1, "10 мА", "10 mA"},
    {-1, 0, 0, "", ""},
};

// With 34 rows including the end row this is the longest table here, so LanguagePanelTableSize
// cannot drop below 34; a longer list than the size does not compile. For start positions 1 to 6
// an odd number is a rising edge and the next even one the falling edge of the same input, so 5
// and 6 are SYN. The frame and ADC unit selectors both use 0 to 2 for Hz, kHz and MHz.
const LanguageItemStr LanguageKmx40Adv[LanguagePanelTableSize] = {
    {0, Label, 2, "Дополнительные настройки KMX40", "KMX40 advanced options"},
    {KMX40ADV_DIV, Label, 9, "Делитель, DIV", "Divider, DIV"},
    {KMX40ADV_DCM, Label, 9, "Коэффициент децимации, DCM", "Decimation ratio, DCM"},
    {KMX40ADV_FRAMEDIV, Label, 9, "FRAME_DIV", "FRAME_DIV"},
    {KMX40ADV_FRAMESIZE, Label, 9, "Размер кадра/канал", "Frame size/channel"},
    {KMX40ADV_HISTORY, Label, 9, "Размер предыстории/канал", "History size/channel"},
    {KMX40ADV_GROUP, Label, 9, "Групповой режим", "Group mode"},
    {KMX40ADV_GROUP, 0, 1, "Одиночный", "Individual"},
    {KMX40ADV_GROUP, 1, 1, "Ведущий", "Master"},
    {KMX40ADV_GROUP, 2, 1, "Ведомый", "Slave"},
    {KMX40ADV_SPEED, Label, 9, "Скорость интерфейса", "Interface speed"},
    {KMX40ADV_TESTMODE, Label, 9, "Тестовый режим", "Test mode"},
    {KMX40ADV_AUTOSTOP, Label, 9, "Автостоп", "Autostop"},
    {KMX40ADV_ADCFREQ, Label, 9, "Частота АЦП, F", "Freq rate, F"},
    {KMX40ADV_FRAMEFREQ, Label, 9, "Частота кадров, F", "Frame freq, F"},
    {KMX40ADV_START, Label, 9, "Старт", "Start"},
    {KMX40ADV_START, 0, 1, "Внутренний", "Internal"},
    {KMX40ADV_START, 1, 1, "Фронт AI_1", "Rising edge AI_1"},
    {KMX40ADV_START, 2, 1, "Спад AI_1", "Falling edge AI_1"},
    {KMX40ADV_START, 3, 1, "Фронт AI_2", "Rising edge AI_2"},
    {KMX40ADV_START, 4, 1, "Спад AI_2", "Falling edge AI_2"},
    {KMX40ADV_START, 5, 1, "Фронт SYN", "Rising edge SYN"},
    {KMX40ADV_START, 6, 1, "Спад SYN", "Falling edge SYN"},
    {KMX40ADV_START, 7, 1, "Периодический", "Periodic"},
    {KMX40ADV_START, 8, 1, "Непрерывный", "Continuous"},
    {KMX40ADV_FRAMEUNIT, 0, 1, "Гц", "Hz"},
    {KMX40ADV_FRAMEUNIT, 1, 1, "кГц", "kHz"},
    {KMX40ADV_FRAMEUNIT, 2, 1, "МГц", "MHz"},
    {KMX40ADV_ADCUNIT, 0, 1, "Гц", "Hz"},
    {KMX40ADV_ADCUNIT, 1, 1, "кГц", "kHz"},
    {KMX40ADV_ADCUNIT, 2, 1, "МГц", "MHz"},
    {KMX40ADV_MAXFRAME, ATTR_LABEL_TEXT, 9, "Макс. кадр", "Max. frame"},
    {KMX40ADV_MAXFREQ, ATTR_LABEL_TEXT, 9, "Макс. частота", "Max. rate"},
    {-1, 0, 0, "", ""},
};
