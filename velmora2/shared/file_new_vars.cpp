// Settings globals that only the settings file touches so far.
#include "shared/file_new_vars.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "shared/segments_table.h"

SpektrSettingStr SpektrSetting{};
ZoomSettingStr ZoomSetting{};
CalibrSettingStr CalibrSetting{1, 0, 1000};
SearchSettingStr SearchSetting{};
GistSettingStr GistSetting{};
U72NewSettingStr U72NewSetting{};
namespace {
WindowSettingStr DefaultWindowSetting();
}

MatLabSettingStr MatLabSetting{};
WindowSettingStr WindowSetting{};
GraphSettingStr GraphSetting{};

std::int32_t ZoomType = 0;
std::int32_t WindowLastXAxe = 0;
std::int32_t WindowNameRight = 0;
std::int32_t PreLookSizeMb = 64; // until the window settings or a settings file change it
std::int32_t AxeYLeft = 0;
std::int32_t ShowTimeMs = 0;
std::int32_t NotEqualWindows = 0;
double NotEqualK[MaxGraphWindows] = {};

std::uint64_t LastKadrLeft = 0;
std::int32_t ShowErrorMessageRescale = 1;
std::int32_t WindowSelector = 0;
std::int32_t AxeXMode = 0;

std::int32_t BlockSetting[4] = {0, 0, 0, 0x808080};
BlockSettingNewStr BlockSettingNew{0, 0, 0, 0x808080}; // grey markers
std::int32_t HystPrecision = 2;
std::int64_t GistStart = 0, GistEnd = 0;
std::int64_t SpektrStart = 0, SpektrEnd = 0;
std::int32_t SpektrBlockMode = 1;
double SpektrStepX = 1.0;

std::int32_t ProcessorLoad = 0;
std::int32_t FifoSizeAutoDetect = 0;
std::int32_t U73_DigitalSynchroType = 0;
std::int32_t U73_DigitalSynchroLine = 0;
std::int32_t NoBoardWarning = 1;
std::int32_t BoardChangeWarningOn = 0;
std::int32_t AutoSetInterDelay = 1;
std::int32_t VoraxBufferSizeMs = 1000;
char LastActiveDevice[64] = {};

std::int32_t GpsSynchroOn = 0;
std::int32_t GpsSynchroType = 0;
std::int32_t GpsSynchroPeriod = 0;
std::int32_t GpsComPort = 1;
std::int32_t GpsStopNoGps = 0;
std::int32_t GpsStopNoConnect = 0;
std::int32_t GpsOnlineControl = 0;
ScheduleTimeStr GpsSynchroDate{};
std::int32_t GpsComBaudIndex = 6;   // 19200 baud

std::int32_t ExportPrecision = 3;
std::int32_t ExportPrecisionX = 3;
std::int32_t ExportOutputFormat = 0;
std::int32_t ExportTimeColumn = 0;
std::int32_t ExportBinaryOn = 0;
std::int32_t ExportDoubleOn = 0;
std::int32_t ImportDataType = 0;

std::int32_t PluginOption[2] = {0x9900FF, 0};

namespace {

// "микросекунды" in code page 1251, as every text of the file is stored.
constexpr char MicrosecondsCp1251[] = "\xEC\xE8\xEA\xF0\xEE\xF1\xE5\xEA\xF3\xED\xE4\xFB";

// Builds the record by value, so that the full reset and the repair of a single field take their
// numbers from one place. A field not named here keeps what value initialization gives it.
WindowSettingStr DefaultWindowSetting()
{
    WindowSettingStr w{};
    w.windows_n = 2;
    for (int i = 0; i < MaxGraphWindows; ++i) {
        w.autoscale[i] = 1;
        w.right_autoscale[i] = 1;
        w.grid_colors[i] = 0xC0C0C0;
    }
    w.cursors_color = 0x008000;
    w.x_label_digits = 3;
    w.y_label_digits = 2;
    // Unit 5 has the scale of seconds in graph_units.h: 10,000,000 native units of 100 ns.
    w.x_units = 5;
    w.x_div_n = 4;
    w.show_at_write = 1;
    w.kept_words_a[1] = 1;
    w.kept_real = 25.0;
    // sizeof counts the terminating zero, so 13 bytes are copied for the 12 letters and the text
    // ends properly in its field.
    std::memcpy(w.kept_text, MicrosecondsCp1251, sizeof MicrosecondsCp1251);
    return w;
}

// Room for Y labels of a few digits.
constexpr std::int32_t DefaultAxeYLeft = 60;

// Both ends are accepted. Zero has to pass, because it is the value the repair below writes.
bool IsSpanInRange(std::int64_t span)
{
    return span >= 0 && span <= MaxTimePerDiv;
}

} // namespace

// Repairs in place and touches only what fails its test, so a second call changes nothing. The
// default window record is built only when the division count is bad; a count of 0, for example,
// becomes 4.
void KeepWindowSettingsInRange()
{
    WindowSettingStr& w = WindowSetting;
    if (w.x_div_n < 1 || w.x_div_n > MaxXDivisions) w.x_div_n = DefaultWindowSetting().x_div_n;
    if (AxeYLeft < 0 || AxeYLeft > MaxAxeYLeft) AxeYLeft = DefaultAxeYLeft;
    // Ratios are shares of the height: one outside 0..1 (or not a number)
    // makes the whole set meaningless, so all go back to equal shares.
    const bool ratios_sound =
        std::all_of(std::begin(NotEqualK), std::end(NotEqualK), [](double k) { return k >= 0.0 && k <= 1.0; });
    // A NaN compares false with both bounds, so the test above rejects it; asking for k < 0 or k >
    // 1 instead would let it through.
    if (!ratios_sound) std::fill(std::begin(NotEqualK), std::end(NotEqualK), 0.0);
    GraphSettingStr& g = GraphSetting;
    if (!IsSpanInRange(g.time_per_div)) g.time_per_div = 0;
    // The stored count is clamped before it is used as a length, because a damaged one would send
    // the scan below past the end of the history array.
    const int n = std::clamp(g.history_n, 0, XScaleHistorySize);
    // Only the first n entries are tested; what lies behind the count does not make the history
    // bad.
    const bool history_sound = std::all_of(g.time_per_div_history, g.time_per_div_history + n, IsSpanInRange);
    // The count needs its own test: a history_n of -1 clamps to 0, and all_of over no entries is
    // true, so only the difference between n and history_n shows the damage.
    if (!history_sound || n != g.history_n) {
        // Both arrays and the count are cleared together, so that no left edge outlives the time
        // span stored with it.
        std::fill(std::begin(g.time_per_div_history), std::end(g.time_per_div_history), 0);
        std::fill(std::begin(g.x_left_history), std::end(g.x_left_history), 0);
        g.history_n = 0;
    }
}

// Writes the globals one by one, including some defined elsewhere, such as SegmentsColor and
// LoadedFileName. A setting added to this file needs a line here too, or a reset leaves its
// previous value standing.
void SetSettingsFileVarDefaults()
{
    // Assigning {} brings back the member initializers of the header and not plain zeros:
    // spektr_points returns to 16000 and spektr_harmonics_n to 8.
    SpektrSetting = {};
    ZoomSetting = {};
    SegmentsColor = DefaultSegmentsColor;
    CalibrSetting = {1, 0, 1000};
    SearchSetting = {};
    GistSetting = {};
    U72NewSetting = {};
    MatLabSetting = {};
    WindowSetting = DefaultWindowSetting();
    GraphSetting = {};
    LastKadrLeft = 0;
    ZoomType = WindowLastXAxe = WindowNameRight = 0;
    PreLookSizeMb = 64;
    ShowErrorMessageRescale = 1;
    WindowSelector = NotEqualWindows = AxeXMode = 0;
    // Room for Y labels of a few digits, and time labels that resolve the
    // default divisions of a fifth of a second.
    AxeYLeft = DefaultAxeYLeft;
    ShowTimeMs = 1;
    for (double& k : NotEqualK) k = 0.0;
    BlockSetting[0] = BlockSetting[1] = BlockSetting[2] = 0;
    BlockSetting[3] = 0x808080;
    BlockSettingNew = {0, 0, 0, 0x808080};
    HystPrecision = 2;
    SpektrBlockMode = 1;
    GistStart = GistEnd = SpektrStart = SpektrEnd = 0;
    SpektrStepX = 1.0;
    ProcessorLoad = FifoSizeAutoDetect = U73_DigitalSynchroType = U73_DigitalSynchroLine = 0;
    NoBoardWarning = 1;
    BoardChangeWarningOn = 0;
    AutoSetInterDelay = 1;
    VoraxBufferSizeMs = 1000;
    // Clears all 64 bytes and not just the first, so no tail of an earlier serial stays in the
    // buffer.
    std::memset(LastActiveDevice, 0, sizeof LastActiveDevice);
    GpsSynchroOn = GpsSynchroType = GpsSynchroPeriod = 0;
    GpsComPort = 1;
    GpsComBaudIndex = 6;   // 19200 baud
    GpsStopNoGps = GpsStopNoConnect = GpsOnlineControl = 0;
    GpsSynchroDate = {};
    ExportPrecision = ExportPrecisionX = 3;
    ExportOutputFormat = ExportTimeColumn = 0;
    ExportBinaryOn = ExportDoubleOn = ImportDataType = 0;
    AutoLoadFile = 1;
    Autoload = 0;
    std::memset(LoadedFileName, 0, sizeof LoadedFileName);
    PluginOption[0] = 0x9900FF;
    PluginOption[1] = 0;
}

