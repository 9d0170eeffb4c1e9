// The spectrum side window.
#include "analysis/spektr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>

#include "analysis/side_window.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/analysis/analysis.h"
#include "platform/ui/userint.h"
#include "platform/utility/c_number.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

// Computes the spectrum of one channel between two time borders, plots it in the side graph and
// exports it as text. DrawSpektr does the main work: it turns SpektrStart and SpektrEnd into
// frames, reads and calibrates the samples, applies the window, fills Conv_Spectrum and, if asked,
// measures the harmonics. Conv_Spectrum and SpektrExportState carry the result on to the cursors
// and the exporter, which may use it only while ready is set. The settings dialog edits
// SpektrSetting through a field table and the shared side-window steps.
const char* const Spektr1String[2] = {"Слишком большой объем данных для расчета Фурье. Правая граница обрезана.",
                                      "Too big bulk of data for Fourier calculating. Right border was truncated."};
const char* const Spektr2String[2] = {"Нечего экспортировать", "Nothing to export"};
const char* const Spektr3String[2] = {"Не могу открыть указанный файл для записи ",
                                      "Can't open the specified file for writing "};
const char* const Spektr4String[2] = {"Экспорт успешно завершен.", "Export completed successfully."};
const char* const Spektr5String[2] = {"Warning", "Warning"};
const char* const Spektr6String[2] = {"ERROR", "ERROR"};
const char* const Spektr7String[2] = {"INFO", "INFO"};
const char* const Spektr8String[2] = {"Выберите имя файла", "Choose file name"};

const LanguageItemStr LanguageSPEKTR_PNL[LanguagePanelTableSize] = {
    {0, 573, 2, "Настройки спектрального окна", "Spectral window settings"},
    {SPEKTR_PNL_WINDOW, 641, 0, "Накладываемое окно", "Superimposed window"},
    {SPEKTR_PNL_UNIT, 641, 0, "Единицы измерения", "Measurement units"},
    {SPEKTR_PNL_SCALE, 641, 0, "Тип шкалы", "Scale type"},
    {SPEKTR_PNL_SCALE, 0, 1, "Линейная", "Linear"},
    {SPEKTR_PNL_YAUTO, 641, 0, "Автомасштаб", "Autofit"},
    {SPEKTR_PNL_YMAX, 641, 0, "Максимум", "Maximum"},
    {SPEKTR_PNL_YMIN, 641, 0, "Минимум", "Minimum"},
    {SPEKTR_PNL_XAUTO, 641, 0, "Автомасштаб", "Autofit"},
    {SPEKTR_PNL_XMAX, 641, 0, "Максимум, кГц", "Maximum, kHz"},
    {SPEKTR_PNL_XMIN, 641, 0, "Минимум, кГц", "Minimum, kHz"},
    {SPEKTR_PNL_HARMON, 641, 0, "Вычислять отношение сигнал/шум", "Calculate Signal/Noise ratio"},
    {SPEKTR_PNL_AUTODETECT, 641, 0, "Автоопределение входной частоты", "Autodetect input frequency"},
    {SPEKTR_PNL_FUNDAMENTAL, 641, 0, "Частота на входе, Гц", "Frequency fed to input, Hz"},
    {SPEKTR_PNL_SHOWHARM, 641, 0, "Показывать гармоники", "Show harmonics"},
    {SPEKTR_PNL_HARMN, 641, 0, "Число гармоник (с основной)", "Number of harmonics (including the fundamental)"},
    {SPEKTR_PNL_BLOCKMODE, 641, 0, "Использовать границы блока", "Use block borders"},
    {SPEKTR_PNL_XSTEP, 641, 0, "Шаг X", "X step"},
    {SPEKTR_PNL_EXIT, 641, 0, "ВЫХОД", "EXIT"},
    {-1, 0, 0, nullptr, nullptr},
};

// ready is cleared at the start of each draw and set once the spectrum is plotted; lines and df
// then describe the contents of Conv_Spectrum.
SpektrExportStateStr SpektrExportState;
// Sized to the number of samples read, though only the first half, one value per spectrum line, is
// plotted and exported.
std::vector<double> Conv_Spectrum;

namespace {

// The most frames one transform takes; a longer interval keeps its left border and is cut on the
// right.
constexpr std::uint64_t MaxSpektrFrames = 1'000'000;

void ShowBorders()
{
    ShowSideValue(8, NativeToDiv(static_cast<std::uint64_t>(SpektrEnd)));
    ShowSideValue(7, NativeToDiv(static_cast<std::uint64_t>(SpektrStart)));
}

void EmptyGraph()
{
    if (SideGraph() <= 0) return;
    DeleteGraphPlot(GraphPanel, SideGraph(), -1, VAL_IMMEDIATE_DRAW);
    // The cursors go with the curve, since they would otherwise mark levels of a plot that is no
    // longer there.
    SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_NUM_CURSORS, 0);
}

// Cubic through (0, y0) .. (3, y3) in Lagrange form.
double Cubic(double y0, double y1, double y2, double y3, double x)
{
    // Each sample's weight is 1 at its own x and 0 at the other three, so the curve passes through
    // all four points. At x = 1.5 the weights are -1/16, 9/16, 9/16 and -1/16.
    return -y0 * (x - 1) * (x - 2) * (x - 3) / 6 + y1 * x * (x - 2) * (x - 3) / 2 - y2 * x * (x - 1) * (x - 3) / 2 +
           y3 * x * (x - 1) * (x - 2) / 6;
}

void StyleCursor(int cursor)
{
    // Cursors are numbered from 1, and the callers set ATTR_NUM_CURSORS first so that this one
    // exists.
    SetCursorAttribute(GraphPanel, SideGraph(), cursor, ATTR_CURSOR_POINT_STYLE, 12);
    SetCursorAttribute(GraphPanel, SideGraph(), cursor, ATTR_CROSS_HAIR_STYLE, 1);
    SetCursorAttribute(GraphPanel, SideGraph(), cursor, ATTR_CURSOR_COLOR, 0x0000FF);
    SetCursorAttribute(GraphPanel, SideGraph(), cursor, ATTR_CURSOR_MODE, 1);
}

void PlaceCursors(int lines, double df)
{
    if (SideGraph() <= 0) return;
    const SpektrSettingStr& s = SpektrSetting;
    if (s.spektr_show_harmonics && s.spektr_harmonic_on) {
        // Bounds the index into the harmonic arrays on its own, whatever number the setting holds.
        const int n = std::clamp(s.spektr_harmonics_n, 0, SpektrMaxHarmonics);
        SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_NUM_CURSORS, n);
        for (int i = 1; i <= n; ++i) {
            StyleCursor(i);
            const double f = s.spektr_harm_frequencies[i - 1];
            // A harmonic beyond the last line sits on the last line's level.
            const double line = df > 0.0 ? f / df : 0.0;
            const int k = line >= 0.0 && line < lines ? static_cast<int>(line) : lines - 1;
            SetGraphCursor(GraphPanel, SideGraph(), i, f, k >= 0 ? Conv_Spectrum[static_cast<std::size_t>(k)] : 0.0);
            SetActiveGraphCursor(GraphPanel, SideGraph(), i); // the last harmonic's cursor stays active
        }
    } else if (WindowSetting.cursors_on) {
        // Without harmonics there is a single cursor. It gets no position here, and SpektrCallback
        // shows its coordinates.
        SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_NUM_CURSORS, 1);
        StyleCursor(1);
        SetActiveGraphCursor(GraphPanel, SideGraph(), 1);
    } else {
        SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_NUM_CURSORS, 0);
    }
}

void ShowHarmonics(double fundamental)
{
    const SpektrSettingStr& s = SpektrSetting;
    ShowSideValue(0, s.spektr_thd);
    ShowSideValue(1, s.spektr_thd_noise);
    ShowSideValue(2, fundamental);
    // The harmonic list is optional: without that control only the three numbers above are shown.
    if (SpektrCtrlHandle[3] <= 0) return;
    std::string text;
    for (int i = 0; i < std::clamp(s.spektr_harmonics_n, 0, SpektrMaxHarmonics); ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "F=%.3f, A=%.6f\n", s.spektr_harm_frequencies[i],
                      s.spektr_harm_amplitudes[i]);
        text += line;
    }
    SetCtrlVal(GraphPanel, SpektrCtrlHandle[3], text.c_str());
}

void PlotSpectrum(int lines, double df, const char* unit)
{
    if (SideGraph() <= 0) return;
    const SpektrSettingStr& s = SpektrSetting;
    SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_YNAME, unit);
    SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_XPRECISION, 2);
    SetCtrlAttribute(GraphPanel, SideGraph(), ATTR_YPRECISION, 2);
    // The X limits are kept in kHz but the axis is in Hz, so 2.5 becomes 2500.
    SetAxisRange(GraphPanel, SideGraph(), s.spektr_x_autofit ? VAL_AUTOSCALE : VAL_MANUAL, 1000.0 * s.spektr_x_min,
                 1000.0 * s.spektr_x_max, s.spektr_y_autofit ? VAL_AUTOSCALE : VAL_MANUAL, s.spektr_y_min,
                 s.spektr_y_max);
    // The deletion is not drawn at once, so the old curve gives way to the new one without an
    // empty graph in between.
    DeleteGraphPlot(GraphPanel, SideGraph(), -1, VAL_DELAYED_DRAW);
    // The values are plotted as they are, with gain 1 and offset 0, starting at x = 0 with a step
    // of df.
    const int plot = PlotWaveform(GraphPanel, SideGraph(), Conv_Spectrum.data(), lines, VAL_DOUBLE, 1.0, 0.0, 0.0, df,
                                  s.spektr_plot_style, s.spektr_point_style, s.spektr_line_style, 1, s.spektr_color);
    // Index 1 is the side graph, as in GraphHandle[1]; it holds this one curve.
    PlotSetting.plot_count[1] = 1;
    PlotSetting.plot_handle[1][0] = plot;
}

} // namespace

double calc_crossing(double y0, double y1, double y2, double y3)
{
    // Bisects between the two middle samples, y1 at x = 1 and y2 at x = 2, which the caller must
    // pass with opposite signs. For 1, 1, -1, -1 the first midpoint, 1.5, is already the crossing.
    double lo = 1.0, hi = 2.0, f_lo = y1, mid = 1.5;
    // The bisection halves the interval each step; 200 steps exhaust a double
    // (and end the search when a non-finite neighbour keeps |P| above the bound).
    for (int step = 0; step < 200; ++step) {
        mid = (lo + hi) / 2;
        const double p = Cubic(y0, y1, y2, y3, mid);
        // The search stops on the height of the curve, in the units of the data, not on the width
        // of the interval.
        if (std::fabs(p) <= 0.001) break;
        // The same sign as at the lower end puts the crossing above mid. f_lo moves together with
        // lo so that the next test compares against the current end.
        if (p * f_lo > 0) {
            lo = mid;
            f_lo = p;
        } else {
            hi = mid;
        }
    }
    return mid;
}

int calc_one_turn(const double* y, int n, double* average, double* second)
{
    double sum = 0.0, previous = 0.0;
    int count = 0;
    bool first = true;
    // The margin of three samples at each end keeps y[i - 1] to y[i + 2] inside the array; with
    // fewer than 7 samples the loop does not run.
    for (int i = 3; i < n - 3; ++i) {
        double position;
        // An exact zero counts as a crossing at i. The product test below is strict, so the sample
        // before it does not report the same crossing again. calc_crossing measures from y[i - 1],
        // hence the i - 1 in its branch.
        if (y[i] == 0.0)
            position = i;
        else if (y[i] * y[i + 1] < 0.0)
            position = i - 1 + calc_crossing(y[i - 1], y[i], y[i + 1], y[i + 2]);
        else
            continue;
        // The first crossing only marks a start, so k crossings give k - 1 distances. For a sine
        // of 20 samples per period the average is 10, half the period.
        if (!first) {
            sum += position - previous;
            ++count;
        }
        first = false;
        previous = position;
    }
    *average = count > 0 ? sum / count : 0.0;
    *second = count > 0 ? 0.0 / count : 0.0;
    return count;
}

void SideIntervalsForNewRecord()
{
    // One screen width, counting at least one division. With 10 divisions of 200, a record of 5000
    // gets the interval 0 to 2000 and a record of 1500 gets 0 to 1500.
    const std::int64_t screen =
        static_cast<std::int64_t>(std::max(WindowSetting.x_div_n, 1)) * GraphSetting.time_per_div;
    SpektrStart = GistStart = 0;
    SpektrEnd = GistEnd = std::max<std::int64_t>(std::min(LoadedRecordLength(), screen), 0);
}

int DrawSpektr()
{
    SpektrSettingStr& s = SpektrSetting;
    // Cleared before the first early return, so that a draw that stops halfway leaves nothing to
    // export.
    SpektrExportState.ready = false;
    ShowBorders();
    if (!DataOn.load()) return 0;
    const int entry = s.spektr_channel;
    // The setting is an index into the list of displayed channels, which can be shorter than when
    // the channel was chosen, so it is checked on each draw.
    if (entry < 0 || entry >= std::min(GraphChannels.graph_chan_n, MaxGraphChannels)) return 0;
    const int row = GraphChannels.graph_chan_device[entry];
    const int chan = GraphChannels.graph_chan_channel[entry];
    if (row < 0 || row >= MaxDevices || chan < 0 || chan >= 32) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.data_present) {
        EmptyGraph();
        return 0;
    }
    // The left border may have been set beyond the right one; the smaller of the two becomes the
    // start.
    const auto a = static_cast<std::uint64_t>(std::min(SpektrStart, SpektrEnd));
    const auto b = static_cast<std::uint64_t>(std::max(SpektrStart, SpektrEnd));
    std::uint64_t start = GetIndexFromTime10Index(a, row), end = GetIndexFromTime10Index(b, row);
    if (end == start) return 0;
    if (end - start > MaxSpektrFrames) {
        end = start + MaxSpektrFrames;
        // The shortened interval is stored back in native time, so the border controls show what
        // was really computed. Borders entered in reverse come out in order.
        SpektrEnd = static_cast<std::int64_t>(GetTime10FromIndexIndex(end, row));
        SpektrStart = static_cast<std::int64_t>(GetTime10FromIndexIndex(start, row));
        ShowBorders();
        MessagePopup(Msg(Spektr5String), Msg(Spektr1String));
    }
    if (start >= d.kadrs_inputed) return 0;
    end = std::min(end, static_cast<std::uint64_t>(d.kadrs_inputed));
    // At least 1, since start lies before both limits of end, and at most MaxSpektrFrames, which
    // fits an int.
    const int points = static_cast<int>(end - start);
    s.spektr_points = points;
    // The spectrum of a real signal is symmetric, so half the points carry it: 1000 samples give
    // 500 lines.
    const int lines = points / 2;

    std::vector<double> data, auto_spectrum;
    // The old buffer is given up before the new ones are requested, which lowers the peak memory
    // for long intervals.
    Conv_Spectrum.clear();
    Conv_Spectrum.shrink_to_fit();
    try {
        data.resize(static_cast<std::size_t>(points));
        auto_spectrum.resize(static_cast<std::size_t>(points));
        Conv_Spectrum.assign(static_cast<std::size_t>(points), 0.0);
    } catch (const std::bad_alloc&) {
        Conv_Spectrum.clear();
        MessagePopup(Msg(Spektr6String), Msg(U7013String));
        return 0;
    }
    int read = 0;
    const int rc = GetAdcDoubleDataFromFile(d.chan_kadr_offset[chan], points, static_cast<std::int64_t>(start),
                                            data.data(), &read, row);
    if (rc == 1 || rc == 2) {
        EmptyGraph();
        return 0;
    }
    double offset = 0.0, scale = 1.0, zero = 0.0;
    GetCalibr(0, d.chan_format[chan], chan, d.range[chan], &offset, &scale, &zero, row);
    // zero is added before scaling and offset after it: a raw 100 with zero -4, scale 0.5 and
    // offset 1 becomes 49.
    for (double& x : data) x = (x + zero) * scale + offset;

    WindowConst constants{1.0, 1.0};
    // The window is applied in place, so calc_one_turn further down also sees windowed samples.
    // constants carries the window's correction into the unit conversion.
    ScaledWindow(data.data(), points, s.spektr_window, &constants);
    // kadr_rate is in kHz, so fs is in Hz. The line spacing df comes out as fs / points: 100 kHz
    // over 1000 samples gives 100 Hz.
    const double fs = 1000.0 * d.kadr_rate;
    double df = 0.0;
    AutoPowerSpectrum(data.data(), points, 1.0 / fs, auto_spectrum.data(), &df);
    char unit[kUnitTextSize] = "";
    SpectrumUnitConversion(auto_spectrum.data(), lines, kSpectrumPower, s.spektr_scaling, s.spektr_unit, df,
                           constants, Conv_Spectrum.data(), unit);
    PlotSpectrum(lines, df, unit);
    // From here the exporter accepts the result. The channel is stored counted from 0 and printed
    // counted from 1.
    SpektrExportState = {true, static_cast<std::uint32_t>(lines), static_cast<std::uint32_t>(s.spektr_average),
                         static_cast<std::uint32_t>(chan), df};
    if (!s.spektr_harmonic_on) {
        PlaceCursors(lines, df);
        return 0;
    }

    double fundamental = s.spektr_fundamental;
    bool failed = false;
    // The signal crosses zero twice per period, so a period is 2 * average samples: at fs = 100000
    // Hz an average of 50 gives 1000 Hz. With no distance between crossings to measure, the
    // analysis counts as failed.
    if (s.spektr_autodetect) {
        double average = 0.0, second = 0.0;
        if (calc_one_turn(data.data(), points, &average, &second) == 0)
            failed = true;
        else
            fundamental = fs / (2.0 * average);
    }
    const int harmonics = std::clamp(s.spektr_harmonics_n, 1, SpektrMaxHarmonics);
    if (!failed)
        failed = HarmonicAnalyzer(auto_spectrum.data(), lines, points, harmonics, s.spektr_window, fs, fundamental,
                                  s.spektr_harm_amplitudes, s.spektr_harm_frequencies, &s.spektr_thd,
                                  &s.spektr_thd_noise) != 0;
    // The curve is already plotted and stays on screen, but the displays go to zero and the result
    // is withdrawn from export.
    if (failed) {
        ShowSideValue(0, 0.0);
        ShowSideValue(1, 0.0);
        ShowSideValue(2, 0.0);
        Conv_Spectrum.clear();
        SpektrExportState.ready = false;
        return 4;
    }
    ShowHarmonics(fundamental);
    PlaceCursors(lines, df);
    return 0;
}

int WriteSpektrExportFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out) return 1;
    const SpektrExportStateStr& e = SpektrExportState;
    char head[256];
    std::snprintf(head, sizeof head,
                  "Spektr Export Text File. Version %2u.%02u.%02u\nPoints Number = %u\nAverage = %u\n"
                  "Channel = %u\n\n       Freq, Hz            Y\n",
                  static_cast<unsigned>(VelmoraVersion >> 8), static_cast<unsigned>(VelmoraVersion & 0xFF),
                  static_cast<unsigned>(VelmoraBuild), e.lines, e.average, e.channel + 1);
    out << head;
    // The second bound keeps the loop inside the vector even if lines is larger than what it
    // holds.
    for (std::uint32_t k = 0; k < e.lines && k < Conv_Spectrum.size(); ++k)
        out << FixedC(k * e.df, 5, 13) << "  " << FixedC(Conv_Spectrum[k], 5, 13) << '\n';
    // Closing flushes the buffer, and a full disk may show only then, so the stream is tested
    // after it.
    out.close();
    return out ? 0 : 1;
}

// The writer comes in as a function that returns 0 on success, so side windows can share the file
// dialog and the messages.
void ExportSideWindowResult(bool ready, int (*write)(const std::string& path))
{
    if (!ready) {
        MessagePopup(Msg(Spektr7String), Msg(Spektr2String));
        return;
    }
    std::string path;
    if (FileSelectPopup("", "*.txt", "*.txt", Msg(Spektr8String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED)
        return;
    if (write(path) != 0) {
        MessagePopup(Msg(Spektr6String), Msg(Spektr3String));
        return;
    }
    MessagePopup(Msg(Spektr7String), Msg(Spektr4String));
}

int SpektrExport(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ExportSideWindowResult(SpektrExportState.ready, WriteSpektrExportFile);
    return 0;
}

// ---- Settings dialog ---------------------------------------------------------

namespace {

// The pointers lead straight to the live settings, so taking the fields changes them at once. The
// pointer type must match the control's data type, because GetCtrlVal writes through it.
const SideOptionField SpektrFields[] = {
    {SPEKTR_PNL_WINDOW, &SpektrSetting.spektr_window},
    {SPEKTR_PNL_UNIT, &SpektrSetting.spektr_unit},
    {SPEKTR_PNL_SCALE, &SpektrSetting.spektr_scaling},
    {SPEKTR_PNL_YAUTO, &SpektrSetting.spektr_y_autofit},
    {SPEKTR_PNL_YMAX, &SpektrSetting.spektr_y_max},
    {SPEKTR_PNL_YMIN, &SpektrSetting.spektr_y_min},
    {SPEKTR_PNL_XAUTO, &SpektrSetting.spektr_x_autofit},
    {SPEKTR_PNL_XMAX, &SpektrSetting.spektr_x_max},
    {SPEKTR_PNL_XMIN, &SpektrSetting.spektr_x_min},
    {SPEKTR_PNL_HARMON, &SpektrSetting.spektr_harmonic_on},
    {SPEKTR_PNL_AUTODETECT, &SpektrSetting.spektr_autodetect},
    {SPEKTR_PNL_FUNDAMENTAL, &SpektrSetting.spektr_fundamental},
    {SPEKTR_PNL_SHOWHARM, &SpektrSetting.spektr_show_harmonics},
    {SPEKTR_PNL_HARMN, &SpektrSetting.spektr_harmonics_n},
    {SPEKTR_PNL_BLOCKMODE, &SpektrBlockMode},
    {SPEKTR_PNL_XSTEP, &SpektrStepX},
};

// The initialisers follow the member order of SideOptionsDialog, so SetParm is show, SpektrGetParm
// is take and SpektrDimControls is dim.
SideOptionsDialog SpektrOptions{SPEKTR_PNL, LanguageSPEKTR_PNL, SpektrFields, SetParm, SpektrGetParm,
                                SpektrDimControls};

// The highest frequency of the selected channel's row, or of the
// single-board settings without a record, in kHz.
double TopFrequencyKhz()
{
    // Half the frame rate is the highest frequency a spectrum can show. The period is in
    // microseconds: 10 gives 100 kHz and a top of 50 kHz. A period of zero or less gives 0 instead
    // of a division by zero.
    double top_khz = AdcSetting.legacy_kadr_period > 0.0 ? 1000.0 / AdcSetting.legacy_kadr_period / 2.0 : 0.0;
    const int entry = SpektrSetting.spektr_channel;
    if (DataOn.load() && entry >= 0 && entry < std::min(GraphChannels.graph_chan_n, MaxGraphChannels)) {
        const int row = GraphChannels.graph_chan_device[entry];
        if (row >= 0 && row < MaxDevices) top_khz = DevicesTree[row].kadr_rate / 2.0;
    }
    return top_khz;
}

} // namespace

void SetParm()
{
    ShowSideOptionFields(SpektrOptions);
    // The X range cannot pass the highest frequency of the channel.
    const int p = SpektrOptions.panel;
    const double top_khz = TopFrequencyKhz();
    for (int c : {SPEKTR_PNL_XMAX, SPEKTR_PNL_XMIN}) {
        SetCtrlAttribute(p, c, ATTR_MIN_VALUE, 0.0);
        SetCtrlAttribute(p, c, ATTR_MAX_VALUE, top_khz);
    }
    // Written a second time because the general pass showed the setting unlimited. SpektrSetting
    // itself is not changed here; the limited value enters it at the next take.
    SetCtrlVal(p, SPEKTR_PNL_XMAX, std::clamp(SpektrSetting.spektr_x_max, 0.0, top_khz));
    SetCtrlVal(p, SPEKTR_PNL_XMIN, std::clamp(SpektrSetting.spektr_x_min, 0.0, top_khz));
    char text[64];
    std::snprintf(text, sizeof text, "< %.2f kHz", top_khz);
    SetCtrlVal(p, SPEKTR_PNL_XTOP, text);
    SetCtrlVal(p, SPEKTR_PNL_XBOTTOM, "> 0.00");
}

void SpektrGetParm()
{
    TakeSideOptionFields(SpektrOptions);
    // The count includes the fundamental, so it cannot fall below 1.
    SpektrSetting.spektr_harmonics_n = std::clamp(SpektrSetting.spektr_harmonics_n, 1, SpektrMaxHarmonics);
}

void SpektrDimControls()
{
    const SpektrSettingStr& s = SpektrSetting;
    DimSideOptions(SpektrOptions, {SPEKTR_PNL_YMAX, SPEKTR_PNL_YMIN}, s.spektr_y_autofit != 0);
    DimSideOptions(SpektrOptions, {SPEKTR_PNL_XMAX, SPEKTR_PNL_XMIN}, s.spektr_x_autofit != 0);
    DimSideOptions(SpektrOptions, {SPEKTR_PNL_AUTODETECT, SPEKTR_PNL_SHOWHARM, SPEKTR_PNL_HARMN},
                   s.spektr_harmonic_on == 0);
    // A typed frequency matters only when harmonics are calculated and autodetection is off.
    DimSideOptions(SpektrOptions, {SPEKTR_PNL_FUNDAMENTAL}, s.spektr_harmonic_on == 0 || s.spektr_autodetect != 0);
}

void SpektrOptionsPanel() { OpenSideOptions(SpektrOptions); }

void SPEKTR_BAR_F(int, int, void*, int) { SpektrOptionsPanel(); }

int SPEKTR_UPDATE_F(int, int, int event, void*, int, int) { return UpdateSideOptions(SpektrOptions, event); }

int SPEKTR_EXIT_F(int, int, int event, void*, int, int) { return CloseSideOptions(SpektrOptions, event); }

// ---- Side-window callbacks -----------------------------------------------------

int SpektrCallback(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT || event == EVENT_VAL_CHANGED) {
        double x = 0.0, y = 0.0;
        int active = 1;
        GetActiveGraphCursor(panel, control, &active);
        // A negative result means that no cursor could be read, and the displays then keep their
        // last values.
        if (GetGraphCursor(panel, control, active, &x, &y) >= 0) {
            ShowSideValue(4, x);
            ShowSideValue(5, y);
        }
    } else if (event == EVENT_RIGHT_CLICK) {
        SpektrOptionsPanel();
    }
    return 0;
}

int SpektrChannelCallback(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The number is not checked here; DrawSpektr tests it against the channel list before using
    // it.
    GetCtrlVal(panel, control, &SpektrSetting.spektr_channel);
    RedrawGraphs();
    return 0;
}

int SpektrGetTimeLeft_F(int panel, int control, int event, void*, int, int)
{
    // The left border is accepted even beyond the right one, since DrawSpektr sorts the pair.
    return event == EVENT_COMMIT ? TakeSideTimeBorder(panel, control, SpektrStart) : 0;
}

int SpektrGetTimeRight_F(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? TakeSideTimeBorder(panel, control, SpektrEnd) : 0;
}

void SpektrInstall()
{
    // Covers the settings dialog only: its texts, its menu entry and its two control callbacks.
    RegisterPanelLanguage(SPEKTR_PNL, LanguageSPEKTR_PNL);
    RegisterMenuCallback("SPEKTR_BAR_F", SPEKTR_BAR_F);
    RegisterCtrlCallback("SPEKTR_UPDATE_F", SPEKTR_UPDATE_F);
    RegisterCtrlCallback("SPEKTR_EXIT_F", SPEKTR_EXIT_F);
}
