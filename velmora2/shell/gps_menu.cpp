// The GPS dialog (GPSPANEL): settings of the synchronisation, the receiver's
// port and the error handling, and a live view of the received sentences.
#include "shell/gps.h"

#include "shared/language_uir.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// Texts of the dialog.

const LanguageItemStr LanguageGps[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Настройка синхронизации по GPS", "GPS synchro options"},
    {GPSPANEL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {GPSPANEL_TAB, GPSPANEL_OPTION, 7, "Настройка синхронизации", "Synchro setting"},
    {GPSPANEL_TAB, GPSPANEL_HARDWARE, 7, "Настройки GPS модуля", "GPS hardware options"},
    {GPSPANEL_TAB, GPSPANEL_ERROR, 7, "Обработка ошибок", "Error handling"},
    {-1, 0, 0, "", ""},
};

// The three GPSPANEL_OPTION_SYNCHROTYPE rows numbered 0, 1 and 2 name the choices for the values
// EffectiveSynchroType returns, so their numbers must stay in step with it.
const LanguageItemStr LanguageGpsOption[LanguagePanelTableSize] = {
    {GPSPANEL_OPTION_SYNCHROON, ATTR_LABEL_TEXT, 9, "Включить синхронизацию старта с использованием GPS",
     "Turn on GPS start synchronisation"},
    {GPSPANEL_OPTION_SYNCHROTYPE, ATTR_LABEL_TEXT, 9, "Тип синхронизации", "Synchronisation type"},
    {GPSPANEL_OPTION_SYNCHROTYPE, 0, 1, "Назначенная дата", "Set date"},
    {GPSPANEL_OPTION_SYNCHROTYPE, 1, 1, "Кратно указанному периоду", "Equal to period"},
    {GPSPANEL_OPTION_SYNCHROTYPE, 2, 1, "Дата и период", "Date and period"},
    {GPSPANEL_OPTION_PERIOD, ATTR_LABEL_TEXT, 9, "Период, секунд", "Period, sec"},
    {GPSPANEL_OPTION_DATE, ATTR_LABEL_TEXT, 9, "Дата в формате: hh:mm:ss dd-mm-year", "Date as: hh:mm:ss dd-mm-year"},
    {GPSPANEL_OPTION_SETDATE, ATTR_LABEL_TEXT, 9, "Задать в качестве даты текущую дату", "Set date to the current one"},
    {-1, 0, 0, "", ""},
};

// COMPORT and BAUD are settings filled by ShowGpsSettings; the other controls named here show
// received data and are filled by GpsShowRecords.
const LanguageItemStr LanguageGpsHardware[LanguagePanelTableSize] = {
    {GPSPANEL_HARDWARE_COMPORT, ATTR_LABEL_TEXT, 9, "Номер COM порта GPS модуля", "GPS module's COM port number"},
    {GPSPANEL_HARDWARE_PACKETS, ATTR_LABEL_TEXT, 9, "Пришло пакетов от модуля", "Packets from module"},
    {GPSPANEL_HARDWARE_SATELLITES, ATTR_LABEL_TEXT, 9, "Число видимых спутников", "Visible satellities"},
    {GPSPANEL_HARDWARE_BAUD, ATTR_LABEL_TEXT, 0, "Скорость, бод", "Baud rate"},
    {GPSPANEL_HARDWARE_STATUS, ATTR_LABEL_TEXT, 0, "Статус", "Status"},
    {GPSPANEL_HARDWARE_LONGITUDE, ATTR_LABEL_TEXT, 0, "Долгота", "Longitude"},
    {GPSPANEL_HARDWARE_LATITUDE, ATTR_LABEL_TEXT, 0, "Широта", "Latitude"},
    {GPSPANEL_HARDWARE_TIME, ATTR_LABEL_TEXT, 0, "Время и дата", "Time and date"},
    {-1, 0, 0, "", ""},
};

// The three switches are stored in GpsStopNoGps, GpsStopNoConnect and GpsOnlineControl.
const LanguageItemStr LanguageGpsError[LanguagePanelTableSize] = {
    {GPSPANEL_ERROR_STOPNOGPS, ATTR_LABEL_TEXT, 9, "Не запускать сбор данных при отсутствии связи с GPS модулем",
     "Don't start ADC if no GPS module is available"},
    {GPSPANEL_ERROR_STOPNOCONNECT, ATTR_LABEL_TEXT, 9, "Не запускать сбор данных при отсутствии связи со спутниками",
     "Don't start ADC if no satellities are detected"},
    {GPSPANEL_ERROR_ONLINECONTROL, ATTR_LABEL_TEXT, 9, "Во время сбора контролировать наличие связи со спутниками",
     "Control satellities connection while ADC running"},
    {-1, 0, 0, "", ""},
};

namespace {

// Handles of the open dialog and its pages; 0 while it is closed.
int GpsPanel = 0;
int OptionPage = 0;
// GpsShowText and GpsShowRecords test this handle to learn whether there is a dialog to write
// into.
int HardwarePage = 0;
int ErrorPage = 0;

// Types other than 1 and 2 act as 0 ("Set date").
int EffectiveSynchroType() { return GpsSynchroType == 1 || GpsSynchroType == 2 ? GpsSynchroType : 0; }

// Uses the same fallback as GpsBaudRate, so the dialog shows the rate the port is really opened
// at: index -1 or 13 gives 6, which is 19200 baud.
int EffectiveBaudIndex()
{
    return GpsComBaudIndex >= 0 && GpsComBaudIndex < static_cast<std::int32_t>(GpsBaudRates.size())
               ? GpsComBaudIndex
               : GpsDefaultBaudIndex;
}

// Two digits are the minimum, not a limit: 7 gives "07" and 2024 gives "2024". The buffer has room
// for the ten digits of the largest 32-bit value.
std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(value));
    return text;
}

// Writes the form ParseDateText reads back: 5 March 2024, 14:07:09 gives "14:07:09 05-03-2024".
std::string DateText(const ScheduleTimeStr& d)
{
    return TwoDigits(d.hour) + ":" + TwoDigits(d.minute) + ":" + TwoDigits(d.second) + " " + TwoDigits(d.day) + "-" +
           TwoDigits(d.month) + "-" + TwoDigits(d.year);
}

// Reads "hh:mm:ss dd-mm-year" as scanf's "%02u:%02u:%02u %u-%u-%u" would:
// items are taken in order up to the first that does not match, and the
// items after it keep their values.
void ParseDateText(std::string_view text, ScheduleTimeStr& d)
{
    struct Item {
        std::int32_t* value;
        std::size_t maxDigits;   // 0: any number
        std::string_view after;  // literal after the item; " " matches any run of blanks
    };
    // The table order is the order in the text, not the member order of ScheduleTimeStr, which
    // starts with the year.
    const Item items[] = {{&d.hour, 2, ":"}, {&d.minute, 2, ":"}, {&d.second, 2, " "},
                          {&d.day, 0, "-"},  {&d.month, 0, "-"},  {&d.year, 0, ""}};
    std::size_t at = 0;
    // Runs before every number, so "12: 5:07" reads like "12:5:07".
    auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    for (const Item& item : items) {
        skipBlanks();
        std::size_t end = at;
        // The digit limit can end a number early: "123:00" stores hour 12, then finds '3' where
        // ':' is due and stops.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && (item.maxDigits == 0 || end - at < item.maxDigits))
            ++end;
        std::int32_t value = 0;
        // Without a digit, or with a number too large for an int32, this item and those after it
        // keep their old values.
        if (end == at || std::from_chars(text.data() + at, text.data() + end, value).ec != std::errc{})
            return;
        *item.value = value;
        at = end;
        // The blank between time and date may be missing: after two digits of seconds the day may
        // follow directly.
        if (item.after == " ") {
            skipBlanks();
        } else if (!item.after.empty()) {
            // The number before a missing separator is already stored. "12:30" therefore sets hour
            // and minute, and leaves the second and the whole date alone.
            if (at >= text.size() || text[at] != item.after.front())
                return;
            ++at;
        }
    }
}

// Callers pass the current setting as the fallback, so a control that cannot be read leaves its
// setting unchanged.
int IntOf(int panel, int control, int fallback)
{
    int value = fallback;
    return GetCtrlVal(panel, control, &value) == 0 ? value : fallback;
}

// Copies the settings into the controls of all three pages. Type and baud index go through their
// Effective functions, so an out-of-range setting appears as its default, and the next
// ReadGpsSettings stores that default.
void ShowGpsSettings()
{
    if (GpsPanel <= 0)
        return;
    SetCtrlVal(OptionPage, GPSPANEL_OPTION_SYNCHROON, GpsSynchroOn);
    SetCtrlVal(OptionPage, GPSPANEL_OPTION_SYNCHROTYPE, EffectiveSynchroType());
    SetCtrlVal(OptionPage, GPSPANEL_OPTION_PERIOD, GpsSynchroPeriod);
    SetCtrlVal(OptionPage, GPSPANEL_OPTION_DATE, DateText(GpsSynchroDate).c_str());
    // Type 0 uses only the date, type 1 only the period and type 2 both, so the field a type does
    // not use is dimmed.
    SetCtrlAttribute(OptionPage, GPSPANEL_OPTION_PERIOD, ATTR_DIMMED, EffectiveSynchroType() == 0 ? 1 : 0);
    SetCtrlAttribute(OptionPage, GPSPANEL_OPTION_DATE, ATTR_DIMMED, EffectiveSynchroType() == 1 ? 1 : 0);
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_COMPORT, GpsComPort);
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_BAUD, EffectiveBaudIndex());
    SetCtrlVal(ErrorPage, GPSPANEL_ERROR_STOPNOGPS, GpsStopNoGps);
    SetCtrlVal(ErrorPage, GPSPANEL_ERROR_STOPNOCONNECT, GpsStopNoConnect);
    SetCtrlVal(ErrorPage, GPSPANEL_ERROR_ONLINECONTROL, GpsOnlineControl);
}

// Copies every control of the three pages into the settings, whichever control caused the call. It
// does not touch the port; a new port number or rate takes effect at the next InitGpsPort.
void ReadGpsSettings()
{
    if (GpsPanel <= 0)
        return;
    GpsSynchroOn = IntOf(OptionPage, GPSPANEL_OPTION_SYNCHROON, GpsSynchroOn);
    GpsSynchroType = IntOf(OptionPage, GPSPANEL_OPTION_SYNCHROTYPE, GpsSynchroType);
    GpsSynchroPeriod = IntOf(OptionPage, GPSPANEL_OPTION_PERIOD, GpsSynchroPeriod);
    std::string date;
    // Parsed on top of the stored date, so an incomplete entry changes only the parts it reached.
    if (GetCtrlVal(OptionPage, GPSPANEL_OPTION_DATE, &date) == 0)
        ParseDateText(date, GpsSynchroDate);
    GpsComPort = IntOf(HardwarePage, GPSPANEL_HARDWARE_COMPORT, GpsComPort);
    GpsComBaudIndex = IntOf(HardwarePage, GPSPANEL_HARDWARE_BAUD, GpsComBaudIndex);
    GpsStopNoGps = IntOf(ErrorPage, GPSPANEL_ERROR_STOPNOGPS, GpsStopNoGps);
    GpsStopNoConnect = IntOf(ErrorPage, GPSPANEL_ERROR_STOPNOCONNECT, GpsStopNoConnect);
    GpsOnlineControl = IntOf(ErrorPage, GPSPANEL_ERROR_ONLINECONTROL, GpsOnlineControl);
    // Shows what was understood: a typed "1:2:3 5-3-2024" turns into "01:02:03 05-03-2024", and
    // the dimming follows a newly chosen type.
    ShowGpsSettings();
}

// The status is a zero byte until the first RMC sentence is taken, or when its status field was
// empty; both show as unknown.
const char* FixStatusText(char status)
{
    switch (status) {
    case 'A': return "A (valid position)";
    case 'V': return "V (NAV receiver warning)";
    default: return "unknown status";
    }
}

// The length is bounded by the array, so a field without a zero byte is not read past its end. The
// view points into the record and must not outlive it.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N])
{
    return std::string_view(field, ::strnlen(field, N));
}

} // namespace

// InitGpsPort reports its outcome here and HandleGpsString passes each received line. The box is
// read back, extended and written again as a whole, so earlier lines stay visible. The text may be
// a view without a closing zero byte.
void GpsShowText(std::string_view text)
{
    if (HardwarePage <= 0)
        return;
    std::string shown;
    GetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_MESSAGES, &shown);
    shown.append(text);
    shown += '\n';
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_MESSAGES, shown.c_str());
}

// HandleGpsString calls this after every line while the dialog is open, even for a sentence it
// dropped; the fields then repeat the last records taken.
void GpsShowRecords()
{
    if (HardwarePage <= 0)
        return;
    const GpsRmcStr& r = GpsRmc;
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_PACKETS, std::to_string(static_cast<std::uint32_t>(GpsStringsN)).c_str());
    // The record holds the two-digit year of the sentence, so the date ends in "24" rather than
    // "2024", unlike the synchronisation date on the option page.
    const std::string time = TwoDigits(r.utc_hour) + ":" + TwoDigits(r.utc_minute) + ":" + TwoDigits(r.utc_second) +
                             ",  " + TwoDigits(r.utc_day) + "-" + TwoDigits(r.utc_month) + "-" + TwoDigits(r.utc_year);
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_TIME, time.c_str());
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_STATUS, FixStatusText(r.fix_status));
    // An empty hemisphere field was stored as a blank. Before the first RMC sentence it is a zero
    // byte, at which c_str() ends the shown text.
    const std::string latitude = std::string(FieldText(r.latitude)) + ' ' + r.lat_hemisphere;
    const std::string longitude = std::string(FieldText(r.longitude)) + ' ' + r.lon_hemisphere;
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_LATITUDE, latitude.c_str());
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_LONGITUDE, longitude.c_str());
    SetCtrlVal(HardwarePage, GPSPANEL_HARDWARE_SATELLITES, GpsGsv.satellites_in_view);
}

// Loads the dialog, finds its pages, sets language and settings, and only then opens the port. If
// the panel cannot be loaded, the handles, the parser's mode and the port stay as they were.
void GPSMENU_F(int, int, void*, int)
{
    const int panel = LoadPanel(0, "velmora.uir", GPSPANEL);
    if (panel < 0)
        return;
    GpsPanel = panel;
    // The page handles must be known before the steps below, since all of them except the parser's
    // mode write into the pages.
    GetPanelHandleFromTabPage(GpsPanel, GPSPANEL_TAB, GPSPANEL_OPTION, &OptionPage);
    GetPanelHandleFromTabPage(GpsPanel, GPSPANEL_TAB, GPSPANEL_HARDWARE, &HardwarePage);
    GetPanelHandleFromTabPage(GpsPanel, GPSPANEL_TAB, GPSPANEL_ERROR, &ErrorPage);
    SetPanelLanguage(GpsPanel, LanguageGps);
    SetPanelLanguage(OptionPage, LanguageGpsOption);
    SetPanelLanguage(HardwarePage, LanguageGpsHardware);
    SetPanelLanguage(ErrorPage, LanguageGpsError);
    ShowGpsSettings();
    GpsStringHandleMode = 0;
    // Closes a port left open by an earlier dialog before opening it anew. The result is not used:
    // after a failure the dialog still appears, so another port can be chosen.
    InitGpsPort(1);
    InstallPopup(GpsPanel);
}

// Closes the dialog without reading the controls; changes reach the settings through GPS_MENU_F,
// GPS_MENU_INIT_F and GPS_SET_DATE_F.
int GPS_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // The port stays open: a recording or the next opening of the dialog
    // reopens it anyway.
    GpsStringHandleMode = 1;
    RemovePopup(0);
    DiscardPanel(GpsPanel);
    // Later calls of GpsShowText, GpsShowRecords and the settings functions see zero and return,
    // instead of using handles of a discarded panel.
    GpsPanel = OptionPage = HardwarePage = ErrorPage = 0;
    return 0;
}

// Stores the settings only; the port keeps running under the number and rate it was opened with.
int GPS_MENU_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT)
        ReadGpsSettings();
    return 0;
}

int GPS_MENU_INIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Must come before InitGpsPort, which takes the port number and baud index from the settings
    // just stored. InitGpsPort closes the old port under its old number.
    ReadGpsSettings();
    InitGpsPort(1);
    return 0;
}

int GPS_SET_DATE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const util::LocalDateTime now = util::CurrentLocalDateTime();
    // The initialiser is positional: year, month, day, hour, minute, second. The values are the
    // computer's local time, not the receiver's UTC.
    GpsSynchroDate = ScheduleTimeStr{now.year, now.month, now.day, now.hour, now.minute, now.second};
    // Redraws all controls from the settings, so an entry typed elsewhere but not yet stored is
    // replaced.
    ShowGpsSettings();
    return 0;
}

int GPS_TIMER_F(int, int, int event, void*, int, int)
{
    // This tick drives the live view: it reads what the port holds, and each complete line reaches
    // the text box through HandleGpsString. With the port closed it does nothing.
    if (event == EVENT_TIMER_TICK)
        HandleGpsPort();
    return 0;
}

// Ignores every event, but stays registered below so that its name can be resolved.
int GPSTEST_F(int, int, int, void*, int, int) { return 0; }

void GpsRegisterCallbacks()
{
    RegisterPanelLanguage(GPSPANEL, LanguageGps);
    // Pages are registered by position, 0 option, 1 hardware, 2 error, whereas GPSMENU_F finds
    // them by their constants.
    RegisterPageLanguage(GPSPANEL, GPSPANEL_TAB, 0, LanguageGpsOption);
    RegisterPageLanguage(GPSPANEL, GPSPANEL_TAB, 1, LanguageGpsHardware);
    RegisterPageLanguage(GPSPANEL, GPSPANEL_TAB, 2, LanguageGpsError);
    // The strings are the names by which panels and menu bars refer to the callbacks. The compiler
    // does not compare them with the functions, so renaming a function must not change its string
    // alone.
    RegisterMenuCallback("GPSMENU_F", GPSMENU_F);
    RegisterCtrlCallback("GPS_EXIT_F", GPS_EXIT_F);
    RegisterCtrlCallback("GPS_MENU_F", GPS_MENU_F);
    RegisterCtrlCallback("GPS_MENU_INIT_F", GPS_MENU_INIT_F);
    RegisterCtrlCallback("GPS_SET_DATE_F", GPS_SET_DATE_F);
    RegisterCtrlCallback("GPS_TIMER_F", GPS_TIMER_F);
    RegisterCtrlCallback("GPSTEST_F", GPSTEST_F);
}
