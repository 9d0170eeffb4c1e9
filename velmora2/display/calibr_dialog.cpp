// Two-point calibration of a channel: a one-shot read of the channel, two
// cursors on the plotted samples, and the user scale and offset that map the
// volts under the cursors onto the physical values the user types.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/calibr_dialog.h"
#include "platform/ui/userint.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "velmora_uir.h"

// Fits the user scale and offset of one channel from two points picked on a short read. RunCalibr
// opens the panel and remembers the present coefficients; the start callback launches a read whose
// blocks CalibrCallback collects, and the timer callback stops it and plots the samples. Cursor
// callbacks turn the two positions into volts and calibrated values in the panel fields, and the
// calculation reads the volts back from there. New coefficients go straight into the device row,
// so leaving without saving has to put the remembered ones back.
const char* const Calibr1String[2] = {"Продвинутая калибровка канала %2u: %s",
                                      "Advanced calibration of the channel %2u: %s"};
const char* const Calibr3String[2] = {"Ввод физической величины", "Input of physical value"};
const char* const Calibr4String[2] = {"Введите физическую величину, соответствующую первой точке",
                                      "Provide the physical value corresponding to the 1st point"};
const char* const Calibr5String[2] = {"Введите физическую величину, соответствующую второй точке",
                                      "Provide the physical value corresponding to the 2nd point "};
const char* const Calibr6String[2] = {"Точки совпали.", "Points 1 and 2 coincide."};
// CALIBR_CALC_F fills both numbers by position, the range first and the difference second, so each
// language must keep that order.
const char* const Calibr7String[2] = {
    "Внимание!!! Калибровка произведена на маленьком динамическом диапазоне: диапазон %.2f Вольт, разница между "
    "точками %.3f Вольт. Попробуйте уменьшить входной диапазон.",
    "Warning! You used too small dynamic range for calibration. Range used %.2f Volts, difference between points "
    "%.3f Volts. Consider decreasing the input range."};
const char* const Calibr8String[2] = {"Положение курсора вышло за диапазон окна", "Cursor beyond the window limits"};
const char* const Calibr9String[2] = {"Краткая справка по калибровке", "Short help on calibration"};
const char* const CalibrInfo[2] = {
    "Калибровка связывает показания АЦП с измеряемой физической величиной при отображении и экспорте данных и "
    "заодно устраняет постоянное смещение. Коэффициент масштаба и смещение нуля каждого канала хранятся в файле "
    "параметров записи и в файле настроек; при загрузке файла с другими коэффициентами программа предложит "
    "заменить текущие или сначала сохранить их. По умолчанию масштаб 1, смещение 0.\n"
    "1. Задайте диапазон и число кадров.\n"
    "2. ПУСК вводит калибровочный сигнал.\n"
    "3. Поставьте курсор 1 (синий) на максимум.\n"
    "4. Поставьте курсор 2 (красный) на минимум; любой курсор можно двигать и вручную.\n"
    "5. РАССЧИТАТЬ КОЭФФИЦИЕНТЫ спросит физическую величину в точке каждого курсора и вычислит коэффициенты.\n"
    "Активный курсор (толстая линия, выбирается щелчком) двигается также клавишами влево и вправо.",
    "Calibration ties the ADC readings to the measured physical quantity for display and export, and corrects a "
    "DC shift as well. The scale and zero shift of each channel are stored in the record's parameter file and in "
    "the settings file; when a file with different coefficients is loaded, the program offers to replace the "
    "present ones or to save them first. The defaults are scale 1 and shift 0.\n"
    "1. Set the range and the number of frames.\n"
    "2. START reads the calibration signal.\n"
    "3. Put cursor 1 (blue) on the maximum.\n"
    "4. Put cursor 2 (red) on the minimum; either cursor can also be moved by hand.\n"
    "5. CALCULATE COEFFICIENTS asks for the physical value at each cursor and computes the coefficients.\n"
    "The active cursor (thicker line, chosen by a click) also moves with the left and right arrow keys."};

CalibrHooks CalibrCalls;

namespace {

// No length is passed with the table: the entry with control -1 marks its end, so new entries go
// before it.
const LanguageItemStr LanguageCalibr[] = {
    {0, ATTR_TITLE, 2, "Продвинутая калибровка", "Advanced calibration"},
    {CALIBR_GRAPHCHOICE, ATTR_LABEL_TEXT, 0, "Значения на графике", "Values in graph"},
    {CALIBR_GRAPHCHOICE, 0, 1, "С калибровкой", "With calibration"},
    {CALIBR_GRAPHCHOICE, 1, 1, "Без калибровки, В", "Without calibration, V"},
    {CALIBR_FRAMES, ATTR_LABEL_TEXT, 0, "Число вводимых кадров", "Number of input frames"},
    {CALIBR_RANGE, ATTR_LABEL_TEXT, 0, "Диапазон", "Range"},
    {CALIBR_POINT1, 0, 5, "Точка 1", "Point 1"},
    {CALIBR_POINT2, 0, 5, "Точка 2", "Point 2"},
    {CALIBR_U1, ATTR_LABEL_TEXT, 0, "Значение без калибровки", "Noncalibrated value"},
    {CALIBR_U2, ATTR_LABEL_TEXT, 0, "Значение без калибровки", "Noncalibrated value"},
    {CALIBR_P1, ATTR_LABEL_TEXT, 0, "Значение с калибровкой", "Calibrated value"},
    {CALIBR_P2, ATTR_LABEL_TEXT, 0, "Значение с калибровкой", "Calibrated value"},
    {CALIBR_SCALE, ATTR_LABEL_TEXT, 0, "Коэффициент масштаба", "Scale coefficient"},
    {CALIBR_OFFSET, ATTR_LABEL_TEXT, 0, "Смещение нуля", "Zero shift"},
    {CALIBR_START, ATTR_LABEL_TEXT, 9, "ПУСК", "START"},
    {CALIBR_CURSORMAX, ATTR_LABEL_TEXT, 9, "КУРСОР 1  НА МАКСИМУМ", "CURSOR 1  TO MAXIMUM"},
    {CALIBR_CURSORMIN, ATTR_LABEL_TEXT, 9, "КУРСОР 2 НА МИНИМУМ", "CURSOR 2 TO MINIMUM"},
    {CALIBR_CALC, ATTR_LABEL_TEXT, 9, "РАССЧИТАТЬ КОЭФФИЦИЕНТЫ", "CALCULATE COEFFICIENTS"},
    {CALIBR_SAVEEXIT, ATTR_LABEL_TEXT, 9, "СОХРАНИТЬ И ВЫЙТИ", "SAVE COEFFICIENTS AND EXIT"},
    {CALIBR_DISCARD, ATTR_LABEL_TEXT, 9, "ВЫЙТИ БЕЗ СОХРАНЕНИЯ", "EXIT (DISCARD CHANGES)"},
    {CALIBR_HELP, ATTR_LABEL_TEXT, 9, "ПОМОЩЬ", "HELP"},
    {-1, 0, 0, nullptr, nullptr},
};

const LanguageItemStr LanguageNumInput[] = {
    {NUMINPUT_VALUE, ATTR_LABEL_TEXT, 0, "Введите физическую величину, соответствующую первой точке",
     "Type physical value corresponding to point 1"},
    {NUMINPUT_OK, ATTR_LABEL_TEXT, 9, "ОК", "OK"},
    {-1, 0, 0, nullptr, nullptr},
};

constexpr int PlotColour = 0x008000;

// One dialog at a time. The raw buffer, the collected count and the
// finished flag are written by the service thread while a read runs; the
// user-interface thread takes the samples only after the flag is set.
struct CalibrDialog {
    // 0 means that no dialog is open. CloseDialog clears it before the panel goes, and the timer
    // callback checks it after stopping a read.
    int panel = 0;
    int row = 0;
    int channel = 0;
    int range = 0;
    // The channel's coefficients as they were when the dialog opened, for CloseDialog to put back.
    double kept_offset = 0.0;
    double kept_scale = 1.0;
    // Samples stay unconverted here, so that a change of coefficients or graph choice needs only a
    // new plot and no new read.
    std::array<double, CalibrSamplesMax> raw{};
    std::array<double, CalibrSamplesMax> shown{};
    // Number of valid entries in the buffers; 0 until the first read has finished, which the
    // cursor functions test before they index.
    int samples = 0;
    // Handle of the drawn plot, 0 when there is none. It changes with each Replot, so it must be
    // read again afterwards.
    int plot = 0;
    // Zero-based sample indexes of the cursors, kept because Replot deletes the plot that the
    // cursors sit on.
    int cursor1 = 0;
    int cursor2 = 0;
};
CalibrDialog Dialog;
// Frames stored so far in this read, which is also the next free place in the raw buffer.
std::atomic<std::int32_t> Collected{0};
// Set with the last wanted frame and cleared by the timer callback once it has dealt with the
// read; while it is set, no new read starts.
std::atomic<std::int32_t> Finished{0};

DeviceTreeStr& Row()
{
    return DevicesTree[Dialog.row];
}

// Both the reading and the plotting take their length from here, so the clamp is what keeps them
// inside the sample buffers whatever the setting holds.
int FramesWanted()
{
    return std::clamp(CalibrSetting.frames, 1, CalibrSamplesMax);
}

void ShowSettings()
{
    const DeviceTreeStr& d = Row();
    SetCtrlVal(Dialog.panel, CALIBR_GRAPHCHOICE, CalibrSetting.graph_choice != 0 ? 1 : 0);
    SetCtrlVal(Dialog.panel, CALIBR_FRAMES, FramesWanted());
    SetCtrlVal(Dialog.panel, CALIBR_RANGE, Dialog.range);
    SetCtrlVal(Dialog.panel, CALIBR_SCALE, d.chan_scale[Dialog.channel]);
    SetCtrlVal(Dialog.panel, CALIBR_OFFSET, d.chan_offset[Dialog.channel]);
}

// Works from the raw value and the given mode, independent of the graph choice, so the panel can
// show volts and calibrated values side by side.
double Convert(double raw, int mode)
{
    double offset = 0.0, scale = 1.0, zero = 0.0;
    GetCalibr(0, mode, Dialog.channel, Row().range[Dialog.channel], &offset, &scale, &zero, Dialog.row);
    return (raw + zero) * scale + offset;
}

// The sample under a cursor at X: point i lies at X = i + 1.
int SampleUnderCursor(int cursor)
{
    double x = 0.0, y = 0.0;
    GetGraphCursor(Dialog.panel, CALIBR_GRAPH, cursor, &x, &y);
    // X = 3.7 truncates to 3 and gives sample 2; X = 0.5 gives -1, which is raised to 0. There
    // must be at least one sample, or the upper limit would lie below the lower one.
    return std::clamp(static_cast<int>(x) - 1, 0, Dialog.samples - 1);
}

void ShowCursorValues()
{
    if (Dialog.samples <= 0) return;
    const double raw1 = Dialog.raw[SampleUnderCursor(1)];
    const double raw2 = Dialog.raw[SampleUnderCursor(2)];
    const double u1 = Convert(raw1, ChanFormatVolts), u2 = Convert(raw2, ChanFormatVolts);
    const double p1 = Convert(raw1, ChanFormatCalibrated), p2 = Convert(raw2, ChanFormatCalibrated);
    SetCtrlVal(Dialog.panel, CALIBR_U1, u1);
    SetCtrlVal(Dialog.panel, CALIBR_U2, u2);
    // The difference is shown without sign, so it does not matter which cursor stands higher.
    SetCtrlVal(Dialog.panel, CALIBR_DU, std::fabs(u1 - u2));
    SetCtrlVal(Dialog.panel, CALIBR_P1, p1);
    SetCtrlVal(Dialog.panel, CALIBR_P2, p2);
    SetCtrlVal(Dialog.panel, CALIBR_DP, std::fabs(p1 - p2));
}

void Replot()
{
    const int mode = CalibrSetting.graph_choice != 0 ? ChanFormatCalibrated : ChanFormatVolts;
    double offset = 0.0, scale = 1.0, zero = 0.0;
    // The coefficients are the same for all samples of the channel, so they are fetched once and
    // not per point.
    GetCalibr(0, mode, Dialog.channel, Row().range[Dialog.channel], &offset, &scale, &zero, Dialog.row);
    for (int i = 0; i < Dialog.samples; ++i) Dialog.shown[i] = (Dialog.raw[i] + zero) * scale + offset;
    // Switching between volts and physical values can change the size of the numbers greatly, so
    // the axis is fitted anew.
    SetAxisScalingMode(Dialog.panel, CALIBR_GRAPH, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0.0, 0.0);
    // -1 removes every plot. The drawing is delayed so that the graph need not appear empty before
    // the new plot arrives.
    DeleteGraphPlot(Dialog.panel, CALIBR_GRAPH, -1, VAL_DELAYED_DRAW);
    // The old handle is dead from here on; without samples, or if plotting fails, it stays 0 and
    // the callers' tests for a plot hold.
    Dialog.plot = 0;
    if (Dialog.samples > 0) {
        // X starts at 1 and grows by 1, so that the axis counts samples from 1; SampleUnderCursor
        // takes that 1 off again.
        const int plot = PlotWaveform(Dialog.panel, CALIBR_GRAPH, Dialog.shown.data(), Dialog.samples, VAL_DOUBLE,
                                      1.0, 0.0, 1.0, 1.0, VAL_FAT_LINE, VAL_NO_POINT, VAL_SOLID, 1, PlotColour);
        Dialog.plot = plot > 0 ? plot : 0;
    }
    ShowCursorValues();
}

void PlaceCursor(int cursor, int index)
{
    const int result = SetGraphCursorIndex(Dialog.panel, CALIBR_GRAPH, cursor, Dialog.plot, index);
    if (result < 0) MessagePopup(Msg(Adc7String), Msg(Calibr8String));
}

// Index of the largest (or smallest) shown value; the first on ties.
int Extreme(bool largest)
{
    // The comparison uses the shown values, so with a negative user scale the calibrated maximum
    // is the lowest voltage: volts 1 and 3 at scale -2 show as -2 and -6, and the first one wins.
    // The caller makes sure that there are samples.
    int best = 0;
    for (int i = 1; i < Dialog.samples; ++i)
        if (largest ? Dialog.shown[i] > Dialog.shown[best] : Dialog.shown[i] < Dialog.shown[best]) best = i;
    return best;
}

// Remembers the index before moving the cursor, so that a later calculation can return it to the
// same sample. Returns 1 when nothing has been read yet.
int CursorToExtreme(int cursor, bool largest)
{
    if (Dialog.samples <= 0) return 1;
    const int index = Extreme(largest);
    (cursor == 1 ? Dialog.cursor1 : Dialog.cursor2) = index;
    PlaceCursor(cursor, index);
    ShowSettings();
    ShowCursorValues();
    return 0;
}

// Shared end of both exits; `restore` tells whether the coefficients from the opening are put
// back.
void CloseDialog(bool restore)
{
    // Comes first because a running read still calls CalibrCallback, which uses the row and
    // channel held in Dialog.
    StopIfNotStoppedServiceThread(Dialog.row);
    if (restore) {
        DeviceTreeStr& d = Row();
        d.chan_offset[Dialog.channel] = Dialog.kept_offset;
        d.chan_scale[Dialog.channel] = Dialog.kept_scale;
        d.range[Dialog.channel] = static_cast<std::uint8_t>(Dialog.range);
    }
    // The handle is copied and the field cleared before the panel is destroyed, so that
    // CalibrPanel and the timer callback already see the dialog as closed.
    const int panel = Dialog.panel;
    Dialog.panel = 0;
    RemovePopup(0);
    DiscardPanel(panel);
    // Called last, when the row holds its final coefficients and the panel is gone.
    if (CalibrCalls.calibr_exit) CalibrCalls.calibr_exit(Dialog.channel);
}

} // namespace

int CalibrPanel()
{
    return Dialog.panel;
}

// The result is 0 on every path, so it does not tell whether the dialog opened; CalibrPanel does.
int RunCalibr(int channel, int row)
{
    if (row < 0 || row >= MaxDevices || channel < 0 || channel >= MaxDeviceChannels) return 0;
    Dialog.row = row;
    Dialog.channel = channel;
    const int panel = LoadPanel(0, "velmora.uir", CALIBR);
    if (panel < 0) return 0;
    Dialog.panel = panel;
    SetPanelLanguage(panel, LanguageCalibr);
    if (CalibrCalls.maximize_window) CalibrCalls.maximize_window(panel);
    // Samples of an earlier dialog may belong to another channel, so they are dropped before
    // anything can plot them.
    Dialog.samples = 0;
    Dialog.plot = 0;
    const DeviceTreeStr& d = Row();
    char title[256];
    std::snprintf(title, sizeof title, Msg(Calibr1String), static_cast<unsigned>(channel + 1),
                  ChanNameText(d, channel).c_str());
    // Has to follow SetPanelLanguage, whose table carries a general title that would otherwise
    // replace this one.
    SetPanelAttribute(panel, ATTR_TITLE, title);
    const HardwareStr& type = CatalogueOf(d);
    ClearListCtrl(panel, CALIBR_RANGE);
    // The first empty name ends the list. Each item's value is the range index itself, so reading
    // the control gives the index directly.
    for (int r = 0; r < MaxRanges && type.range_names[r][0] != '\0'; ++r)
        InsertListItem(panel, CALIBR_RANGE, -1, RangeNameText(type.range_names[r]).c_str(), r);
    Dialog.range = d.range[channel];
    // Taken before the user can change anything, since edits and calculations write into the row
    // at once.
    Dialog.kept_offset = d.chan_offset[channel];
    Dialog.kept_scale = d.chan_scale[channel];
    ShowSettings();
    InstallPopup(panel);
    return 0;
}

// Picks this channel out of each block of interleaved frames and appends it to the raw buffer
// until the wanted number is reached.
void CalibrCallback(std::int32_t count)
{
    const int wanted = FramesWanted();
    const int have = Collected.load(std::memory_order_acquire);
    // Blocks can still arrive between the last wanted frame and the stop by the timer callback;
    // they are ignored.
    if (have >= wanted) return;
    const DeviceTreeStr& d = Row();
    // A channel count of 0 would make the division below fail.
    const int nch = std::max(d.nch, 1);
    // Only whole frames count, and no more than are still wanted: 4096 values of 4 channels are
    // 1024 frames, but with 900 of 1000 already stored only 100 are taken.
    const int m = std::min(count / nch, wanted - have);
    const std::byte* block = DataAdcTempPointer.get();
    if (block == nullptr) return;
    // With 4 channels and the channel at place 2 in the frame, the values taken are 2, 6, 10 and
    // so on.
    for (int i = 0; i < m; ++i)
        Dialog.raw[have + i] = GetDoubleValue(block, static_cast<std::int64_t>(i) * nch + d.chan_kadr_offset[Dialog.channel]);
    Collected.store(have + m, std::memory_order_release);
    // Must come after the samples are written: the release here pairs with the acquire in the
    // timer callback, which may then read the buffer.
    if (have + m >= wanted) Finished.store(1, std::memory_order_release);
}

int CALIBR_RUN_ONE_F(int, int, int event, void*, int, int)
{
    // A finished read that the timer callback has not yet plotted keeps a new one from overwriting
    // its samples.
    if (event != EVENT_COMMIT || Finished.load()) return 0;
    // Reset before the read starts, because the first block may arrive at once and is stored at
    // this position.
    Collected = 0;
    BoardGetAdcKadrs(FramesWanted(), reinterpret_cast<double*>(DataAdcTempPointer.get()), CalibrCallback, Dialog.row);
    return 0;
}

// Takes over a finished read on the user-interface thread, since CalibrCallback on the service
// thread only raises the flag and leaves the panel alone.
int CALIBR_TIMER_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_TIMER_TICK || !Finished.load(std::memory_order_acquire)) return 0;
    // The read is stopped before the samples are used. The wait can let other callbacks run, so
    // the dialog has to be checked again afterwards.
    U70GetAdcKadrsStop(Dialog.row);
    // Closed from the window while the stop was waited for.
    if (Dialog.panel == 0) {
        // Left set, the flag would block the start button of the next dialog.
        Finished = 0;
        return 0;
    }
    // The flag is raised only when the wanted number has been stored, so that number is the valid
    // length.
    Dialog.samples = FramesWanted();
    Replot();
    // Cleared only after plotting, so that no new read can start while Replot still uses the raw
    // buffer.
    Finished = 0;
    return 0;
}

int CALIBR_GET_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, CALIBR_GRAPHCHOICE, &CalibrSetting.graph_choice);
    int frames = 0;
    GetCtrlVal(panel, CALIBR_FRAMES, &frames);
    CalibrSetting.frames = std::clamp(frames, 1, CalibrSamplesMax); // the sample buffers hold 10000
    GetCtrlVal(panel, CALIBR_RANGE, &Dialog.range);
    // Writes the accepted values back, so a typed 20000 frames turns into 10000 on the panel.
    ShowSettings();
    return 0;
}

// Does the work of CALIBR_GET_F and then redraws, so that a new graph choice applies to samples
// already read.
int CALIBR_GET_AF(int panel, int control, int event, void* data, int event_data1, int event_data2)
{
    if (event != EVENT_COMMIT) return 0;
    CALIBR_GET_F(panel, control, event, data, event_data1, event_data2);
    if (Dialog.plot > 0) Replot();
    return 0;
}

int CALIBR_GRAPH_F(int panel, int, int event, void*, int, int)
{
    // Value changes are handled as well as commits, so that the fields follow a cursor while it
    // moves.
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    int plot = 0;
    // Both indexes are read again whichever cursor moved; the plot handle returned with them is
    // not needed.
    GetGraphCursorIndex(panel, CALIBR_GRAPH, 1, &plot, &Dialog.cursor1);
    GetGraphCursorIndex(panel, CALIBR_GRAPH, 2, &plot, &Dialog.cursor2);
    ShowCursorValues();
    return 0;
}

int CALIBR_CURSOR_MAX_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    return CursorToExtreme(1, true);
}

int CALIBR_CURSOR_MIN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    return CursorToExtreme(2, false);
}

int CALIBR_CALC_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The uncalibrated values are used, so a repeated calculation starts from volts and does not
    // build on the earlier coefficients.
    double u1 = 0.0, u2 = 0.0;
    GetCtrlVal(panel, CALIBR_U1, &u1);
    GetCtrlVal(panel, CALIBR_U2, &u2);
    // The label colours are those of the cursors, blue for point 1 and red for point 2, to show
    // which point is being asked for.
    const double p1 = PopupGetNum(Msg(Calibr3String), Msg(Calibr4String), 0x0000FF, 0.0);
    const double p2 = PopupGetNum(Msg(Calibr3String), Msg(Calibr5String), 0xFF0000, 0.0);
    // Equal voltages would make the slope a division by zero; the coefficients stay as they were.
    if (u1 == u2) {
        MessagePopup(Msg(Adc7String), Msg(Calibr6String));
        return 1;
    }
    const HardwareStr& type = CatalogueOf(Row());
    const int r = std::clamp(Dialog.range, 0, MaxRanges - 1);
    // Input span at the chosen gain: 10 V at gain 4 is 2.5 V. A gain of 0 marks no divisor, so the
    // undivided range is used.
    const double full_scale = type.gain[r] != 0.0 ? type.range_volts / type.gain[r] : type.range_volts;
    // Below a fifth of the span, 0.5 V for a span of 2.5 V, small reading errors weigh heavily on
    // the slope. This only warns; the calculation goes on.
    if (std::fabs(u1 - u2) < full_scale / 5) {
        char text[512];
        std::snprintf(text, sizeof text, Msg(Calibr7String), full_scale, std::fabs(u1 - u2));
        MessagePopup(Msg(Block14String), text);
    }
    // The line through both points: 4 V as 100 and 0 V as 20 give scale 80 / 4 = 20 and offset 100
    // - 20 * 4 = 20, and 0 V then converts to 20 again.
    const double scale = (p1 - p2) / (u1 - u2);
    Row().chan_scale[Dialog.channel] = scale;
    Row().chan_offset[Dialog.channel] = p1 - scale * u1;
    if (Dialog.plot > 0) Replot();
    ShowSettings();
    ShowCursorValues();
    // Replot has replaced the plot, so both cursors are set on the new one at their remembered
    // samples.
    if (Dialog.plot > 0) {
        SetGraphCursorIndex(panel, CALIBR_GRAPH, 1, Dialog.plot, Dialog.cursor1);
        SetGraphCursorIndex(panel, CALIBR_GRAPH, 2, Dialog.plot, Dialog.cursor2);
    }
    return 0;
}

// Typed coefficients go directly into the device row and show in the plot at once; leaving without
// saving still undoes them.
int CALIBR_GET_MANUAL_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, CALIBR_SCALE, &Row().chan_scale[Dialog.channel]);
    GetCtrlVal(panel, CALIBR_OFFSET, &Row().chan_offset[Dialog.channel]);
    if (Dialog.plot > 0) Replot();
    return 0;
}

// The coefficients already stand in the device row, so keeping them takes no more than closing
// without a restore.
int CALIBR_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CloseDialog(false);
    return 0;
}

// Leaves the dialog and gives the channel back the scale and offset it had at the opening.
int CALIBR_RUN_LOOP_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CloseDialog(true);
    return 0;
}

int CALIBR_HELP_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    MessagePopup(Msg(Calibr9String), Msg(CalibrInfo));
    return 0;
}

// The OK button hands its commit to the waiting PopupGetNum.
int NUMINPUT_OK_F(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) QueueUserEvent(EVENT_COMMIT, panel, control);
    return 0;
}

// Shows its own popup and does not return until OK is pressed, handling events meanwhile; the
// calculation therefore runs in one piece across two inputs.
double PopupGetNum(const char* title, const char* label, int colour, double value)
{
    const int panel = LoadPanel(0, "velmora.uir", NUMINPUT);
    if (panel < 0) return value;
    SetPanelLanguage(panel, LanguageNumInput);
    SetCtrlVal(panel, NUMINPUT_VALUE, value);
    SetPanelAttribute(panel, ATTR_TITLE, title);
    // Replaces the label from the language table, which names only the first point, so it must
    // come after SetPanelLanguage.
    SetCtrlAttribute(panel, NUMINPUT_VALUE, ATTR_LABEL_TEXT, label);
    SetCtrlAttribute(panel, NUMINPUT_VALUE, ATTR_LABEL_COLOR, colour);
    SetCtrlAttribute(panel, NUMINPUT_VALUE, ATTR_TEXT_COLOR, colour);
    InstallPopup(panel);
    // No panel or control has these values, so the loop waits for at least one event. Only a
    // commit that NUMINPUT_OK_F queued for this very panel ends it.
    int event_panel = -1, control = -1;
    while (!(event_panel == panel && control == NUMINPUT_OK)) GetUserEvent(1, &event_panel, &control);
    double typed = value;
    GetCtrlVal(panel, NUMINPUT_VALUE, &typed);
    // 0 removes only the topmost popup, so the calibration dialog beneath stays open.
    RemovePopup(0);
    DiscardPanel(panel);
    return typed;
}

void CalibrRegisterCallbacks()
{
    RegisterPanelLanguage(CALIBR, LanguageCalibr);
    RegisterPanelLanguage(NUMINPUT, LanguageNumInput);
    // The panel file refers to its callbacks by these names, so a renamed function must keep its
    // string or be renamed there as well.
    RegisterCtrlCallback("CALIBR_RUN_ONE_F", CALIBR_RUN_ONE_F);
    RegisterCtrlCallback("CALIBR_TIMER_F", CALIBR_TIMER_F);
    RegisterCtrlCallback("CALIBR_GET_F", CALIBR_GET_F);
    RegisterCtrlCallback("CALIBR_GET_AF", CALIBR_GET_AF);
    RegisterCtrlCallback("CALIBR_GRAPH_F", CALIBR_GRAPH_F);
    RegisterCtrlCallback("CALIBR_CURSOR_MAX_F", CALIBR_CURSOR_MAX_F);
    RegisterCtrlCallback("CALIBR_CURSOR_MIN_F", CALIBR_CURSOR_MIN_F);
    RegisterCtrlCallback("CALIBR_CALC_F", CALIBR_CALC_F);
    RegisterCtrlCallback("CALIBR_GET_MANUAL_F", CALIBR_GET_MANUAL_F);
    RegisterCtrlCallback("CALIBR_EXIT_F", CALIBR_EXIT_F);
    RegisterCtrlCallback("CALIBR_RUN_LOOP_F", CALIBR_RUN_LOOP_F);
    RegisterCtrlCallback("CALIBR_HELP_F", CALIBR_HELP_F);
    RegisterCtrlCallback("NUMINPUT_OK_F", NUMINPUT_OK_F);
}
