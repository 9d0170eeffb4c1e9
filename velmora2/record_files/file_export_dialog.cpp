// The export dialog (EXPORTPNL): settings, range and channel selection of the
// text and binary export.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "shared/ctrl_values.h"
#include "shared/graph_units.h"
#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/userint.h"
#include "platform/utility/paths.h"
#include "record_files/file.h"
#include "record_files/file_export.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

// Keeps the export settings in step with the controls of one open panel and starts the file
// writer. EXPORT_F loads the panel and fills it; after that the callbacks change a control or a
// global and pass through UpdateExportParm, which reads the panel back into the globals, derives
// the end of the range and redraws it. CollectExportChannels turns the checked list into
// ChanExportOn, ExportRows and ExportBaseRow, and has to run before anything is counted in frames,
// since the reference row gives the frame length. ExportPanel is shared by all of this and is 0
// while no dialog is open.
extern MessageTable<14> Var1String;

// Each row gives a control, an attribute or item index, a kind code, then the Russian and the
// English text. The row with -1 closes the table, so new rows go above it.
const LanguageItemStr LanguageEXPORT_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Экспорт", "Export"},
    {EXPORTPNL_FORMAT, ATTR_LABEL_TEXT, 9, "Формат вывода", "Output format"},
    {EXPORTPNL_FORMAT, 0, 1, "Коды АЦП", "ADC codes"},
    {EXPORTPNL_FORMAT, 1, 1, "Вольты", "Volts"},
    {EXPORTPNL_FORMAT, 2, 1, "Калибровка", "Calibration"},
    {EXPORTPNL_SEPARATOR, ATTR_LABEL_TEXT, 9, "Разделитель между колонками", "Columns separator"},
    {EXPORTPNL_SEPARATOR, 0, 1, "Пробел", "SPACE"},
    {EXPORTPNL_SEPARATOR, 1, 1, "Табуляция", "Tab"},
    {EXPORTPNL_SEPARATOR, 2, 1, "Запятая", "Comma"},
    {EXPORTPNL_SEPARATOR, 3, 1, "Точка с запятой", "Semicolumn"},
    {EXPORTPNL_HEADER, ATTR_LABEL_TEXT, 9, "Заголовок с параметрами ввода", "Header with input parameters"},
    {EXPORTPNL_TIMECOLUMN, ATTR_LABEL_TEXT, 9, "Добавлять столбец времени", "Add time column"},
    {EXPORTPNL_ALLCHANS, 0, 4, "Только выбранные каналы", "Only selected channels"},
    {EXPORTPNL_ALLCHANS, 1, 4, "Все каналы", "All channels"},
    {EXPORTPNL_POINTSSHOWN, ATTR_LABEL_TEXT, 9, "Точек на канал", "Points per channel"},
    {EXPORTPNL_DECIMATION, ATTR_LABEL_TEXT, 9, "Децимация", "Decimation"},
    {EXPORTPNL_EXPORT, ATTR_LABEL_TEXT, 9, "ЭКСПОРТИРОВАТЬ", "EXPORT"},
    {EXPORTPNL_TIMESCALE, ATTR_LABEL_TEXT, 9, "Размерность", "Time scale"},
    {EXPORTPNL_TIMESCALE, 0, 1, "микросекунды", "microseconds"},
    {EXPORTPNL_TIMESCALE, 1, 1, "миллисекунды", "milliseconds"},
    {EXPORTPNL_TIMESCALE, 2, 1, "секунды", "seconds"},
    {EXPORTPNL_TIMESCALE, 3, 1, "минуты", "minutes"},
    {EXPORTPNL_TIMESCALE, 4, 1, "часы", "hours"},
    {EXPORTPNL_TIMESCALE, 5, 1, "относительное время, с", "relative time, s"},
    {EXPORTPNL_TIMESCALE, 6, 1, "абсолютное время, с", "absolute time, s"},
    {EXPORTPNL_FROMSEGMENT, ATTR_LABEL_TEXT, 9, "Время из сегмента", "Set time from the segment"},
    {EXPORTPNL_FROMBLOCK, ATTR_LABEL_TEXT, 9, "Время из блока", "Set time from the block"},
    {EXPORTPNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {EXPORTPNL_ONSET, ATTR_LABEL_TEXT, 9, "Начало", "Onset"},
    {EXPORTPNL_ALL, ATTR_LABEL_TEXT, 9, "Выводить все", "Export all"},
    {EXPORTPNL_POINTS, ATTR_LABEL_TEXT, 9, "Точек на канал", "Points per channel"},
    {EXPORTPNL_END, ATTR_LABEL_TEXT, 9, "Конец", "End"},
    {EXPORTPNL_SCALENAME, ATTR_LABEL_TEXT, 9, "Масштаб временни", "Time scale"},
    {EXPORTPNL_STATUS, ATTR_LABEL_TEXT, 9, "Статус", "Status"},
    {EXPORTPNL_PRECISIONX, ATTR_LABEL_TEXT, 9, "Число знаков после запятой X", "X precision"},
    {EXPORTPNL_PRECISIONY, ATTR_LABEL_TEXT, 9, "Число знаков после запятой Y", "Y precision"},
    {EXPORTPNL_MODULES, ATTR_LABEL_TEXT, 9, "Модули", "Modules"},
    {EXPORTPNL_SEGMENTS, ATTR_LABEL_TEXT, 9, "Сегменты", "Segments"},
    {EXPORTPNL_DOUBLE, ATTR_LABEL_TEXT, 9, "Тип данных", "Data Type"},
    {EXPORTPNL_DOUBLE, 0, 4, "float (4 байта)", "float (4 bytes)"},
    {EXPORTPNL_DOUBLE, 1, 4, "double (8 байт)", "double (8 bytes)"},
    {EXPORTPNL_BINARY, ATTR_LABEL_TEXT, 9, "Тип файла", "File type"},
    {EXPORTPNL_BINARY, 0, 4, "Текстовый", "Text"},
    {EXPORTPNL_BINARY, 1, 4, "Бинарный", "Binary"},
    {EXPORTPNL_SCALENAME, 0, 5, "Масштаб временни", "Time scale"},
    {EXPORTPNL_STATUS, 0, 5, "Статус", "Status"},
    {-1, 0, 0, "", ""},
};

namespace {

int ExportPanel = 0; // the open dialog, 0 while it is closed

// Rows without data are left out of the module list, the channel list and the export alike.
bool HasData(int row) { return DevicesTree[row].data_present != 0; }

// One reference frame in native 100-ns units.
double FrameNative()
{
    // The rate is in frames per millisecond, and a millisecond has 10000 native units: 1 kHz gives
    // 10000, 4 kHz gives 2500. A row without a rate gives 0, which callers must not divide by.
    const float rate = DevicesTree[ExportBaseRow].kadr_rate;
    return rate != 0.0f ? 10000.0 / rate : 0.0;
}

// Whole reference frames in a native length, with the remainder dropped: at 1 kHz a length of
// 25000 gives 2. Without a frame rate the answer is 0 instead of a division by zero.
std::uint64_t PointsOf(std::uint64_t native_length)
{
    const double l = FrameNative();
    return l > 0.0 ? static_cast<std::uint64_t>(static_cast<double>(native_length) / l) : 0;
}

// Writes the range to the panel in the units of ExportTimeScale, so the scale must be up to date
// before the call. The clamp keeps the scale code inside the seven unit names used here.
void ShowRange()
{
    SetCtrlVal(ExportPanel, EXPORTPNL_ONSET, NativeToDivMan(static_cast<std::uint64_t>(OutStart), ExportTimeScale));
    SetCtrlVal(ExportPanel, EXPORTPNL_END, NativeToDivMan(static_cast<std::uint64_t>(OutEnd), ExportTimeScale));
    SetCtrlVal(ExportPanel, EXPORTPNL_SCALENAME, Msg(Var1String, static_cast<std::size_t>(std::clamp(ExportTimeScale, 0, 6))));
}

// An export runs inside the dialog's callback: while it does, Exit (or
// closing the dialog) only asks it to stop, and the settings it reads are
// out of the user's reach.
bool ExportRunning = false;
// Set by Exit, read by ShowProgress, and cleared at both ends of SettingsHeld so that an old
// request cannot stop the next export.
bool ExportCancelRequested = false;

// Exit is left out on purpose: it has to stay reachable to cancel. The order matters only in that
// dimmed_ is indexed the same way.
constexpr int HeldDuringExport[] = {
    EXPORTPNL_FORMAT,    EXPORTPNL_SEPARATOR,  EXPORTPNL_HEADER,     EXPORTPNL_TIMECOLUMN,  EXPORTPNL_BINARY,
    EXPORTPNL_DOUBLE,    EXPORTPNL_PRECISIONY, EXPORTPNL_PRECISIONX, EXPORTPNL_TIMESCALE,   EXPORTPNL_ALL,
    EXPORTPNL_ONSET,     EXPORTPNL_END,        EXPORTPNL_POINTS,     EXPORTPNL_DECIMATION,  EXPORTPNL_FROMBLOCK,
    EXPORTPNL_FROMSEGMENT, EXPORTPNL_SEGMENTS, EXPORTPNL_ALLCHANS,   EXPORTPNL_MODULES,     EXPORTPNL_CHANNELS,
    EXPORTPNL_EXPORT};

// Dims the settings for the time of the export and puts back how each was.
class SettingsHeld {
public:
    // Needs the open panel. Each state is read before the control is dimmed; the other way round
    // every control would be recorded as dimmed and stay so after the export.
    SettingsHeld()
    {
        for (std::size_t i = 0; i < std::size(HeldDuringExport); ++i) {
            GetCtrlAttribute(ExportPanel, HeldDuringExport[i], ATTR_DIMMED, &dimmed_[i]);
            SetCtrlAttribute(ExportPanel, HeldDuringExport[i], ATTR_DIMMED, 1);
        }
        ExportRunning = true;
        ExportCancelRequested = false;
    }
    // A copy would restore the controls and clear the flags a second time, possibly while the
    // export still runs.
    SettingsHeld(const SettingsHeld&) = delete;
    SettingsHeld& operator=(const SettingsHeld&) = delete;
    ~SettingsHeld()
    {
        // The flags are cleared before the panel test, so a dialog that is already gone cannot
        // leave ExportRunning set and block later exports.
        ExportRunning = false;
        ExportCancelRequested = false;
        if (ExportPanel <= 0) return;
        for (std::size_t i = 0; i < std::size(HeldDuringExport); ++i)
            SetCtrlAttribute(ExportPanel, HeldDuringExport[i], ATTR_DIMMED, dimmed_[i]);
    }

private:
    // The dimmed state of each control before the export, by its index in HeldDuringExport.
    std::array<int, std::size(HeldDuringExport)> dimmed_{};
};

// A long export shows how far it has come while it runs, and lets the user
// reach Exit to cancel it.
bool ShowProgress(const std::string& text)
{
    SetCtrlVal(ExportPanel, EXPORTPNL_STATUS, text.c_str());
    // WriteExportFile holds the thread, so this call is what lets the Exit callback run during an
    // export. The flag is read after it, so that an Exit handled here already counts; false tells
    // the writer to cancel.
    ProcessSystemEvents();
    return !ExportCancelRequested;
}

// The size the export will write, shown while the user sets it up: a text
// export of a long record can take tens of gigabytes.
void ShowExportSize()
{
    // PrepareExportRange is more than a test: it also sets the frame range that ExportSizeText
    // measures. It runs only when there are data and rows. A refusal is not reported here, it only
    // empties the status; EXPORT_START_F shows the message.
    if (DataOn.load() == 0 || ExportRowsN == 0 || !PrepareExportRange().empty()) {
        SetCtrlVal(ExportPanel, EXPORTPNL_STATUS, "");
        return;
    }
    SetCtrlVal(ExportPanel, EXPORTPNL_STATUS, ExportSizeText().c_str());
}

// Zeroing ExportPanel is what makes the other functions treat the dialog as closed; a second call
// does nothing.
void CloseDialog()
{
    if (ExportPanel <= 0) return;
    RemovePopup(0);
    DiscardPanel(ExportPanel);
    ExportPanel = 0;
}

// The control is changed along with the global because UpdateExportParm reads ExportAll back from
// it and would otherwise undo the change.
void SwitchExportAllOff()
{
    ExportAll = 0;
    SetCtrlVal(ExportPanel, EXPORTPNL_ALL, 0);
}

} // namespace

int CollectExportChannels()
{
    ExportRowsN = 0;
    // Fallback reference row for an empty selection, so that ExportBaseRow still names a row with
    // data where there is one; row 0 if there is none.
    int last_with_data = 0;
    int items = 0;
    if (ExportAllChannels != 1 && ExportPanel > 0) GetNumListItems(ExportPanel, EXPORTPNL_CHANNELS, &items);
    for (int row = 0; row < DevicesN; ++row) {
        if (!HasData(row)) continue;
        last_with_data = row;
        DeviceTreeStr& d = DevicesTree[row];
        if (ExportAllChannels == 1) {
            // The flags are indexed by channel number, not by position in the frame, hence the way
            // through kadr_chan. Clearing first drops channels that are no longer recorded.
            std::memset(ChanExportOn[row], 0, sizeof ChanExportOn[row]);
            for (int j = 0; j < d.nch && j < MaxDeviceChannels; ++j) {
                const int c = d.kadr_chan[j];
                if (c >= 0 && c < MaxDeviceChannels) ChanExportOn[row][c] = 1;
            }
            ExportRows[ExportRowsN++] = static_cast<std::int16_t>(row);
            continue;
        }
        if (ExportPanel <= 0) {
            // No list to read: the stored selection stands.
            for (int c = 0; c < MaxDeviceChannels; ++c)
                if (ChanExportOn[row][c] != 0) {
                    // One set channel is enough to take the row, and the break keeps it from being
                    // entered twice.
                    ExportRows[ExportRowsN++] = static_cast<std::int16_t>(row);
                    break;
                }
            continue;
        }
        // The flags are rebuilt from the list alone, so a row whose channels are not listed, as
        // when another module is picked, ends with none set and takes no part.
        std::memset(ChanExportOn[row], 0, sizeof ChanExportOn[row]);
        bool listed = false;
        for (int i = 0; i < items; ++i) {
            int value = 0, checked = 0;
            GetValueFromIndex(ExportPanel, EXPORTPNL_CHANNELS, i, &value);
            IsListItemChecked(ExportPanel, EXPORTPNL_CHANNELS, i, &checked);
            // An item value packs the row above bit 16 and the position in the frame below: 131075
            // is 2 * 65536 + 3, row 2, position 3. FillExportChannels builds the same value, so
            // both must change together.
            if ((value >> 16) != row || checked == 0) continue;
            const int c = d.kadr_chan[(value & 0xFF) % MaxDeviceChannels];
            if (c >= 0 && c < MaxDeviceChannels) ChanExportOn[row][c] = 1;
            // A row enters ExportRows at its first checked channel only.
            if (!listed) ExportRows[ExportRowsN++] = static_cast<std::int16_t>(row);
            listed = true;
        }
    }
    if (ExportRowsN == 0) {
        ExportBaseRow = last_with_data;
        return 1;
    }
    const std::vector<int> rows(ExportRows, ExportRows + ExportRowsN);
    // The reference row is chosen among the rows taking part, so changing the checks can change
    // the frame length and with it the meaning of a count of points.
    ExportBaseRow = TimeReferenceRow(rows);
    return 0;
}

// Rebuilds the channel list for the chosen module and checks the boxes from ChanExportOn, that is,
// from the last CollectExportChannels.
void FillExportChannels()
{
    if (ExportPanel <= 0) return;
    int only = -1;
    int index = -1;
    GetCtrlIndex(ExportPanel, EXPORTPNL_MODULES, &index);
    if (index >= 0) GetValueFromIndex(ExportPanel, EXPORTPNL_MODULES, index, &only);
    // With all channels exported the module filter has no effect. -1 is also the value of the "All
    // modules" item, so both cases list every row with data.
    if (ExportAllChannels == 1) only = -1;
    ClearListCtrl(ExportPanel, EXPORTPNL_CHANNELS);
    int n = 0;
    for (int row = 0; row < DevicesN; ++row) {
        if (!HasData(row) || (only != -1 && only != row)) continue;
        const DeviceTreeStr& d = DevicesTree[row];
        for (int j = 0; j < d.nch && j < MaxDeviceChannels; ++j) {
            // Keeps the number inside the channel tables, as it indexes ChanExportOn below.
            const int c = std::clamp(d.kadr_chan[j], 0, MaxDeviceChannels - 1);
            const std::string label = ChanNameText(d, c) + " (" +
                                      Hardware[d.type_index].full_name + ", " +
                                      RowText(d.serial) + ")";
            InsertListItem(ExportPanel, EXPORTPNL_CHANNELS, -1, label.c_str(), j + 65536 * row);
            // n is the index of the item just appended and runs on over all rows; restarting it
            // per row would check the wrong items.
            CheckListItem(ExportPanel, EXPORTPNL_CHANNELS, n++, ChanExportOn[row][c] == 1 ? 1 : 0);
        }
    }
}

// Reads the panel into the globals, derives the end of the range from onset and points, and
// redraws what depends on them. The end field is output only here: a typed end must first be
// turned into points, as EXPORT_END_F does.
void UpdateExportParm()
{
    if (ExportPanel <= 0) return;
    // Comes first because FrameNative below depends on ExportBaseRow.
    CollectExportChannels();
    // Everything is enabled first, then dimmed again by the rules below, so no control stays
    // dimmed from an earlier state.
    for (const int c : {EXPORTPNL_FORMAT, EXPORTPNL_SEPARATOR, EXPORTPNL_HEADER, EXPORTPNL_TIMECOLUMN, EXPORTPNL_DECIMATION,
                        EXPORTPNL_PRECISIONX, EXPORTPNL_PRECISIONY, EXPORTPNL_TIMESCALE})
        SetDimmed(ExportPanel, c, false);
    // At least 1, since the points are divided by it just below.
    ExportDecimation = std::max(1, CtrlInt(ExportPanel, EXPORTPNL_DECIMATION));
    ExportOutputFormat = CtrlInt(ExportPanel, EXPORTPNL_FORMAT);
    ExportSeparator = CtrlInt(ExportPanel, EXPORTPNL_SEPARATOR);
    ExportHeaderOn = CtrlInt(ExportPanel, EXPORTPNL_HEADER);
    ExportTimeColumn = CtrlInt(ExportPanel, EXPORTPNL_TIMECOLUMN);
    ExportAll = CtrlInt(ExportPanel, EXPORTPNL_ALL);
    ExportAllChannels = CtrlInt(ExportPanel, EXPORTPNL_ALLCHANS);
    ExportBinaryOn = CtrlInt(ExportPanel, EXPORTPNL_BINARY);
    ExportDoubleOn = CtrlInt(ExportPanel, EXPORTPNL_DOUBLE);
    // The onset is read in the old time scale, the one it was shown in; the new scale is taken
    // only before ShowRange. So 2.5 shown in seconds and switched to milliseconds is read as 2.5 s
    // and then shown as 2500.
    OutStart = static_cast<std::int64_t>(DivToNativeMan(CtrlDouble(ExportPanel, EXPORTPNL_ONSET), ExportTimeScale));
    std::uint64_t points = 0;
    GetCtrlVal(ExportPanel, EXPORTPNL_POINTS, &points);
    ExportPoints = points;
    // Whole division: 10001 points with a decimation of 10 show as 1000.
    SetCtrlVal(ExportPanel, EXPORTPNL_POINTSSHOWN, ExportPoints / static_cast<std::uint64_t>(ExportDecimation));
    // The end falls on a whole number of frames after the onset: at 1 kHz, onset 0 and 2 points
    // give 20000 even if 25000 was typed as the end. Without a frame rate the end is left as it
    // was.
    if (DevicesTree[ExportBaseRow].kadr_rate != 0.0f)
        OutEnd = static_cast<std::int64_t>(static_cast<std::uint64_t>(
            static_cast<double>(static_cast<std::uint64_t>(OutStart)) + static_cast<double>(ExportPoints) * FrameNative()));
    ExportPrecision = CtrlInt(ExportPanel, EXPORTPNL_PRECISIONY);
    ExportPrecisionX = CtrlInt(ExportPanel, EXPORTPNL_PRECISIONX);
    // The range fields mean nothing while the whole record is exported.
    for (const int c : {EXPORTPNL_ONSET, EXPORTPNL_END, EXPORTPNL_POINTS}) SetDimmed(ExportPanel, c, ExportAll == 1);
    SetDimmed(ExportPanel, EXPORTPNL_PRECISIONX, ExportTimeColumn == 0);
    SetDimmed(ExportPanel, EXPORTPNL_PRECISIONY, ExportOutputFormat == 0);
    // Must follow the reading of the onset and precede ShowRange.
    ExportTimeScale = CtrlInt(ExportPanel, EXPORTPNL_TIMESCALE);
    ShowRange();
    // Runs after the single rules so that it overrides them: a binary file holds bare values,
    // without text layout, header or time column.
    if (ExportBinaryOn == 1) {
        for (const int c : {EXPORTPNL_FORMAT, EXPORTPNL_SEPARATOR, EXPORTPNL_HEADER, EXPORTPNL_TIMECOLUMN,
                            EXPORTPNL_PRECISIONX, EXPORTPNL_PRECISIONY, EXPORTPNL_TIMESCALE})
            SetDimmed(ExportPanel, c, true);
        SetDimmed(ExportPanel, EXPORTPNL_DOUBLE, false);
    } else {
        SetDimmed(ExportPanel, EXPORTPNL_DOUBLE, true);
    }
    // Last, because the size depends on all the settings read above.
    ShowExportSize();
}

// Opens the dialog with the time scale of the graphs. If the panel cannot be loaded, it leaves
// without a dialog.
void EXPORT_F()
{
    ExportTimeScale = WindowSetting.x_units;
    const int panel = LoadPanel(0, "velmora.uir", EXPORTPNL);
    if (panel < 0) return;
    // Set before the helpers below are called, since they work on ExportPanel and not on the local
    // handle.
    ExportPanel = panel;
    SetPanelLanguage(panel, LanguageEXPORT_PNL);
    SetCtrlVal(panel, EXPORTPNL_FORMAT, ExportOutputFormat);
    SetCtrlVal(panel, EXPORTPNL_SEPARATOR, ExportSeparator);
    SetCtrlVal(panel, EXPORTPNL_HEADER, ExportHeaderOn);
    SetCtrlVal(panel, EXPORTPNL_TIMECOLUMN, ExportTimeColumn);
    SetCtrlVal(panel, EXPORTPNL_ALL, ExportAll);
    ShowRange();
    SetCtrlVal(panel, EXPORTPNL_PRECISIONY, ExportPrecision);
    SetCtrlVal(panel, EXPORTPNL_PRECISIONX, ExportPrecisionX);
    SetCtrlVal(panel, EXPORTPNL_TIMESCALE, ExportTimeScale);
    SetCtrlVal(panel, EXPORTPNL_BINARY, ExportBinaryOn);
    SetCtrlVal(panel, EXPORTPNL_DOUBLE, ExportDoubleOn);
    SetCtrlVal(panel, EXPORTPNL_ALLCHANS, ExportAllChannels);
    SetCtrlVal(panel, EXPORTPNL_DECIMATION, std::max(1, ExportDecimation));
    SetDimmed(ExportPanel, EXPORTPNL_CHANNELS, ExportAllChannels == 1);
    SetDimmed(ExportPanel, EXPORTPNL_MODULES, ExportAllChannels == 1);

    // The value -1 means no filter to FillExportChannels; the other items carry their row number.
    InsertListItem(panel, EXPORTPNL_MODULES, -1, Msg(Export8String), -1);
    for (int row = 0; row < DevicesN; ++row) {
        if (!HasData(row)) continue;
        const DeviceTreeStr& d = DevicesTree[row];
        const std::string label = std::string(Hardware[d.type_index].full_name) + " (" +
                                  RowText(d.serial) + ")";
        InsertListItem(panel, EXPORTPNL_MODULES, -1, label.c_str(), row);
    }
    // A block can be taken over only if it is shown and has a length.
    SetDimmed(ExportPanel, EXPORTPNL_FROMBLOCK,
              BlockSettingNew.show == 0 || BlockSettingNew.start == BlockSettingNew.end);
    const int segments = SegmentsN.load();
    // A single segment offers nothing to choose from.
    if (segments < 2) {
        SetDimmed(ExportPanel, EXPORTPNL_FROMSEGMENT, true);
        SetDimmed(ExportPanel, EXPORTPNL_SEGMENTS, true);
    } else {
        for (int i = 0; i < segments; ++i) {
            // A segment may have no entry for this row; it is then listed with length 0, so that
            // the list positions still match the segment numbers.
            const SegmentStr* s = SegmentsNew[i][SegmentIndex].get();
            const double length = ConvertKadrsToTimeForDataOnIndex(s ? static_cast<std::uint64_t>(s->seg_length) : 0,
                                                                   SegmentIndex);
            // The length is bounded by the field, so a comment that fills it without a closing
            // zero is not read past its end.
            std::string comment(SegmentsComment[i], strnlen(SegmentsComment[i], sizeof SegmentsComment[i]));
            if (!comment.empty())
                comment = comment.size() < 16 ? "  '" + comment + "'" : "  '" + comment.substr(0, 16) + "...'";
            char text[400];
            std::snprintf(text, sizeof text, "%2u %10.3f (%s)%s", static_cast<unsigned>(i + 1), length,
                          Msg(Var1String, static_cast<std::size_t>(std::clamp(WindowSetting.x_units, 0, 6))),
                          comment.c_str());
            InsertListItem(panel, EXPORTPNL_SEGMENTS, -1, text, i);
        }
    }
    // The list must be filled before UpdateExportParm, which collects the checks from it: an empty
    // list would clear the stored channel selection. The popup is shown only once the panel is
    // complete.
    FillExportChannels();
    UpdateExportParm();
    InstallPopup(panel);
}

namespace {

int EXPORT_START_F(int, int, int event, void*, int, int)
{
    // ShowProgress handles events during an export, so a second start could arrive inside the
    // first; ExportRunning turns it away.
    if (event != EVENT_COMMIT || ExportRunning) return 0;
    UpdateExportParm();
    // Channels are collected again because UpdateExportParm collects them before it reads
    // ExportAllChannels from the panel.
    if (DataOn.load() == 0 || CollectExportChannels() != 0) {
        MessagePopup("INFO", Msg(Export1String));
        return 0;
    }
    const std::string refusal = PrepareExportRange();
    if (!refusal.empty()) {
        // The first line is the title and the rest the message; further line breaks stay in the
        // message.
        const auto cut = refusal.find('\n');
        MessagePopup(refusal.substr(0, cut).c_str(), refusal.substr(cut + 1).c_str());
        return 0;
    }
    const char* spec = ExportBinaryOn != 0 ? "*.vlt" : "*.txt";
    std::string path;
    if (FileSelectPopup("", spec, spec, Msg(File1String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED) return 0;
    path = util::WithDefaultExtension(path, ExportBinaryOn != 0 ? ".vlt" : ".txt").string();
    // An export that cannot fit would fill the disk for nothing.
    if (const std::string refusal = ExportSpaceRefusal(path); !refusal.empty()) {
        MessagePopup("ERROR", refusal.c_str());
        return 0;
    }
    int written = 0;
    {
        // The inner block ends the hold before the result is handled: the settings are back before
        // a message box opens, and the panel still exists when they are restored.
        const SettingsHeld held;
        written = WriteExportFile(path.c_str(), ShowProgress);
    }
    switch (written) {
    case 0: break;
    case 1: MessagePopup("ERROR", Msg(Export5String)); return 0;
    // The dialog stays open with its settings, so the export can be started again.
    case ExportCancelled: {
        std::string text = Msg(Export10String);
        // The path is put in by replacement, so a percent sign in it is harmless. Each language's
        // text must contain "%s", or replace throws.
        text.replace(text.find("%s"), 2, path);
        SetCtrlVal(ExportPanel, EXPORTPNL_STATUS, text.c_str());
        return 0;
    }
    default: {
        // Nothing of a failed export is left to pass for a whole one.
        std::string text = Msg(FileWriteString);
        text.replace(text.find("%s"), 2, path);
        MessagePopup("ERROR", text.c_str());
        SetCtrlVal(ExportPanel, EXPORTPNL_STATUS, "");
        return 0;
    }
    }
    CloseDialog();
    MessagePopup("INFO", Msg(Export6String));
    return 0;
}

int EXPORT_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The writer is still on the call stack here and ShowProgress still uses the panel, so the
    // dialog must not be closed; the writer stops at its next progress call.
    if (ExportRunning) {
        ExportCancelRequested = true;
        return 0;
    }
    // Before CloseDialog, because without an open panel it would return without reading anything.
    UpdateExportParm();
    CloseDialog();
    return 0;
}

int UPDATE_EXPORT_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) UpdateExportParm();
    return 0;
}

// Turns a typed end into a count of points, which UpdateExportParm then turns back into an end on
// a whole frame. If no row takes part, the points are left alone.
int EXPORT_END_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    OutEnd = static_cast<std::int64_t>(DivToNativeMan(CtrlDouble(ExportPanel, EXPORTPNL_END), ExportTimeScale));
    if (CollectExportChannels() != 0) return 0;
    ExportPoints = PointsOf(static_cast<std::uint64_t>(OutEnd) - static_cast<std::uint64_t>(OutStart));
    SetCtrlVal(ExportPanel, EXPORTPNL_POINTS, ExportPoints);
    UpdateExportParm();
    return 0;
}

// Puts a range into the onset and points controls, from which UpdateExportParm reads it back. The
// caller must have collected the channels, as PointsOf counts in reference frames. At 1 kHz, 10000
// to 45000 gives 3 points and an end of 40000.
void TakeRange(std::int64_t start, std::int64_t end)
{
    OutStart = start;
    OutEnd = end;
    ExportPoints = PointsOf(static_cast<std::uint64_t>(OutEnd) - static_cast<std::uint64_t>(OutStart));
    SetCtrlVal(ExportPanel, EXPORTPNL_ONSET, NativeToDivMan(static_cast<std::uint64_t>(OutStart), ExportTimeScale));
    SetCtrlVal(ExportPanel, EXPORTPNL_POINTS, ExportPoints);
    SwitchExportAllOff();
    UpdateExportParm();
}

int TIME_FROM_BLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CollectExportChannels();
    TakeRange(BlockSettingNew.start, BlockSettingNew.end);
    return 0;
}

// The list index serves as segment number because EXPORT_F adds the segments in order from 0.
int TIME_FROM_SEGMENT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int k = 0;
    GetCtrlIndex(ExportPanel, EXPORTPNL_SEGMENTS, &k);
    CollectExportChannels();
    // The segment is looked up for the reference row, whose frames FrameNative converts; hence the
    // collecting just before. No selection or no entry for that row leaves the range unchanged.
    const SegmentStr* s = k >= 0 && k < MaxSegments ? SegmentsNew[k][ExportBaseRow].get() : nullptr;
    if (s == nullptr) return 0;
    const double l = FrameNative();
    // Frames to native units: first frame 500 at 1 kHz gives 5000000, half a second.
    const auto start = static_cast<std::int64_t>(static_cast<double>(s->seg_first_frame) * l);
    TakeRange(start, start + static_cast<std::int64_t>(static_cast<double>(s->seg_length) * l));
    return 0;
}

int ALLCHANS_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Must be set before the list is refilled, as FillExportChannels uses it to decide whether the
    // module filter counts.
    ExportAllChannels = CtrlInt(ExportPanel, EXPORTPNL_ALLCHANS);
    SetDimmed(ExportPanel, EXPORTPNL_CHANNELS, ExportAllChannels == 1);
    SetDimmed(ExportPanel, EXPORTPNL_MODULES, ExportAllChannels == 1);
    FillExportChannels();
    return 0;
}

int FILEEXPORT_MODULES_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) FillExportChannels();
    return 0;
}


} // namespace

void FileExportRegisterCallbacks()
{
    RegisterPanelLanguage(EXPORTPNL, LanguageEXPORT_PNL);
    RegisterCtrlCallback("EXPORT_START_F", EXPORT_START_F);
    RegisterCtrlCallback("EXPORT_EXIT_F", EXPORT_EXIT_F);
    // Three names share one function because UpdateExportParm rereads the panel whichever control
    // was changed.
    RegisterCtrlCallback("EXPORT_ALL_F", UPDATE_EXPORT_F);
    RegisterCtrlCallback("EXPORT_TIME_SCALE_F", UPDATE_EXPORT_F);
    RegisterCtrlCallback("UPDATE_EXPORT_F", UPDATE_EXPORT_F);
    RegisterCtrlCallback("EXPORT_END_F", EXPORT_END_F);
    RegisterCtrlCallback("TIME_FROM_BLOCK_F", TIME_FROM_BLOCK_F);
    RegisterCtrlCallback("TIME_FROM_SEGMENT_F", TIME_FROM_SEGMENT_F);
    RegisterCtrlCallback("ALLCHANS_F", ALLCHANS_F);
    RegisterCtrlCallback("FILEEXPORT_MODULES_F", FILEEXPORT_MODULES_F);
}
