// The statistics page of the main window: one table row per device that
// records or holds loaded data, refreshed once a second during a run.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/window.h"
#include "platform/os/resources.h"
#include "record_files/file.h"
#include "velmora_uir.h"

namespace {

// Controls of StatPanel.
constexpr int StatTable = MAINPANEL_STAT_TABLE;
constexpr int DataDirCtrl = MAINPANEL_STAT_DATADIR;
constexpr int DataDirButton = MAINPANEL_STAT_DATADIRBUTTON;
constexpr int FreeRamCtrl = MAINPANEL_STAT_FREERAM;
constexpr int FreeDiskCtrl = MAINPANEL_STAT_FREEDISK;

// Columns of the table.
constexpr int ColModule = 1, ColCrate = 2, ColChannels = 3, ColSync = 4, ColReceived = 5, ColCompletion = 6,
              ColBuffer = 7, ColModuleOptions = 8, ColGraphOptions = 9, ColFileName = 10;

constexpr int SyncColour = 0x0000CC;
constexpr int NoSyncColour = 0xC0C0C0;
constexpr int White = 0xFFFFFF;
constexpr int LoadedRowColour = 0xFFFF99;
constexpr int BufferOverflowColour = 0xFF0000;
constexpr int BufferHalfColour = 0xFFFF00;
constexpr int BufferHighColour = 0x800000;
constexpr double Mebibyte = 1048576.0;
// The link texts of the two option columns.
const char* const GoText[2] = {"Перейти", "Go to"};

bool IsCrate(const DeviceTreeStr& d) { return CatalogueOf(d).kind == KindCrate; }

std::string DeviceName(const DeviceTreeStr& d)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s (%s)", CatalogueOf(d).full_name, RowText(d.serial).c_str());
    return text;
}

void SetText(int row, int column, const std::string& text)
{
    SetTableCellVal(StatPanel, StatTable, MakePoint(column, row), text.c_str());
}
// A figure with `decimals` places; a count with none.
void SetNumber(int row, int column, double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    SetText(row, column, text);
}

// What a row's figures are of. A device outside the run under way and
// outside the open record shows none: what it last took belongs to
// another record.
enum class Figures { None, Run, Record };

Figures FiguresOf(const DeviceTreeStr& d)
{
    if (d.data_present) return Figures::Record;
    // Once the run's record is open, the rows of the run that are not in it
    // (no data file of theirs) are outside it as well.
    if (run_mode.load() != 0 && DataOn.load() == 0 && d.in_run) return Figures::Run;
    return Figures::None;
}

// The share of the planned frames a row holds, in per cent; 0 without a
// plan.
double CompletionPercent(std::uint64_t frames, std::uint64_t planned)
{
    if (planned == 0) return 0.0;
    return static_cast<double>(frames) * 100.0 / static_cast<double>(planned);
}

void ShowRecordedFigures(int row, std::uint64_t samples, const DeviceTreeStr& d, double completion)
{
    SetNumber(row, ColReceived, static_cast<double>(samples) * d.point_bytes / Mebibyte, 2);
    SetNumber(row, ColCompletion, completion, 1);
}

// What the run has taken so far, of what it plans for the row.
void ShowRunFigures(int row, const DeviceTreeStr& d)
{
    const std::uint64_t samples = SamplesInputed(d);
    const std::uint64_t frames = d.nch > 0 ? samples / static_cast<std::uint64_t>(d.nch) : 0;
    ShowRecordedFigures(row, samples, d, CompletionPercent(frames, d.kadrs_to_input));
}

// The open record's size, and no completion: completion is the progress of
// a run, and a record is none, whether it was opened from its files (also
// those of the run just over), kept in memory after a run or recalculated
// through a plug-in.
void ShowRecordFigures(int row, const DeviceTreeStr& d)
{
    const std::uint64_t samples = d.kadrs_inputed * static_cast<std::uint64_t>(std::max(d.nch, 0));
    ShowRecordedFigures(row, samples, d, 0.0);
}

void SetCellAttr(int row, int column, int attribute, int value)
{
    SetTableCellAttribute(StatPanel, StatTable, MakePoint(column, row), attribute, value);
}

int BufferColour(const DeviceOptionStr& option)
{
    if (BufferOverflowed(option)) return BufferOverflowColour;
    const double load = BufferLoad(option);
    if (load < 50.0) return White;
    if (load < 75.0) return BufferHalfColour;
    return BufferHighColour;
}

void FillRow(int r)
{
    const DeviceTreeStr& d = DevicesTree[r];
    const int row = d.stat_row;
    SetText(row, ColModule, DeviceName(d));
    const bool in_crate = CatalogueOf(d).kind == KindCrateModule && d.parent_row >= 0 && d.parent_row < DevicesN;
    if (in_crate) {
        SetText(row, ColCrate, DeviceName(DevicesTree[d.parent_row]));
        SetCellAttr(row, ColCrate, ATTR_CELL_DIMMED, 0);
    } else {
        SetCellAttr(row, ColCrate, ATTR_CELL_DIMMED, 1);
    }
    SetText(row, ColChannels, std::to_string(d.nch));
    SetCellAttr(row, ColSync, ATTR_CELL_TEXT_COLOR, d.synchronised ? SyncColour : NoSyncColour);
    SetCellAttr(row, ColSync, ATTR_CELL_BGCOLOR, d.synchronised ? SyncColour : NoSyncColour);
    SetCellAttr(row, ColBuffer, ATTR_CELL_DIMMED, d.is_plugin ? 0 : 1);
    SetText(row, ColModuleOptions, Msg(GoText));
    SetText(row, ColGraphOptions, Msg(GoText));
    SetText(row, ColFileName, "");
}

// A plug-in row's ring load is a figure of the run under way; another
// row has no ring.
void ShowBuffer(int row, int r, Figures figures)
{
    const DeviceTreeStr& d = DevicesTree[r];
    if (figures == Figures::Run && d.is_plugin) {
        const DeviceOptionStr& option = DevicesTreeOption[r];
        SetNumber(row, ColBuffer, BufferLoad(option), 1);
        SetCellAttr(row, ColBuffer, ATTR_CELL_BGCOLOR, BufferColour(option));
        return;
    }
    if (figures == Figures::None)
        SetText(row, ColBuffer, "");
    else
        SetNumber(row, ColBuffer, 0.0, 1);
    SetCellAttr(row, ColBuffer, ATTR_CELL_BGCOLOR, White);
}

void RefreshRow(int r, int full)
{
    const DeviceTreeStr& d = DevicesTree[r];
    const int row = d.stat_row;
    if (row < 1) return;
    const Figures figures = FiguresOf(d);
    ShowBuffer(row, r, figures);
    switch (figures) {
    case Figures::Run:
        ShowRunFigures(row, d);
        if (full == 1) SetText(row, ColFileName, d.dat_file_name);
        break;
    case Figures::Record:
        ShowRecordFigures(row, d);
        SetText(row, ColFileName, d.dat_file_name);
        for (int column = ColModule; column <= ColFileName; ++column)
            SetCellAttr(row, column, ATTR_CELL_BGCOLOR, LoadedRowColour);
        break;
    case Figures::None:
        SetText(row, ColReceived, "");
        SetText(row, ColCompletion, "");
        SetText(row, ColFileName, "");
        break;
    }
}

void ShowFigure(int control, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    SetCtrlVal(StatPanel, control, text);
}

} // namespace

int CreateStatTable(int)
{
    InstallCtrlCallback(StatPanel, StatTable, STAT_TABLE_F, nullptr);
    InstallCtrlCallback(StatPanel, DataDirButton, RUN_FILE_OPTION_F, nullptr);
    SetCtrlAttribute(StatPanel, StatTable, ATTR_TABLE_HEADER_HEIGHT, 35);
    // A data file's path is known by its directory and its name: a long one
    // keeps both ends in sight and shows whole on hover.
    SetCtrlAttribute(StatPanel, StatTable, ATTR_TABLE_ELIDE_MIDDLE, 1);
    int rows = 0;
    GetNumTableRows(StatPanel, StatTable, &rows);
    if (rows > 0) DeleteTableRows(StatPanel, StatTable, 1, -1);
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        d.stat_row = 0;
        if (!(d.used || d.data_present) || IsCrate(d)) continue;
        InsertTableRows(StatPanel, StatTable, -1, 1, VAL_CELL_STRING);
        GetNumTableRows(StatPanel, StatTable, &d.stat_row);
        FillRow(r);
    }
    SetCtrlVal(StatPanel, DataDirCtrl, AdcSetting.data_dir);
    UpdateStatTable(0);
    return 0;
}

void LocaliseStatTable()
{
    for (int r = 0; r < DevicesN; ++r) {
        const int row = DevicesTree[r].stat_row;
        if (row < 1) continue;
        SetText(row, ColModuleOptions, Msg(GoText));
        SetText(row, ColGraphOptions, Msg(GoText));
    }
}

int UpdateStatTable(int full)
{
    for (int r = 0; r < DevicesN; ++r)
        if (!IsCrate(DevicesTree[r])) RefreshRow(r, full);
    // The memory programs may still take and the room in the data directory,
    // whole: a 32-bit count would wrap above 4 GB.
    if (const auto available = os::AvailablePhysicalMemory())
        ShowFigure(FreeRamCtrl, static_cast<double>(*available) / Mebibyte);
    else
        SetCtrlVal(StatPanel, FreeRamCtrl, "N/A");
    if (const auto space = os::DiskSpaceOf(AdcSetting.data_dir))
        ShowFigure(FreeDiskCtrl, static_cast<double>(space->free_bytes) / Mebibyte);
    else
        SetCtrlVal(StatPanel, FreeDiskCtrl, "N/A");
    return 0;
}

int STAT_TABLE_F(int, int, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_COMMIT || eventData1 == 0 || eventData2 == 0) return 0;
    int device = -1;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].stat_row == eventData1) {
            device = r;
            break;
        }
    if (device < 0) return 0;
    switch (eventData2) {
    case ColSync:
        if (WindowCalls.run_hardware_setup) WindowCalls.run_hardware_setup(device, 1);
        break;
    case ColModuleOptions:
        if (WindowCalls.run_hardware_setup) WindowCalls.run_hardware_setup(device, 0);
        break;
    case ColGraphOptions:
        if (WindowCalls.channel_graph_setting) WindowCalls.channel_graph_setting(device);
        break;
    default: break;
    }
    return 0;
}

int RUN_FILE_OPTION_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    FileNameOptionStart();
    SetCtrlVal(StatPanel, DataDirCtrl, AdcSetting.data_dir);
    return 0;
}

