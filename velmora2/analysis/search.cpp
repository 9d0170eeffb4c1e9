// Event search in one channel of the loaded record.
#include "analysis/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/userint.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

const char* const Search1String[2] = {"Нет данных от АЦП", "No data received from ADC"};
const char* const Search2String[2] = {"Нет данных по указанному каналу.", "No data received from the specified channel."};
const char* const Search3String[2] = {"Активизируйте курсор!", "Activate cursor!"};
const char* const Search4String[2] = {"Memory problem, aborted", "Memory problem, aborted"};
const char* const Search5String[2] = {"Поиск прерван", "Search interrupted"};
const char* const Search6String[2] = {"Событие не найдено", "Event not found"};
const char* const Search7String[2] = {"Поиск успешно завершен. Событие найдено в %.4f %s",
                                      "Search completed successfully. Event found at %.4f %s"};
const char* const Search8String[2] = {"Поиск завершен. Событие не найдено.", "Search completed. No event found."};
const char* const Search9String[2] = {"Цикл %4u из %u, максимум %.3f", "Cycle %4u of %u, maximum %.3f"};
const char* const Search10String[2] = {"Текущее положение: %.4f %s", "Current time position: %.4f %s"};
const char* const Search11String[2] = {"INFO", "INFO"};
const char* const Search12String[2] = {"ERROR", "ERROR"};

const LanguageItemStr LanguageSEARCH_PNL[LanguagePanelTableSize] = {
    {0, 573, 2, "Поиск события в канале", "Event search in a channel"},
    {SEARCH_PNL_CHANNEL, 641, 0, "Канал АЦП", "ADC channel"},
    {SEARCH_PNL_KIND, 641, 0, "Искать", "Search item"},
    {SEARCH_PNL_KIND, 0, 1, "Выше порога", "Above threshold"},
    {SEARCH_PNL_KIND, 1, 1, "Ниже порога", "Below threshold"},
    {SEARCH_PNL_KIND, 2, 1, "Разница между соседними точками больше порога",
     "Difference between two adjacent poits is greater than threshold"},
    {SEARCH_PNL_THRESHOLD, 641, 0, "Порог", "Threshold"},
    {SEARCH_PNL_FROMSTART, 641, 0, "Начало:", "Start:"},
    {SEARCH_PNL_FROMSTART, 1, 4, "с начала", "from the beginning"},
    {SEARCH_PNL_FROMSTART, 0, 4, "с текущего положения курсора", "from the current cursor position"},
    {SEARCH_PNL_START, 641, 0, "НАЧАТЬ ПОИСК", "BEGIN SEARCH"},
    {SEARCH_PNL_STOP, 641, 0, "СТОП", "STOP"},
    {SEARCH_PNL_EXIT, 641, 0, "ВЫХОД", "EXIT"},
    {-1, 0, 0, nullptr, nullptr},
};

std::atomic<bool> SearchStopRequest{false};
std::int32_t SearchPanel = 0;

namespace {

constexpr int SearchPanelNumber = SEARCH_PNL;
constexpr int CtrlStart = SEARCH_PNL_START;
constexpr int CtrlStop = SEARCH_PNL_STOP;
constexpr int CtrlExit = SEARCH_PNL_EXIT;
constexpr int CtrlChannel = SEARCH_PNL_CHANNEL;
constexpr int CtrlKind = SEARCH_PNL_KIND;
constexpr int CtrlFromStart = SEARCH_PNL_FROMSTART;
constexpr int CtrlThreshold = SEARCH_PNL_THRESHOLD;
constexpr int CtrlStatus = SEARCH_PNL_STATUS;

void Status(int quiet, const char* text)
{
    if (!quiet && SearchPanel > 0) SetCtrlVal(SearchPanel, CtrlStatus, text);
}

const char* UnitName()
{
    return TimeScaleName[std::clamp(WindowSetting.x_units, 0, 6)];
}

// The running test of one criterion over the values of the search.
struct Criterion {
    int kind;
    double threshold;
    bool first = true;
    double previous = 0.0;
    double extreme = 0.0;

    bool Found(double v)
    {
        if (kind == 2) {
            if (first) {
                first = false;
                previous = v;
                return false;
            }
            const double d = std::fabs(v - previous);
            previous = v;
            if (d > extreme) extreme = d;
            return d >= threshold; // false for NaN
        }
        if (first) {
            extreme = v;
            first = false;
        } else if (kind == 0 ? v > extreme : v < extreme) {
            extreme = v;
        }
        return kind == 0 ? v >= threshold : v <= threshold;
    }
};

struct Calibration {
    double zero, scale, offset;
    double operator()(double x) const { return (x + zero) * scale + offset; }
};

// The extreme of `start` and the calibrated x[0..n) by `better`, over four
// independent running values: one chain of comparisons would make every
// value wait for the one before it.
template <typename Better>
double Extreme(const Calibration& cal, const double* x, std::size_t n, double start, Better better)
{
    double e[4] = {start, start, start, start};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const double v = cal(x[i + static_cast<std::size_t>(k)]);
            e[k] = better(v, e[k]) ? v : e[k];
        }
    for (; i < n; ++i) {
        const double v = cal(x[i]);
        e[0] = better(v, e[0]) ? v : e[0];
    }
    for (int k = 1; k < 4; ++k) e[0] = better(e[k], e[0]) ? e[k] : e[0];
    return e[0];
}

// Whether the extreme of a piece meets the criterion's threshold; when not,
// the running extreme takes it in. The piece's own extreme decides: a
// running extreme that is not a number (a first value that was none) must
// not hide an event.
bool ExtremeMeets(Criterion& c, double piece_extreme)
{
    const bool hit = c.kind == 0 ? piece_extreme >= c.threshold : piece_extreme <= c.threshold;
    if (!hit && (c.kind == 0 ? piece_extreme > c.extreme : piece_extreme < c.extreme)) c.extreme = piece_extreme;
    return hit;
}

// Whether a value of x[0..n) meets the criterion; when none does, the
// running state moves past them. Plain loops without early exits, so the
// compiler can run them on several values at once; NaN never meets a
// criterion and never becomes the extreme, as in Criterion::Found.
bool AnyMayMeet(Criterion& c, const Calibration& cal, const double* x, std::size_t n)
{
    // The piece holds an event exactly when its extreme meets the threshold.
    constexpr double Inf = std::numeric_limits<double>::infinity();
    if (c.kind == 0) return ExtremeMeets(c, Extreme(cal, x, n, -Inf, [](double v, double e) { return v > e; }));
    if (c.kind == 1) return ExtremeMeets(c, Extreme(cal, x, n, Inf, [](double v, double e) { return v < e; }));
    double extreme = c.extreme;
    double previous = c.previous;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = cal(x[i]);
        const double d = std::fabs(v - previous);
        previous = v;
        extreme = d > extreme ? d : extreme;
    }
    if (extreme >= c.threshold) return true;
    c.extreme = extreme;
    if (n > 0) c.previous = previous;
    return false;
}

// Index in x[0..n) of the first value that meets the criterion, or n. The
// values are judged in pieces; only a piece that holds an event is gone
// through value by value.
std::size_t FirstFound(Criterion& c, const Calibration& cal, const double* x, std::size_t n)
{
    constexpr std::size_t Piece = 512;
    std::size_t i = 0;
    for (; i < n && c.first; ++i) // the first value only starts the running state
        if (c.Found(cal(x[i]))) return i;
    for (; i < n; i += Piece) {
        const std::size_t m = std::min(Piece, n - i);
        if (!AnyMayMeet(c, cal, x + i, m)) continue;
        for (std::size_t k = i; k < i + m; ++k)
            if (c.Found(cal(x[k]))) return k;
    }
    return n;
}

// ---- Searching the samples as they are stored --------------------------
// A threshold is judged on the stored samples of a piece before any is
// converted: the calibration is a rising or falling straight line, and
// rounding keeps the order of values, so the calibrated extreme of a piece
// is, to the last bit, the calibration of its raw maximum or minimum. Only
// a piece that holds an event is converted and gone through value by value.

// Frames read at once: small enough to stay in the processor's cache while
// they are looked at.
constexpr std::size_t RawPieceBytes = 128 << 10;

template <bool Max, typename T>
T Better(T a, T b)
{
    return Max ? (a > b ? a : b) : (a < b ? a : b); // a value that is no number never wins
}

template <bool Max, typename T>
constexpr T Worst()
{
    if constexpr (std::numeric_limits<T>::has_infinity)
        return Max ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    else
        return Max ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
}

// Running extremes of `period` lanes over x[0..count) (count a multiple of
// it): lane j takes every period-th sample from j on.
template <bool Max, typename T, std::size_t Period>
void AccumulateLanes(const T* x, std::size_t count, T* lanes)
{
    T a[Period];
    std::copy_n(lanes, Period, a);
    for (std::size_t i = 0; i < count; i += Period)
        for (std::size_t j = 0; j < Period; ++j) a[j] = Better<Max>(x[i + j], a[j]);
    std::copy_n(a, Period, lanes);
}

template <bool Max, typename T>
void AccumulateLanes(const T* x, std::size_t count, std::size_t period, T* lanes)
{
    for (std::size_t i = 0; i < count; i += period)
        for (std::size_t j = 0; j < period; ++j) lanes[j] = Better<Max>(x[i + j], lanes[j]);
}

// The maximum (or minimum) of frame position `pos` over `frames` frames of
// `nch` samples, taken sample by sample over four running values.
template <bool Max, typename T>
T PositionExtremeStrided(const T* x, std::size_t frames, std::size_t nch, std::size_t pos)
{
    T e[4] = {Worst<Max, T>(), Worst<Max, T>(), Worst<Max, T>(), Worst<Max, T>()};
    std::size_t f = 0;
    for (; f + 4 <= frames; f += 4)
        for (std::size_t k = 0; k < 4; ++k) e[k] = Better<Max>(x[(f + k) * nch + pos], e[k]);
    for (; f < frames; ++f) e[0] = Better<Max>(x[f * nch + pos], e[0]);
    return Better<Max>(Better<Max>(e[0], e[1]), Better<Max>(e[2], e[3]));
}

// The same, for frames narrower than the processor's vectors: lanes of a
// whole number of frames run side by side, so that every step takes many
// samples; the position's lanes are combined at the end.
template <bool Max, typename T>
T PositionExtremeInLanes(const T* x, std::size_t frames, std::size_t nch, std::size_t pos)
{
    constexpr std::size_t Lanes = 128 / sizeof(T);
    constexpr std::size_t MostLanes = Lanes + MaxDeviceChannels;
    const std::size_t period = nch * ((Lanes + nch - 1) / nch);
    const std::size_t total = frames * nch;
    const std::size_t whole = period <= MostLanes ? total - total % period : 0;
    std::array<T, MostLanes> lanes;
    lanes.fill(Worst<Max, T>());
    if (period == Lanes)
        AccumulateLanes<Max, T, Lanes>(x, whole, lanes.data());
    else if (whole > 0)
        AccumulateLanes<Max>(x, whole, period, lanes.data());
    T best = Worst<Max, T>();
    for (std::size_t j = pos; j < std::min(period, MostLanes); j += nch) best = Better<Max>(lanes[j], best);
    for (std::size_t i = whole + pos; i < total; i += nch) best = Better<Max>(x[i], best);
    return best;
}

// The baseline processor compares int32 vectors only in several steps, which
// is slower than going sample by sample; most processors have the single
// compare, and take int32 frames in lanes with it.
#if defined(__x86_64__) && defined(__GNUC__)
template <bool Max>
__attribute__((target("sse4.1"), flatten)) std::int32_t
Int32ExtremeInLanes(const std::int32_t* x, std::size_t frames, std::size_t nch, std::size_t pos)
{
    return PositionExtremeInLanes<Max>(x, frames, nch, pos);
}

bool HasInt32VectorCompare()
{
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

template <bool Max, typename T>
T PositionExtreme(const T* x, std::size_t frames, std::size_t nch, std::size_t pos)
{
    constexpr std::size_t VectorBytes = 16;
    if (nch * sizeof(T) > VectorBytes) return PositionExtremeStrided<Max>(x, frames, nch, pos);
    if constexpr (std::is_same_v<T, std::int32_t>) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasInt32VectorCompare()) return Int32ExtremeInLanes<Max>(x, frames, nch, pos);
#endif
        return PositionExtremeStrided<Max>(x, frames, nch, pos);
    } else {
        return PositionExtremeInLanes<Max>(x, frames, nch, pos);
    }
}

struct RawOutcome {
    std::size_t judged = 0; // frames judged; fewer than asked where the data end
    bool found = false;
    std::size_t at = 0; // the event, from the first frame asked
};

// The first frame of `count` from `first` at which position `pos` meets the
// criterion (kind 0 or 1), judged on the row's stored samples of type T.
// `piece` holds RawPieceBytes.
template <typename T>
RawOutcome FirstFoundRaw(Criterion& c, const Calibration& cal, int row, std::size_t pos, std::uint64_t first,
                         std::size_t count, std::vector<std::byte>& piece, std::vector<double>& values)
{
    const auto nch = static_cast<std::size_t>(std::max(DevicesTree[row].nch, 1));
    const std::size_t per_piece = std::max<std::size_t>(RawPieceBytes / (nch * sizeof(T)), 1);
    piece.resize(std::max(piece.size(), per_piece * nch * sizeof(T)));
    const T* x = reinterpret_cast<const T*>(piece.data());
    // The calibrated maximum is that of the raw maximum when the line rises,
    // of the raw minimum when it falls.
    const bool raw_max = (c.kind == 0) == (cal.scale > 0);
    RawOutcome out;
    while (out.judged < count) {
        const std::size_t want = std::min(per_piece, count - out.judged);
        const std::size_t got = GetRawFrames(row, first + out.judged, want, piece.data());
        if (got == 0) return out;
        std::size_t from = 0;
        if (c.first) { // the first value only starts the running state
            if (c.Found(cal(static_cast<double>(x[pos])))) return RawOutcome{out.judged, true, out.judged};
            from = 1;
        }
        const T* frames = x + from * nch;
        const std::size_t n = got - from;
        const T raw = raw_max ? PositionExtreme<true>(frames, n, nch, pos) : PositionExtreme<false>(frames, n, nch, pos);
        if (n > 0 && ExtremeMeets(c, cal(static_cast<double>(raw)))) {
            values.resize(n);
            for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(frames[i * nch + pos]);
            for (std::size_t i = 0; i < n; ++i)
                if (c.Found(cal(values[i]))) return RawOutcome{out.judged + from + i, true, out.judged + from + i};
        }
        out.judged += got;
        if (got < want) return out;
    }
    return out;
}

// The raw search for a row's format, when the criterion and the channel's
// calibration allow it (a threshold, a finite line that is not flat).
bool RawSearchApplies(const Criterion& c, const Calibration& cal, int format)
{
    const bool known = format == FormatInt16 || format == FormatInt32 || format == FormatFloat || format == FormatDouble;
    return known && (c.kind == 0 || c.kind == 1) && std::isfinite(cal.zero) && std::isfinite(cal.scale) &&
           std::isfinite(cal.offset) && cal.scale != 0.0;
}

RawOutcome FirstFoundRaw(int format, Criterion& c, const Calibration& cal, int row, std::size_t pos,
                         std::uint64_t first, std::size_t count, std::vector<std::byte>& piece,
                         std::vector<double>& values)
{
    switch (format) {
    case FormatInt16: return FirstFoundRaw<std::int16_t>(c, cal, row, pos, first, count, piece, values);
    case FormatInt32: return FirstFoundRaw<std::int32_t>(c, cal, row, pos, first, count, piece, values);
    case FormatFloat: return FirstFoundRaw<float>(c, cal, row, pos, first, count, piece, values);
    default: return FirstFoundRaw<double>(c, cal, row, pos, first, count, piece, values);
    }
}

void CentreOn(std::uint64_t frame, int row)
{
    const double t = ConvertKadrsToTimeForDataOnIndex(frame, row);
    const std::uint64_t native = DivToNative(t);
    const std::uint64_t half =
        static_cast<std::uint64_t>(WindowSetting.x_div_n) * static_cast<std::uint64_t>(GraphSetting.time_per_div) / 2;
    GraphSetting.x_left = native > half ? static_cast<std::int64_t>(native - half) : 0;
    RedrawGraphs();
    // The redraw read the old cursor back; the cursors then follow the event.
    CursorXPosition = t;
    UpdateCursorInfo(2);
}

} // namespace

int SearchEventAtChannel(int quiet)
{
    SearchStopRequest = false;
    if (!DataOn.load()) {
        MessagePopup(Msg(Search11String), Msg(Search1String));
        return 1;
    }
    int entry = SearchSetting.search_channel;
    if (SearchPanel > 0) GetCtrlVal(SearchPanel, CtrlChannel, &entry);
    if (entry < 0 || entry >= std::min(GraphChannels.graph_chan_n, MaxGraphChannels)) {
        MessagePopup(Msg(Search11String), Msg(Search2String));
        return 1;
    }
    const int row = GraphChannels.graph_chan_device[entry];
    const int chan = GraphChannels.graph_chan_channel[entry];
    if (row < 0 || row >= MaxDevices || chan < 0 || chan >= 32 || !DevicesTree[row].data_present) {
        MessagePopup(Msg(Search11String), Msg(Search2String));
        return 1;
    }
    const DeviceTreeStr& d = DevicesTree[row];
    std::uint64_t start = 0;
    if (!SearchSetting.search_from_start) {
        if (!WindowSetting.cursors_on) {
            MessagePopup(Msg(Search12String), Msg(Search3String));
            return 1;
        }
        start = GetIndexFromTimeIndex(CursorXPosition, row);
    }
    const std::uint64_t frames = d.kadrs_inputed;
    const std::uint64_t remaining = start < frames ? frames - start : 0;
    const std::uint64_t cycles = std::max<std::uint64_t>(1, (remaining + SearchBlockFrames - 1) / SearchBlockFrames);

    double offset = 0.0, scale = 1.0, zero = 0.0;
    GetCalibr(0, d.chan_format[chan], chan, d.range[chan], &offset, &scale, &zero, row);
    std::vector<double> block;
    try {
        block.resize(SearchBlockFrames);
    } catch (const std::bad_alloc&) {
        MessagePopup(Msg(Search12String), Msg(Search4String));
        return 1;
    }

    Criterion test{SearchSetting.search_kind, SearchSetting.search_threshold};
    const Calibration cal{zero, scale, offset};
    const bool raw = RawSearchApplies(test, cal, d.data_format);
    std::vector<std::byte> piece;
    std::vector<double> values;
    bool found = false;
    std::uint64_t event = 0;
    for (std::uint64_t e = 0; e < cycles && remaining > 0 && !found; ++e) {
        if (e > 0 && !quiet) {
            char text[128];
            std::snprintf(text, sizeof text, Msg(Search9String), static_cast<unsigned>(e + 1),
                          static_cast<unsigned>(cycles), test.extreme);
            Status(quiet, text);
        }
        ProcessSystemEvents();
        if (SearchStopRequest.load()) {
            MessagePopup(Msg(Search11String), Msg(Search5String));
            return 1;
        }
        const std::uint64_t first = start + e * SearchBlockFrames;
        const int count = static_cast<int>(std::min(SearchBlockFrames, frames - first));
        const int position = d.chan_kadr_offset[chan];
        // The stored samples where they can tell; the rest of the block
        // (beyond the stored data, which reads as zeros) converted.
        std::size_t judged = 0;
        if (raw && position >= 0 && position < std::max(d.nch, 1)) {
            const RawOutcome r = FirstFoundRaw(d.data_format, test, cal, row, static_cast<std::size_t>(position), first,
                                               static_cast<std::size_t>(count), piece, values);
            if (r.found) {
                found = true;
                event = first + r.at;
                break;
            }
            judged = r.judged;
        }
        if (judged == static_cast<std::size_t>(count)) continue;
        const int rest = count - static_cast<int>(judged);
        int read = 0;
        const int rc = GetAdcDoubleDataFromFile(position, rest, static_cast<std::int64_t>(first + judged), block.data(),
                                                &read, row);
        if (rc == 1 || rc == 2) break;
        const std::size_t at = FirstFound(test, cal, block.data(), static_cast<std::size_t>(rest));
        if (at < static_cast<std::size_t>(rest)) {
            found = true;
            event = first + judged + at;
        }
    }
    if (!found) {
        MessagePopup(Msg(Search11String), Msg(Search6String));
        Status(quiet, Msg(Search8String));
        return 1;
    }
    char text[256];
    std::snprintf(text, sizeof text, Msg(Search7String), ConvertKadrsToTimeForDataOnIndex(event, row), UnitName());
    Status(quiet, text);
    MessagePopup(Msg(Search11String), text);
    CentreOn(event, row);
    return 0;
}

void SEARCH_F(int, int, void*, int)
{
    const int p = LoadPanel(0, "velmora.uir", SearchPanelNumber);
    if (p < 0) return;
    SearchPanel = p;
    SetPanelLanguage(p, LanguageSEARCH_PNL);
    const int n = std::min(GraphChannels.graph_chan_n, MaxGraphChannels);
    if (n > 0 && DataOn.load()) {
        for (int i = 0; i < n; ++i) InsertListItem(p, CtrlChannel, -1, GraphChannels.graph_chan_name[i], i);
        if (SearchSetting.search_channel >= n || SearchSetting.search_channel < 0) SearchSetting.search_channel = 0;
        SetCtrlVal(p, CtrlChannel, SearchSetting.search_channel);
    } else {
        for (int c : {CtrlChannel, CtrlStart, CtrlStop}) SetCtrlAttribute(p, c, ATTR_DIMMED, 1);
    }
    SetCtrlVal(p, CtrlKind, SearchSetting.search_kind);
    SetCtrlVal(p, CtrlThreshold, SearchSetting.search_threshold);
    SetCtrlVal(p, CtrlFromStart, SearchSetting.search_from_start);
    char text[128];
    std::snprintf(text, sizeof text, Msg(Search10String),
                  NativeToDiv(static_cast<std::uint64_t>(GraphSetting.x_left)), UnitName());
    SetCtrlVal(p, CtrlStatus, text);
    InstallPopup(p);
}

int GET_SEARCH_VAR_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, CtrlChannel, &SearchSetting.search_channel);
    GetCtrlVal(panel, CtrlKind, &SearchSetting.search_kind);
    GetCtrlVal(panel, CtrlThreshold, &SearchSetting.search_threshold);
    GetCtrlVal(panel, CtrlFromStart, &SearchSetting.search_from_start);
    return 0;
}

namespace {
void CloseDialog()
{
    RemovePopup(0);
    DiscardPanel(SearchPanel);
    SearchPanel = 0;
}
} // namespace

int START_SEARCH_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    SetInputMode(panel, CtrlStart, 0);
    SetInputMode(panel, CtrlExit, 0);
    const int result = SearchEventAtChannel(0);
    SetInputMode(panel, CtrlStart, 1);
    SetInputMode(panel, CtrlExit, 1);
    if (result == 0) CloseDialog();
    return 0;
}

int STOP_SEARCH_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) SearchStopRequest = true;
    return 0;
}

int SEARCH_EXIT_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) CloseDialog();
    return 0;
}

void SearchInstall()
{
    RegisterPanelLanguage(SearchPanelNumber, LanguageSEARCH_PNL);
    RegisterMenuCallback("SEARCH_F", SEARCH_F);
    RegisterCtrlCallback("GET_SEARCH_VAR_F", GET_SEARCH_VAR_F);
    RegisterCtrlCallback("START_SEARCH_F", START_SEARCH_F);
    RegisterCtrlCallback("STOP_SEARCH_F", STOP_SEARCH_F);
    RegisterCtrlCallback("SEARCH_EXIT_F", SEARCH_EXIT_F);
}
