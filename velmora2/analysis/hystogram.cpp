// The histogram side window.
#include "analysis/hystogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "analysis/segments.h"
#include "analysis/side_window.h"
#include "analysis/spektr.h" // the export and message texts shared with the spectrum
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "platform/analysis/analysis.h"
#include "platform/ui/userint.h"
#include "platform/utility/c_number.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

// Draws the distribution of one or two graph channels between GistStart and GistEnd in the side
// graph, shows mean and deviation, and writes the last result as text. DrawGist settles the bin
// settings, draws the first channel, hands that channel's range and bin count to the second, then
// settles the settings again because the new data may have moved the range. Each drawn channel
// leaves its numbers in GistExportState, which the count axis and the export read later. Control
// callbacks store into GistSetting and redraw, while the settings dialog reaches the same fields
// through the GistFields table.
const char* const Gist1String[2] = {"Недостаточно памяти, уменьшите длительность выборки. Требуется %.2f ГБайт",
                                    "Not enough memory, decrease sample duration. %.2f GBytes required"};


// In the rows that name a choice, the second number is the value stored in the setting: plot type
// 1 is columns and 0 is a line, colour mode 1 is the channel colour and 0 the chosen one. CurveOf
// and DrawAndTestHystValues test these values, so they must change together.
const LanguageItemStr LanguageGIST_P[LanguagePanelTableSize] = {
    {0, 573, 2, "Настройки окна гистограммы", "Histogram window settings"},
    {GIST_P_XAUTO, 641, 0, "Автомасштаб", "Autofit"},
    {GIST_P_XMAX, 641, 0, "Максимум", "Maximum"},
    {GIST_P_XMIN, 641, 0, "Минимум", "Minimum"},
    {GIST_P_YAUTO, 641, 0, "Автомасштаб", "Autofit"},
    {GIST_P_YMAX, 641, 0, "Максимум", "Maximum"},
    {GIST_P_YMIN, 641, 0, "Минимум", "Minimum"},
    {GIST_P_PLOTTYPE, 641, 0, "Тип графика", "Plot type"},
    {GIST_P_PLOTTYPE, 1, 4, "Столбцы", "Columns"},
    {GIST_P_PLOTTYPE, 0, 4, "Линия", "Line"},
    {GIST_P_COLORMODE, 641, 0, "Цвет гистограммы", "Histogram color"},
    {GIST_P_COLORMODE, 1, 4, "Цвет канала", "Use channel color"},
    {GIST_P_COLORMODE, 0, 4, "Задать", "Define"},
    {GIST_P_COLOR, 641, 0, "Цвет", "Color"},
    {GIST_P_BLOCKMODE, 641, 0, "Использовать границы блока", "Use Block borders"},
    {GIST_P_SHOWVALUES, 641, 0, "Выводить значения на график", "Plot graph values"},
    {GIST_P_BINSMODE, 641, 0, "Задание ширины интервала", "Bin width setting"},
    {GIST_P_BINSMODE, 1, 4, "Число интервалов", "Bin number"},
    {GIST_P_BINSMODE, 0, 4, "Задать ширину интервала явно", "Define bin width explicitly"},
    {GIST_P_PRECISION, 641, 0, "Точность", "Precision"},
    {GIST_P_EXIT, 641, 0, "ВЫХОД", "EXIT"},
    {-1, 0, 0, nullptr, nullptr},
};

GistExportStateStr GistExportState;

namespace {

// The count is capped at MaxGraphChannels, so an accepted entry can index the graph_chan arrays
// even if graph_chan_n is larger.
bool Listed(int entry) { return entry >= 0 && entry < std::min(GraphChannels.graph_chan_n, MaxGraphChannels); }

// The tests run from the outside in: the entry must be listed before its device and channel are
// read, and both must be in range before DevicesTree is indexed.
bool ChannelEnabled(int entry)
{
    if (!Listed(entry)) return false;
    const int row = GraphChannels.graph_chan_device[entry], chan = GraphChannels.graph_chan_channel[entry];
    return row >= 0 && row < MaxDevices && chan >= 0 && chan < 32 && DevicesTree[row].chan_on[chan] != 0;
}

// The upper limit matches the size of the count, centre and export arrays, so a bin count must
// pass through here before it indexes them. A request for 0 gives 2, and 5000 gives 1000. The wide
// argument lets callers pass values beyond int.
int ClampBins(long long bins) { return static_cast<int>(std::clamp<long long>(bins, 2, GistMaxBins)); }

// The range the bins divide: the data's with autofit (when one was drawn),
// otherwise the dialog's; false when there is none yet.
bool BinsRange(double& range)
{
    const GistSettingStr& g = GistSetting;
    if (g.gist_x_autofit) {
        // Before the first drawing there is no data range, so callers keep the width or count they
        // already have.
        if (!g.gist_data_valid) return false;
        range = std::fabs(g.gist_data_max - g.gist_data_min);
    } else {
        // The absolute value lets the maximum and minimum be entered in either order.
        range = std::fabs(g.gist_x_max - g.gist_x_min);
    }
    return true;
}

// The quotient is cut to whole bins: range 10 with width 3 gives 3. A zero width gives an infinite
// or undefined quotient, which becomes GistMaxBins, and the 1e9 test keeps the conversion to
// integer within range.
int BinsFor(double range, double width)
{
    const double bins = range / width;
    return ClampBins(std::isfinite(bins) && bins < 1e9 ? static_cast<long long>(bins) : GistMaxBins);
}

// Whether the system can still give `bytes`. With memory overcommitted an
// allocation beyond it would succeed and filling it would end the program
// without a word, so such a request counts as one that cannot be met.
bool MemoryCanHold(std::uint64_t bytes)
{
    // Where the platform offers no such call, or the call has no answer, the request is allowed
    // and only a failed allocation can stop it.
    const std::optional<std::uint64_t> available =
        AnalysisDisplayCalls.available_memory ? AnalysisDisplayCalls.available_memory() : std::nullopt;
    return !available || bytes <= *available;
}

struct Curve {
    int colour;
    int style;
};

// The first channel is drawn as bars in its own channel colour. The plot type and colour settings
// act on the second channel only, which keeps the two apart on one graph.
Curve CurveOf(int which, const DeviceTreeStr& d, int chan)
{
    const GistSettingStr& g = GistSetting;
    if (which == 0) return {d.chan_color[chan], VAL_VERTICAL_BAR};
    return {g.gist_color_mode == 0 ? g.gist_color : d.chan_color[chan],
            g.gist_plot_type == 0 ? VAL_FAT_STEP : VAL_VERTICAL_BAR};
}

// Filled while the first channel is drawn and reused for the second, so both histograms have the
// same bin edges and can be compared bin by bin.
struct Bins {
    double base = 0.0, top = 0.0;
    int n = 2;
};

// Draws one channel; false ends the whole drawing.
bool DrawOneChannel(int which, int entry, Bins& bins)
{
    GistSettingStr& g = GistSetting;
    const int row = GraphChannels.graph_chan_device[entry];
    const int chan = GraphChannels.graph_chan_channel[entry];
    if (row < 0 || row >= MaxDevices || chan < 0 || chan >= 32) return false;
    const DeviceTreeStr& d = DevicesTree[row];
    // The borders can lie in either order, so they are sorted before being turned into sample
    // indices.
    const auto a = static_cast<std::uint64_t>(std::min(GistStart, GistEnd));
    const auto b = static_cast<std::uint64_t>(std::max(GistStart, GistEnd));
    const std::uint64_t start = GetIndexFromTime10Index(a, row);
    if (start >= d.kadrs_inputed) return false;
    // The interval includes start and excludes end, and stops at the samples recorded so far. With
    // start 100, end 250 and 200 recorded, samples 100 to 199 are used. An empty interval returns
    // here, so the minimum and maximum below have at least one value.
    const std::uint64_t end = std::min<std::uint64_t>(GetIndexFromTime10Index(b, row), d.kadrs_inputed);
    if (end <= start) return false;
    const std::uint64_t n64 = end - start;
    std::vector<double> values;
    std::vector<int> counts;
    std::vector<double> centres;
    try {
        // The reading and analysis calls take an int count. A longer interval is treated as lack
        // of memory, so the user gets the same advice to shorten it.
        if (n64 > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) throw std::bad_alloc();
        // The need is 8 bytes a sample plus the two bin arrays. With a 4-byte int, 1,000,000
        // samples ask for 8,000,000 + 12,000 bytes.
        if (!MemoryCanHold(n64 * sizeof(double) + GistMaxBins * (sizeof(int) + sizeof(double)))) throw std::bad_alloc();
        values.resize(n64);
        counts.resize(GistMaxBins);
        centres.resize(GistMaxBins);
    } catch (const std::bad_alloc&) {
        HystMemoryInfo(n64);
        return false;
    }
    const int n = static_cast<int>(n64);
    int read = 0;
    const int rc = GetAdcDoubleDataFromFile(d.chan_kadr_offset[chan], n, static_cast<std::int64_t>(start),
                                            values.data(), &read, row);
    // DrawGist asked only for a delayed delete, so the graph is redrawn at once here; no new plot
    // will follow to do it.
    if (rc == 1 || rc == 2) {
        DeleteGraphPlot(GraphPanel, SideGraph(), -1, VAL_IMMEDIATE_DRAW);
        return false;
    }
    // The starting values leave samples unchanged. The zero is added before scaling and the offset
    // after it: a raw 100 with zero -2, scale 0.5 and offset 1 becomes 49 + 1 = 50. Bins, mean and
    // labels are all in these calibrated units.
    double offset = 0.0, scale = 1.0, zero = 0.0;
    GetCalibr(0, d.chan_format[chan], chan, d.range[chan], &offset, &scale, &zero, row);
    for (double& x : values) x = (x + zero) * scale + offset;

    // Only the first channel sets the data range and the bins. The stored range is also what
    // BinsRange uses when the settings are next checked with autofit.
    if (which == 0) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        g.gist_data_min = *lo;
        g.gist_data_max = *hi;
        g.gist_data_valid = 1;
        bins.base = g.gist_x_autofit ? g.gist_data_min : g.gist_x_min;
        bins.top = g.gist_x_autofit ? g.gist_data_max : g.gist_x_max;
        if (g.gist_bins_mode) {
            bins.n = ClampBins(g.gist_bins);
        } else {
            bins.n = BinsFor(std::fabs(bins.top - bins.base), g.gist_width);
            // The width is adjusted so that whole bins fill the range exactly: range 10 and width
            // 3 give 3 bins of 3.333.
            g.gist_width = std::fabs(bins.top - bins.base) / bins.n;
        }
    }
    // Mean and deviation come from all samples of the interval, whatever range the bins cover.
    double mean = 0.0, deviation = 0.0;
    StdDev(values.data(), n, &mean, &deviation);
    Histogram(values.data(), n, bins.base, bins.top, counts.data(), centres.data(), bins.n);

    // The results are kept even when there is no side graph to plot on. The time unit is stored
    // too, so the export uses the one in force at the drawing.
    GistExportStateStr& e = GistExportState;
    e.ready = true;
    e.bins = static_cast<std::uint32_t>(bins.n);
    // The first channel sets this to 1 and the second raises it to 2. If the second fails earlier,
    // the value stays 1 and the export holds the first channel alone.
    e.channels = static_cast<std::uint32_t>(which + 1);
    e.base = bins.base;
    e.top = bins.top;
    e.x_units = WindowSetting.x_units;
    e.channel[which] = static_cast<std::uint32_t>(chan);
    e.points[which] = static_cast<std::uint32_t>(n);
    e.mean[which] = mean;
    e.deviation[which] = deviation;
    for (int i = 0; i < bins.n; ++i) {
        e.counts[which][i] = counts[static_cast<std::size_t>(i)];
        e.centres[which][i] = centres[static_cast<std::size_t>(i)];
    }

    const Curve curve = CurveOf(which, d, chan);
    if (SideGraph() > 0) {
        SetAxisRange(GraphPanel, SideGraph(), VAL_AUTOSCALE, 0.0, 0.0, g.gist_y_autofit ? VAL_AUTOSCALE : VAL_MANUAL,
                     g.gist_y_min, g.gist_y_max);
        // PlotXY gets both arrays as doubles, so the integer counts are converted. Only the first
        // bins.n entries belong to this histogram; the arrays are sized for the maximum.
        std::vector<double> y(counts.begin(), counts.begin() + bins.n);
        PlotXY(GraphPanel, SideGraph(), centres.data(), y.data(), bins.n, VAL_DOUBLE, VAL_DOUBLE, curve.style, 0, 0, 1,
               curve.colour);
        if (g.gist_show_values)
            for (int i = 0; i < bins.n; ++i) {
                // Empty bins get no label, which keeps the base line readable.
                if (counts[static_cast<std::size_t>(i)] <= 0) continue;
                char text[64];
                // The precision comes from a setting, so it is limited to 0 to 15 digits before it
                // goes into the format.
                std::snprintf(text, sizeof text, "%.*f", std::clamp(HystPrecision, 0, 15), centres[i]);
                // The label is anchored a quarter of a count above the bar: a bar of 40 has its
                // label at 40.25.
                PlotText(GraphPanel, SideGraph(), centres[i], counts[static_cast<std::size_t>(i)] + 0.25, text,
                         "NIAppMetaFont", curve.colour, VAL_TRANSPARENT);
            }
    }
    const int mean_entry = which == 0 ? 5 : 6;
    ShowSideValue(mean_entry, mean);
    ShowSideValue(which == 0 ? 11 : 12, deviation);
    if (SpektrCtrlHandle[mean_entry] > 0) {
        // White stands in for the background if the attribute cannot be read.
        int field = 0xFFFFFF;
        GetCtrlAttribute(GraphPanel, SpektrCtrlHandle[mean_entry], ATTR_TEXT_BGCOLOR, &field);
        // The mean is written in a colour derived from the curve's own, so the number can be
        // matched to its plot while the field colour is taken into account.
        const int shown = ReadableOn(curve.colour, field);
        SetCtrlAttribute(GraphPanel, SpektrCtrlHandle[mean_entry], ATTR_TEXT_COLOR, shown);
        SetCtrlAttribute(GraphPanel, SpektrCtrlHandle[mean_entry], ATTR_LABEL_COLOR, shown);
    }
    return true;
}

// A fitted count axis from its smallest count makes the lowest bars look
// empty: counts are read from 0 up to the tallest bar of either channel.
void StartCountsAtZero()
{
    // The sample and bin arrays of the drawing are gone by now, so the heights come from the
    // export state. Its channel count says whether the second channel takes part.
    const GistExportStateStr& e = GistExportState;
    if (SideGraph() <= 0 || !e.ready) return;
    double top = 0.0;
    for (unsigned c = 0; c < std::min(e.channels, 2u); ++c)
        for (unsigned i = 0; i < std::min<unsigned>(e.bins, GistMaxBins); ++i) top = std::max(top, e.counts[c][i]);
    // The x axis is left as it is. With no count above 0, a top of 1 keeps the axis from having
    // zero height.
    SetAxisRange(GraphPanel, SideGraph(), VAL_NO_CHANGE, 0.0, 0.0, VAL_MANUAL, 0.0, top > 0.0 ? top : 1.0);
}

} // namespace

void HystMemoryInfo(std::uint64_t points)
{
    char text[256];
    // The estimate counts 10 bytes a point in units of 1024 cubed, so 1073741824 points are shown
    // as 10.00. Both language texts must keep exactly one floating-point mark.
    std::snprintf(text, sizeof text, Msg(Gist1String), 10.0 * points / 1073741824.0);
    MessagePopup(Msg(Spektr6String), text);
}

// Brings bin count and bin width into agreement and shows them; it plots nothing. The bin mode
// decides which of the two is the input and which is derived from the range.
void DrawAndTestHystValues()
{
    GistSettingStr& g = GistSetting;
    // The second channel's selector and mean are dimmed unless two channels are chosen and the
    // first can be drawn, because DrawGist draws nothing without the first.
    const bool two = g.gist_two_channels && ChannelEnabled(g.gist_channel1);
    if (SpektrChannelHandle1 > 0) SetCtrlAttribute(GraphPanel, SpektrChannelHandle1, ATTR_DIMMED, !two);
    if (SpektrCtrlHandle[6] > 0) SetCtrlAttribute(GraphPanel, SpektrCtrlHandle[6], ATTR_DIMMED, !two);
    double range = 0.0;
    if (g.gist_bins_mode) {
        g.gist_bins = ClampBins(g.gist_bins);
        if (BinsRange(range)) g.gist_width = range / g.gist_bins;
    } else {
        // Written as a negated comparison so that NaN is caught along with zero and negative
        // widths. A width of 0 does arise when all samples are equal and the range is 0.
        if (!(g.gist_width > 0.0)) g.gist_width = 1.0;
        if (g.gist_width < 1e-6) g.gist_width = 1e-6;
        if (BinsRange(range)) g.gist_bins = BinsFor(range, g.gist_width);
        // Needed for the case without a range, where the stored count was not recalculated.
        g.gist_bins = ClampBins(g.gist_bins);
    }
    ShowSideValue(2, g.gist_bins);
    ShowSideValue(4, g.gist_width);
    // With autofit the two x limits are only shown; otherwise they can be edited.
    for (int entry : {7, 8})
        if (SpektrCtrlHandle[entry] > 0)
            SetCtrlAttribute(GraphPanel, SpektrCtrlHandle[entry], ATTR_CTRL_MODE,
                             g.gist_x_autofit ? VAL_INDICATOR : VAL_HOT);
    if (SideGraph() > 0) {
        int mode = 0;
        double lo = 0.0, hi = 0.0;
        // The fields show the limits of the axis as drawn, so with autofit they follow the plot
        // and not the stored settings.
        GetAxisScalingMode(GraphPanel, SideGraph(), VAL_XAXIS, &mode, &lo, &hi);
        ShowSideValue(7, lo);
        ShowSideValue(8, hi);
    }
}

int DrawGist()
{
    GistSettingStr& g = GistSetting;
    // The borders are shown before the data check, so they appear even when nothing can be drawn.
    ShowSideValue(1, NativeToDiv(static_cast<std::uint64_t>(GistEnd)));
    ShowSideValue(0, NativeToDiv(static_cast<std::uint64_t>(GistStart)));
    if (!DataOn.load()) return 0;
    // Choosing the same channel twice counts as one channel.
    const bool second = g.gist_two_channels && g.gist_channel2 != g.gist_channel1 && Listed(g.gist_channel2);
    // The delayed delete leaves the old picture until the new plot is drawn, which avoids a blank
    // graph in between.
    if (SideGraph() > 0) DeleteGraphPlot(GraphPanel, SideGraph(), -1, VAL_DELAYED_DRAW);
    if (!ChannelEnabled(g.gist_channel1)) {
        if (SideGraph() > 0) DeleteGraphPlot(GraphPanel, SideGraph(), -1, VAL_IMMEDIATE_DRAW);
        return 0;
    }
    DrawAndTestHystValues();
    Bins bins;
    const bool drawn = DrawOneChannel(0, g.gist_channel1, bins);
    if (drawn && second) DrawOneChannel(1, g.gist_channel2, bins);
    // Without a second channel its mean is set to 0, so an earlier value does not linger.
    if (!second) ShowSideValue(6, 0.0);
    // This must follow both channels, as the axis has to reach the tallest bar of either.
    if (drawn && g.gist_y_autofit) StartCountsAtZero();
    // The first call worked with the previous data range. This one uses the range just measured,
    // so the shown width, count and axis limits match the new plot.
    DrawAndTestHystValues();
    return 0;
}

int WriteGistExportFile(const std::string& path)
{
    // Binary mode keeps each line end as a single '\n' on Windows too.
    std::ofstream out(path, std::ios::binary);
    if (!out) return 1;
    const GistExportStateStr& e = GistExportState;
    // The unit indexes a name table, so it is limited to the table's valid entries.
    const char* unit = TimeScaleName[std::clamp(e.x_units, 0, 6)];
    const unsigned last = e.channels >= 2 ? 1 : 0;
    char line[256];
    // The low byte of the version is the minor number and the rest the major: 0x0203 prints as "
    // 2.03".
    std::snprintf(line, sizeof line, "Hystogram Export Text File. Version %2u.%02u\nChannels Number = %u\n",
                  static_cast<unsigned>(VelmoraVersion >> 8), static_cast<unsigned>(VelmoraVersion & 0xFF),
                  e.channels);
    out << line;
    out << "Start Time = " << FixedC(NativeToDivMan(static_cast<std::uint64_t>(GistStart), e.x_units), 5) << ' '
        << unit << '\n';
    out << "End Time = " << FixedC(NativeToDivMan(static_cast<std::uint64_t>(GistEnd), e.x_units), 5) << ' '
        << unit << '\n';
    out << "Points Number = " << e.points[last] << '\n';
    out << "Min = " << FixedC(e.base, 5) << '\n';
    out << "Max = " << FixedC(e.top, 5) << '\n';
    out << "Hystogram Intervals = " << e.bins << '\n';
    for (unsigned c = 0; c < e.channels && c < 2; ++c) {
        // Channels are stored from 0 and printed from 1.
        out << "\nChannel = " << e.channel[c] + 1 << '\n';
        out << "Mean = " << FixedC(e.mean[c], 5) << '\n';
        out << "Dx =   " << FixedC(e.deviation[c], 5) << '\n';
        out << "\n        X              Y\n";
        for (unsigned i = 0; i < e.bins && i < GistMaxBins; ++i)
            out << FixedC(e.centres[c][i], 5, 13) << "  " << FixedC(e.counts[c][i], 1, 13) << '\n';
    }
    // Closing first writes out what is buffered, so a full disk also leads to the result 1.
    out.close();
    return out ? 0 : 1;
}

int GistVarExport(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ExportSideWindowResult(GistExportState.ready, WriteGistExportFile);
    return 0;
}

bool GistRedrawsOnBorder()
{
    return GistSetting.gist_block_mode && SpecWindow && WindowSetting.spec_window_kind == SpecKindGist;
}

namespace {
int UpdateBorder(std::int64_t time, std::int64_t& border, int entry)
{
    // Without block mode the histogram keeps its own borders, and a moved block has no effect.
    if (!GistSetting.gist_block_mode) return 0;
    // The border is stored even while the histogram is hidden, so the next drawing uses the
    // current block.
    border = time;
    if (GistRedrawsOnBorder()) {
        ShowSideValue(entry, NativeToDiv(static_cast<std::uint64_t>(time)));
        RedrawGraphs();
    }
    return 0;
}
} // namespace

int GistUpdateStart(std::int64_t time) { return UpdateBorder(time, GistStart, 0); }
int GistUpdateEnd(std::int64_t time) { return UpdateBorder(time, GistEnd, 1); }

// ---- Settings dialog ---------------------------------------------------------

namespace {

// Ties each dialog control to the variable behind it. A new setting needs a row here and its texts
// in LanguageGIST_P. The precision is the one value kept outside GistSetting.
const SideOptionField GistFields[] = {
    {GIST_P_XAUTO, &GistSetting.gist_x_autofit},
    {GIST_P_XMAX, &GistSetting.gist_x_max},
    {GIST_P_XMIN, &GistSetting.gist_x_min},
    {GIST_P_YAUTO, &GistSetting.gist_y_autofit},
    {GIST_P_YMAX, &GistSetting.gist_y_max},
    {GIST_P_YMIN, &GistSetting.gist_y_min},
    {GIST_P_PLOTTYPE, &GistSetting.gist_plot_type},
    {GIST_P_COLORMODE, &GistSetting.gist_color_mode},
    {GIST_P_COLOR, &GistSetting.gist_color},
    {GIST_P_BLOCKMODE, &GistSetting.gist_block_mode},
    {GIST_P_SHOWVALUES, &GistSetting.gist_show_values},
    {GIST_P_BINSMODE, &GistSetting.gist_bins_mode},
    {GIST_P_PRECISION, &HystPrecision},
};

// Bundles the panel, its texts, its fields and the functions below, so that the shared side-dialog
// code can run this dialog.
SideOptionsDialog GistOptions{GIST_P, LanguageGIST_P, GistFields, GistSetParm, GistGetParm, GistDimControls};

} // namespace

void GistSetParm()
{
    ShowSideOptionFields(GistOptions);
    // The precision matters only for the value labels, so it is dimmed while they are off.
    DimSideOptions(GistOptions, {GIST_P_PRECISION}, GistSetting.gist_show_values == 0);
}

void GistGetParm() { TakeSideOptionFields(GistOptions); }

void GistDimControls()
{
    const GistSettingStr& g = GistSetting;
    // Limits have no use on a fitted axis, and the colour has none while the channel colour is in
    // use, so these controls are dimmed.
    DimSideOptions(GistOptions, {GIST_P_YMAX, GIST_P_YMIN}, g.gist_y_autofit != 0);
    DimSideOptions(GistOptions, {GIST_P_XMAX, GIST_P_XMIN}, g.gist_x_autofit != 0);
    DimSideOptions(GistOptions, {GIST_P_COLOR}, g.gist_color_mode != 0);
}

void GistOptionsPanel() { OpenSideOptions(GistOptions); }

void GIST_BAR_F(int, int, void*, int) { GistOptionsPanel(); }

void MENU_VIEW_GIST_F(int, int, void*, int)
{
    // Both settings are stored before the menu check and the graphs are updated, so those calls
    // see the new choice.
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindGist;
    UpDateBarWindowCheck();
    CreateGraphs(1);
}

int GIST_UPDATE_F(int, int, int event, void*, int, int) { return UpdateSideOptions(GistOptions, event); }

int GIST_EXIT_F(int, int, int event, void*, int, int) { return CloseSideOptions(GistOptions, event); }

// ---- Side-window callbacks -----------------------------------------------------

int GistCallback(int, int, int event, void*, int, int)
{
    if (event == EVENT_RIGHT_CLICK) GistOptionsPanel();
    return 0;
}

namespace {
// The settings are brought into agreement and shown first, then the graphs are redrawn from the
// corrected values.
int AfterEdit()
{
    DrawAndTestHystValues();
    RedrawGraphs();
    return 0;
}
int ReadInt(int panel, int control, std::int32_t& into)
{
    GetCtrlVal(panel, control, &into);
    return AfterEdit();
}
int ReadDouble(int panel, int control, double& into)
{
    GetCtrlVal(panel, control, &into);
    return AfterEdit();
}
} // namespace

int GistChannelCallback1(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? ReadInt(panel, control, GistSetting.gist_channel1) : 0;
}

int GistChannelCallback2(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? ReadInt(panel, control, GistSetting.gist_channel2) : 0;
}

int GistVarN_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The control delivers a double. It is limited to a billion either way before the conversion,
    // which would be undefined for huge values: 2.7 becomes 2, and 1e12 ends up as 1000.
    double n = 0.0;
    GetCtrlVal(panel, control, &n);
    GistSetting.gist_bins = ClampBins(static_cast<long long>(std::clamp(n, -1e9, 1e9)));
    return AfterEdit();
}

int GistVarWidth_F(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? ReadDouble(panel, control, GistSetting.gist_width) : 0;
}

int GistVarGetX(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Both limits are read whichever field was edited, so the other one takes the value currently
    // shown.
    if (SpektrCtrlHandle[7] > 0) GetCtrlVal(panel, SpektrCtrlHandle[7], &GistSetting.gist_x_min);
    if (SpektrCtrlHandle[8] > 0) GetCtrlVal(panel, SpektrCtrlHandle[8], &GistSetting.gist_x_max);
    return AfterEdit();
}

int GistTwoChannelCallback(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? ReadInt(panel, control, GistSetting.gist_two_channels) : 0;
}

int GistGetTimeLeft_F(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? TakeSideTimeBorder(panel, control, GistStart) : 0;
}

int GistGetTimeRight_F(int panel, int control, int event, void*, int, int)
{
    return event == EVENT_COMMIT ? TakeSideTimeBorder(panel, control, GistEnd) : 0;
}

void GistInstallMenuCallbacks(int menu_bar)
{
    constexpr int ItemHistogram = MAINBAR_VIEW_HISTOGRAM;
    InstallMenuCallback(menu_bar, ItemHistogram, MENU_VIEW_GIST_F, nullptr);
}

// With n equal to 0 each of the three settings becomes 0, so a drawing still has to check that the
// entry is listed.
void ClampSideWindowChannels(int n)
{
    for (std::int32_t* channel :
         {&SpektrSetting.spektr_channel, &GistSetting.gist_channel1, &GistSetting.gist_channel2})
        if (*channel < 0 || *channel >= n) *channel = 0;
}

void GistInstall()
{
    RegisterPanelLanguage(GIST_P, LanguageGIST_P);
    RegisterMenuCallback("GIST_BAR_F", GIST_BAR_F);
    RegisterMenuCallback("MENU_VIEW_GIST_F", MENU_VIEW_GIST_F);
    RegisterCtrlCallback("GIST_UPDATE_F", GIST_UPDATE_F);
    RegisterCtrlCallback("GIST_EXIT_F", GIST_EXIT_F);
}
