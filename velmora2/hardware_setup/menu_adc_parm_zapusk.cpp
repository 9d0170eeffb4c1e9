// Start-mode settings dialog (ZAPUSK): a single run, runs at scheduled
// times, a series of synchronised runs, or periodic saving; and the two
// indicators of the main panel that show a series mode and a hardware
// synchronisation. Every committed control goes straight into its global.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "record_files/file.h"
#include "hardware_setup/boardmenu.h"
#include "velmora_uir.h"

// Runs the start-mode dialog as a two-way copy between its controls and the Zapusk globals.
// SeriesPanel loads the panel, keeps its handles in Dialog and fills the controls through
// SetAdvancedVar; a committed setting comes back through GetAdvancedVar, which reads the controls
// again and then redraws them from the stored values. Schedule cells take a separate path:
// ADVANCED_TABLE_F parses the text into ZapuskScheduleDate and rewrites the row from the result.
// Dialog.open gates both copy routines, so they do nothing before loading and after CloseDialog,
// which also refreshes the two main-panel indicators.
const char* const Synchro1String[2] = {"Размер одного блока %.2f Мб, места хватит на %.0f блоков.",
                                       "One block size is %.2f Mb, space available for %.0f blocks."};
// The %u needs a 32-bit unsigned argument, so ShowRunsOnDisk narrows its 64-bit count before
// formatting. Both languages must keep the same conversions in the same order, because one
// argument list serves either text.
const char* const Synchro2String[2] = {"На диске поместится %u блоков", "%u blocks can be stored on disk"};

// The page entries 0, 1 and 2 carry the same captions as mode items 1, 2 and 3. That offset of one
// is what the code relies on when it activates page ZapuskMode - 1.
const LanguageItemStr LanguageExtended[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Расширенные настройки синхронизации", "Extended synchro settings"},
    {ZAPUSK_MODE, 0, 1, "Отключено", "Disabled"},
    {ZAPUSK_MODE, 1, 1, "Старт по расписанию", "Scheduled Start"},
    {ZAPUSK_MODE, 2, 1, "Синхростарт", "Synchrostart"},
    {ZAPUSK_MODE, 3, 1, "Периодическое сохранение", "Periodic saving"},
    {ZAPUSK_SYNCON, ATTR_LABEL_TEXT, 0, "вкл", "on"},
    {ZAPUSK_HARDSYNC, ATTR_LABEL_TEXT, 9, "АППАРАТНАЯ СИНХРОНИЗАЦИЯ", "HARDWARE SYNCHRO"},
    {ZAPUSK_FILENAMES, ATTR_LABEL_TEXT, 9, "ИМЕНА ФАЙЛОВ", "FILE NAME OPTIONS"},
    {ZAPUSK_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {ZAPUSK_PAGES, 0, 7, "Старт по расписанию", "Scheduled Start"},
    {ZAPUSK_PAGES, 1, 7, "Синхростарт", "Synchrostart"},
    {ZAPUSK_PAGES, 2, 7, "Периодическое сохранение", "Periodic saving"},
    {ZAPUSK_MODE, ATTR_LABEL_TEXT, 0, "Режим", "Mode"},
    {-1, 0, 0, "", ""},
};
// Table entries 1 and 2 head the columns that ShowScheduleRow fills with the date and the time, so
// swapping the columns means changing both places and ParseScheduleCell.
const LanguageItemStr LanguageExtendedTime[LanguagePanelTableSize] = {
    {ZAPUSK_SCHEDULE_COUNT, ATTR_LABEL_TEXT, 0, "Число стартов", "Number of starts"},
    {ZAPUSK_SCHEDULE_ONLYFIRST, ATTR_LABEL_TEXT, 9, "Синхростарт только для первого старта",
     "Use synchro start only for the first start"},
    {ZAPUSK_SCHEDULE_TABLE, 1, 3, "Дата", "Date"},
    {ZAPUSK_SCHEDULE_TABLE, 2, 3, "Время", "Time"},
    {ZAPUSK_SCHEDULE_FILLDATE, ATTR_LABEL_TEXT, 9, "Заполнить таблицу текущей датой",
     "Fill table with the current date"},
    {ZAPUSK_SCHEDULE_COPYROW, ATTR_LABEL_TEXT, 9, "Копировать текущую строку во все", "Copy the current line to all"},
    {-1, 0, 0, "", ""},
};
// Item 1 of the duration switch is the limited series and item 0 the endless one. SetAdvancedVar
// depends on this when it enables the count for a nonzero mode.
const LanguageItemStr LanguageExtendedAsynchro[LanguagePanelTableSize] = {
    {ZAPUSK_SYNCHRO_DELAY, ATTR_LABEL_TEXT, 0, "Задержка между стартами, секунд", "Delay between starts, seconds"},
    {ZAPUSK_SYNCHRO_ONLYFIRST, ATTR_LABEL_TEXT, 9, "Синхростарт только для первого старта",
     "Use synchro start only for the first start"},
    {ZAPUSK_SYNCHRO_TIMEMODE, ATTR_LABEL_TEXT, 9, "Длительность ввода", "Input duration"},
    {ZAPUSK_SYNCHRO_TIMEMODE, 1, 4, "Ограниченное число стартов", "Limited number of starts"},
    {ZAPUSK_SYNCHRO_TIMEMODE, 0, 4, "Бесконечно (до заполнения диска)", "Infinite (limited by free disk space)"},
    {ZAPUSK_SYNCHRO_COUNT, ATTR_LABEL_TEXT, 0, "Число стартов", "Number of starts"},
    {ZAPUSK_SYNCHRO_ONEFILE, ATTR_LABEL_TEXT, 9, "Записывать всё в один файл", "Save all data to one file"},
    {-1, 0, 0, "", ""},
};
const LanguageItemStr LanguageExtendedPeriod[LanguagePanelTableSize] = {
    {ZAPUSK_PERIOD_MINUTES, ATTR_LABEL_TEXT, 0, "Период сохранения, мин", "Saving period, min"},
    {ZAPUSK_PERIOD_TIMEMODE, ATTR_LABEL_TEXT, 9, "Длительность ввода", "Input duration"},
    {ZAPUSK_PERIOD_TIMEMODE, 1, 4, "Ограниченное число стартов", "Limited number of starts"},
    {ZAPUSK_PERIOD_TIMEMODE, 0, 4, "Бесконечно (до заполнения диска)", "Infinite (limited by free disk space)"},
    {ZAPUSK_PERIOD_COUNT, ATTR_LABEL_TEXT, 0, "Число стартов", "Number of starts"},
    {-1, 0, 0, "", ""},
};

namespace {

// Dialog panel controls.
constexpr int ModeRing = ZAPUSK_MODE, SyncIndicator = ZAPUSK_SYNCON, PagesTab = ZAPUSK_PAGES;
// Schedule page.
constexpr int ScheduleCount = ZAPUSK_SCHEDULE_COUNT;
constexpr int ScheduleOnlyFirst = ZAPUSK_SCHEDULE_ONLYFIRST;
constexpr int ScheduleTable = ZAPUSK_SCHEDULE_TABLE;
// Synchro page.
constexpr int SynchroDelay = ZAPUSK_SYNCHRO_DELAY;
constexpr int SynchroOnlyFirst = ZAPUSK_SYNCHRO_ONLYFIRST;
constexpr int SynchroTimeMode = ZAPUSK_SYNCHRO_TIMEMODE;
constexpr int SynchroCount = ZAPUSK_SYNCHRO_COUNT;
constexpr int SynchroOneFile = ZAPUSK_SYNCHRO_ONEFILE;
constexpr int SynchroRunsText = ZAPUSK_SYNCHRO_RUNS;
// Period page.
constexpr int PeriodMinutes = ZAPUSK_PERIOD_MINUTES;
constexpr int PeriodTimeMode = ZAPUSK_PERIOD_TIMEMODE;
constexpr int PeriodCount = ZAPUSK_PERIOD_COUNT;
constexpr int PeriodBlockText = ZAPUSK_PERIOD_BLOCKSIZE;

// Run count shown when a run has no computable size, which also keeps ShowRunsOnDisk from dividing
// by zero.
constexpr int RunsWithoutStream = 1000;

// Each tab page is a panel with its own handle, so a control must be addressed through the handle
// of the page it sits on. A handle of -1 means that no dialog is loaded.
struct ZapuskDialogState {
    int panel = -1;
    int schedule = -1, synchro = -1, period = -1;
    bool open = false;
};
ZapuskDialogState Dialog;

// The estimates count nothing free when the data directory cannot be asked.
std::uint64_t FreeDataBytes() { return DataDirFreeBytes().value_or(0); }

// Takes a zero-based schedule index, which must stay below MaxScheduledStarts, and writes the
// one-based table row: index 0 goes to row 1. MakePoint takes the column first. The texts use the
// field order and separators that ParseScheduleCell reads back, for example 5.3.2030 and 07:05:00.
void ShowScheduleRow(int i)
{
    const ScheduleTimeStr& t = ZapuskScheduleDate[i];
    char date[64], time[64];
    std::snprintf(date, sizeof date, "%u.%u.%u", static_cast<unsigned>(t.day), static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.year));
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                  static_cast<unsigned>(t.second));
    SetTableCellVal(Dialog.schedule, ScheduleTable, MakePoint(1, i + 1), date);
    SetTableCellVal(Dialog.schedule, ScheduleTable, MakePoint(2, i + 1), time);
}

// Fills the dimmed rows too, so raising the number of starts reveals times that are already
// displayed.
void ShowScheduleTable()
{
    for (int i = 0; i < MaxScheduledStarts; ++i) ShowScheduleRow(i);
}

void RebuildScheduleTable()
{
    // The count of -1 deletes from row 1 to the end. The rows are then inserted as string cells,
    // which must exist before ShowScheduleTable writes its texts into them.
    DeleteTableRows(Dialog.schedule, ScheduleTable, 1, -1);
    InsertTableRows(Dialog.schedule, ScheduleTable, 1, MaxScheduledStarts, VAL_CELL_STRING);
    ShowScheduleTable();
    SetActiveTableCell(Dialog.schedule, ScheduleTable, MakePoint(1, 1));
}

// Divides the free bytes of the data directory by the bytes of one run. With a stream of 1,000,000
// bytes per second and 60,000 ms, a run takes 60,000,000 bytes, so 6,000,000,000 free bytes give
// 100 runs. Division drops the part of a run that would not fit.
void ShowRunsOnDisk()
{
    const double per_run = DataStream * AdcSetting.input_time_ms / 1000.0;
    const std::uint64_t bytes_per_run = per_run > 0.0 ? static_cast<std::uint64_t>(per_run) : 0;
    const std::uint64_t runs = bytes_per_run == 0 ? RunsWithoutStream : FreeDataBytes() / bytes_per_run;
    char text[128];
    std::snprintf(text, sizeof text, Msg(Synchro2String), static_cast<unsigned>(static_cast<std::uint32_t>(runs)));
    SetCtrlVal(Dialog.synchro, SynchroRunsText, text);
}

// Sizes one saving period from the stream and the minutes: 500,000 bytes per second for 10 minutes
// is 300,000,000 bytes, and 3,000,000,000 free bytes then give 10 blocks. A zero stream or period
// shows 0 blocks instead of dividing by zero.
void ShowBlockSize()
{
    const double block_mb = 60.0 * DataStream * ZapuskPeriodMinutes / BytesPerMegabyte;
    const double blocks = block_mb == 0.0 ? 0.0 : static_cast<double>(FreeDataBytes()) / (BytesPerMegabyte * block_mb);
    char text[160];
    std::snprintf(text, sizeof text, Msg(Synchro1String), block_mb, blocks);
    SetCtrlVal(Dialog.period, PeriodBlockText, text);
}

// Needs lo not above hi; all three arguments must have one type, or template deduction fails.
template <class T>
T Clamp(T v, T lo, T hi)
{
    return std::min(std::max(v, lo), hi);
}

void CloseDialog()
{
    // RemovePopup(0) takes down the topmost popup, so the dialog must be the one on top here.
    RemovePopup(0);
    DiscardPanel(Dialog.panel);
    // Reset only after DiscardPanel, which still needs the handle. From here on, SetAdvancedVar
    // and GetAdvancedVar return at once instead of using handles of a discarded panel.
    Dialog = ZapuskDialogState{};
    SetSeriesLed();
    SetSyncLed();
}

// Looks up the row before closing anything, so with no devices in the list the dialog stays as it
// was.
void OpenSetupOnSynchronisedDevice(bool close_dialog_first)
{
    const int row = SynchronisedDeviceRow();
    if (row < 0) return;
    if (close_dialog_first) CloseDialog();
    RunHardwareSetup(row, 1);
}

// Parses up to three unsigned fields separated by `separator`; each time
// field takes at most `width` digits (0: any). Returns the fields read.
int ParseFields(const char* text, char separator, int width, unsigned (&out)[3])
{
    int read = 0;
    const char* p = text;
    for (int f = 0; f < 3; ++f) {
        while (*p == ' ') ++p;
        // A field without a digit ends the parse, so "5..2030" yields one field. Entries of out
        // beyond the returned count are left untouched.
        if (*p < '0' || *p > '9') break;
        unsigned v = 0;
        int digits = 0;
        // With a width of 2, "123045" gives 12 and then stops, because the next character is a
        // digit and not the separator.
        while (*p >= '0' && *p <= '9' && (width == 0 || digits < width)) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            // The cap also prevents wraparound: from 100000000, one more digit gives at most
            // 1000000009, which fits in 32 bits before it is cut back again.
            if (v > 100000000u) v = 100000000u; // stays far above every limit
            ++p;
            ++digits;
        }
        out[f] = v;
        ++read;
        if (*p != separator) break;
        ++p;
    }
    return read;
}

} // namespace

// Overwrites only the fields that were typed: "7.4" in column 1 changes day and month and keeps
// the year. Empty text replaces nothing. Columns other than 1 are read as a time.
void ParseScheduleCell(int column, const char* text, ScheduleTimeStr& t)
{
    unsigned f[3] = {};
    if (column == 1) {
        const int n = ParseFields(text, '.', 0, f);
        if (n > 0) t.day = static_cast<std::int32_t>(f[0]);
        if (n > 1) t.month = static_cast<std::int32_t>(f[1]);
        if (n > 2) t.year = static_cast<std::int32_t>(f[2]);
    } else {
        const int n = ParseFields(text, ':', 2, f);
        if (n > 0) t.hour = static_cast<std::int32_t>(f[0]);
        if (n > 1) t.minute = static_cast<std::int32_t>(f[1]);
        if (n > 2) t.second = static_cast<std::int32_t>(f[2]);
    }
    // All six fields are limited whichever column was edited, so "25:70" becomes 23:59 with its
    // seconds kept, and a date still at zeros becomes 1.1.1900 when only the time is typed.
    t.day = Clamp(t.day, 1, 31);
    t.month = Clamp(t.month, 1, 12);
    t.year = Clamp(t.year, 1900, 3000);
    t.hour = Clamp(t.hour, 0, 23);
    t.minute = Clamp(t.minute, 0, 59);
    t.second = Clamp(t.second, 0, 59);
}

// Picks the first synchronised row, then the first used one, then row 0; -1 means that the device
// list is empty, and callers must test for it.
int SynchronisedDeviceRow()
{
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].synchronised) return r;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].used) return r;
    return DevicesN > 0 ? 0 : -1;
}

// Does nothing until the main panel has a valid handle, so it can be called before that panel is
// loaded.
void SetSeriesLed()
{
    if (panelHandle > 0) SetCtrlVal(panelHandle, SeriesLedControl, ZapuskMode != SingleRun ? 1 : 0);
}

void SetSyncLed()
{
    if (panelHandle > 0) SetCtrlVal(panelHandle, SyncLedControl, GlobalSync.load() != 0 ? 1 : 0);
}

void SeriesPanel()
{
    const int panel = LoadPanel(0, "velmora.uir", ZapuskPanelNumber);
    // A negative handle means the load failed. Dialog has not been touched yet, so it still counts
    // as closed.
    if (panel < 0) return;
    Dialog.panel = panel;
    GetPanelHandleFromTabPage(panel, PagesTab, ZAPUSK_SCHEDULE, &Dialog.schedule);
    GetPanelHandleFromTabPage(panel, PagesTab, ZAPUSK_SYNCHRO, &Dialog.synchro);
    GetPanelHandleFromTabPage(panel, PagesTab, ZAPUSK_PERIOD, &Dialog.period);
    // A single run has no page of its own; modes 1 to 3 open pages 0 to 2, so periodic saving,
    // mode 3, opens page 2.
    if (ZapuskMode != SingleRun) SetActiveTabPage(panel, PagesTab, ZapuskMode - 1);
    SetPanelLanguage(panel, LanguageExtended);
    SetPanelLanguage(Dialog.schedule, LanguageExtendedTime);
    SetPanelLanguage(Dialog.synchro, LanguageExtendedAsynchro);
    SetPanelLanguage(Dialog.period, LanguageExtendedPeriod);
    // Must be set before SetAdvancedVar, which returns early while the dialog is marked closed.
    Dialog.open = true;
    // The rows must exist before SetAdvancedVar dims cells in them.
    RebuildScheduleTable();
    SetAdvancedVar();
    ShowRunsOnDisk();
    // Shown last, so the panel appears with its language and values already in place.
    InstallPopup(panel);
}

// Copies globals to controls and then derives which controls accept input. It changes no setting,
// so it can be called again whenever a global has changed.
void SetAdvancedVar()
{
    if (!Dialog.open) return;
    const int sync = GlobalSync.load() != 0 ? 1 : 0;
    SetCtrlVal(Dialog.panel, ModeRing, ZapuskMode);
    SetCtrlVal(Dialog.panel, SyncIndicator, sync);
    SetCtrlVal(Dialog.schedule, ScheduleCount, ZapuskScheduleN);
    SetCtrlVal(Dialog.schedule, ScheduleOnlyFirst, ZapuskScheduleOnlyFirst);
    SetCtrlVal(Dialog.synchro, SynchroDelay, ZapuskSynchroDelay);
    SetCtrlVal(Dialog.synchro, SynchroOnlyFirst, ZapuskSynchroOnlyFirst);
    SetCtrlVal(Dialog.synchro, SynchroTimeMode, ZapuskSynchroTimeMode != 0 ? 1 : 0);
    SetCtrlVal(Dialog.synchro, SynchroCount, ZapuskSynchroN);
    SetCtrlVal(Dialog.synchro, SynchroOneFile, WriteSerialSegmentsToOneFile);
    SetCtrlVal(Dialog.period, PeriodMinutes, ZapuskPeriodMinutes);
    SetCtrlVal(Dialog.period, PeriodTimeMode, ZapuskPeriodTimeMode != 0 ? 1 : 0);
    SetCtrlVal(Dialog.period, PeriodCount, ZapuskPeriodN);

    // A count matters only for a limited series, so it is locked in the endless mode. The two
    // first-start switches below are likewise locked while hardware synchronisation is off.
    SetInputMode(Dialog.synchro, SynchroCount, ZapuskSynchroTimeMode != 0);
    SetInputMode(Dialog.period, PeriodCount, ZapuskPeriodTimeMode != 0);
    SetInputMode(Dialog.schedule, ScheduleOnlyFirst, sync);
    SetInputMode(Dialog.synchro, SynchroOnlyFirst, sync);
    ShowBlockSize();
    // Dims the rows past the number of starts: with 3 starts, rows 1 to 3 look normal and the rest
    // are dimmed. Dimming leaves their stored times alone.
    for (int r = 1; r <= MaxScheduledStarts; ++r)
        for (int column : {1, 2})
            SetTableCellAttribute(Dialog.schedule, ScheduleTable, MakePoint(column, r), ATTR_CELL_DIMMED,
                                  r > ZapuskScheduleN ? 1 : 0);
}

// Reads every setting on the dialog, not just the one committed, so one routine can serve many
// controls. The schedule times are not read here; ADVANCED_TABLE_F stores them.
void GetAdvancedVar()
{
    if (!Dialog.open) return;
    ZapuskMode = CtrlInt(Dialog.panel, ModeRing);
    // The table has room for 20 starts; more would run past it.
    ZapuskScheduleN = std::clamp(CtrlInt(Dialog.schedule, ScheduleCount), 0, MaxScheduledStarts);
    ZapuskScheduleOnlyFirst = CtrlInt(Dialog.schedule, ScheduleOnlyFirst);
    ZapuskSynchroDelay = CtrlInt(Dialog.synchro, SynchroDelay);
    ZapuskSynchroOnlyFirst = CtrlInt(Dialog.synchro, SynchroOnlyFirst);
    ZapuskSynchroTimeMode = CtrlInt(Dialog.synchro, SynchroTimeMode);
    ZapuskSynchroN = CtrlInt(Dialog.synchro, SynchroCount);
    WriteSerialSegmentsToOneFile = CtrlInt(Dialog.synchro, SynchroOneFile);
    GetCtrlVal(Dialog.period, PeriodMinutes, &ZapuskPeriodMinutes);
    ZapuskPeriodTimeMode = CtrlInt(Dialog.period, PeriodTimeMode);
    ZapuskPeriodN = CtrlInt(Dialog.period, PeriodCount);
    // Redraws from the globals so that a limited value replaces what was typed, and the locks,
    // dimming and block size follow the new settings.
    SetAdvancedVar();
}

void ADVANVCEDSTART_F(int, int, void*, int) { SeriesPanel(); }

int LED_SERIES_CALLBACK(int, int, int event, void*, int, int)
{
    if (event == EVENT_LEFT_CLICK) SeriesPanel();
    return 0;
}

int LED_SYNC_CALLBACK(int, int, int event, void*, int, int)
{
    if (event == EVENT_LEFT_CLICK) OpenSetupOnSynchronisedDevice(false);
    return 0;
}

// Stores the mode alone and brings its page forward, with the same offset of one as in
// SeriesPanel; the series indicator follows at once, without waiting for the dialog to close.
int ADVANMCED_MODE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ZapuskMode = CtrlInt(panel, control);
    if (ZapuskMode != SingleRun) SetActiveTabPage(panel, PagesTab, ZapuskMode - 1);
    SetSeriesLed();
    return 0;
}

int GET_ADVANCED_ZAPUSK_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) GetAdvancedVar();
    return 0;
}

int GET_ADVANCED_ZAPUSK1_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Must come before the length check, which in periodic mode computes the needed bytes from
    // ZapuskPeriodMinutes.
    GetAdvancedVar();
    TestAndCorrectTime(2);
    return 0;
}

int ADVANCED_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = eventData1, column = eventData2;
    // Row 0 and column 0 are labels, not data, and the upper bound keeps row - 1 inside the
    // schedule array.
    if (row <= 0 || column <= 0 || row > MaxScheduledStarts) return 0;
    std::string text;
    GetTableCellVal(panel, control, MakePoint(column, row), &text);
    ParseScheduleCell(column, text.c_str(), ZapuskScheduleDate[row - 1]);
    // Shows the stored result in place of the typed text, so "5.13.2030" turns into 5.12.2030 in
    // the cell.
    ShowScheduleRow(row - 1);
    return 0;
}

int ADVANCED_SET_DATE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const util::LocalDateTime now = util::CurrentLocalDateTime();
    // The clock is read once, so every row gets the same moment. Times are replaced along with
    // dates, in dimmed rows too. The initialiser relies on the members of ScheduleTimeStr being
    // declared in this order.
    for (ScheduleTimeStr& t : ZapuskScheduleDate) t = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    ShowScheduleTable();
    return 0;
}

int ADVANCED_SET_COPY_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    Point cell{};
    GetActiveTableCell(Dialog.schedule, ScheduleTable, &cell);
    // Rejects an active cell outside the schedule before its row is used as an index.
    if (cell.y < 1 || cell.y > MaxScheduledStarts) return 0;
    // Taken by value, since the loop also overwrites the row it came from.
    const ScheduleTimeStr source = ZapuskScheduleDate[cell.y - 1];
    for (ScheduleTimeStr& t : ZapuskScheduleDate) t = source;
    ShowScheduleTable();
    return 0;
}

int S_FILE_START(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) FileNameOptionStart();
    return 0;
}

int S_START_MENY_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) OpenSetupOnSynchronisedDevice(true);
    return 0;
}

int S_ADV_EXIT_F(int, int, int event, void*, int, int)
{
    // The open test makes a repeated commit harmless: without it, CloseDialog would remove another
    // popup and discard handle -1.
    if (event == EVENT_COMMIT && Dialog.open) CloseDialog();
    return 0;
}

// The pairing of pages and tables must match the one in SeriesPanel: page 0 schedule, page 1
// synchronised series, page 2 periodic saving.
void ZapuskRegisterLanguage()
{
    RegisterPanelLanguage(ZapuskPanelNumber, LanguageExtended);
    RegisterPageLanguage(ZapuskPanelNumber, PagesTab, 0, LanguageExtendedTime);
    RegisterPageLanguage(ZapuskPanelNumber, PagesTab, 1, LanguageExtendedAsynchro);
    RegisterPageLanguage(ZapuskPanelNumber, PagesTab, 2, LanguageExtendedPeriod);
}
