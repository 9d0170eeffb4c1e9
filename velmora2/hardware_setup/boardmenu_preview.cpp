// The live preview of the hardware-setup dialog: pause, resume and stop of
// the one-shot read, the chart's Y range, the two preview options, the
// return from the channel calibration, and the two data callbacks.
#include "hardware_setup/boardmenu_preview.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/adc.h"
#include "shared/adc_texts.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "hardware_setup/boardmenu.h"
#include "platform/ui/userint.h"
#include "shared/file_samples_format.h"

namespace {

constexpr int PreviewFrames = 1000;

// Counts the reads started; a block drawn later than its read's end (the
// user-interface thread catches up after a pause) is dropped. Written by
// the user-interface thread, read by the service thread.
std::atomic<std::uint32_t> PreviewGeneration{0};

// One block of converted values on its way to the chart.
struct PreviewBlock {
    std::uint32_t generation = 0;
    std::vector<double> values;
};

// User-interface thread: draws a block the service thread posted.
void DrawPreviewBlock(void* data)
{
    const std::unique_ptr<PreviewBlock> block(static_cast<PreviewBlock*>(data));
    if (block->generation != PreviewGeneration.load() || !PreviewOn || HardwarePanel <= 0) return;
    PlotStripChart(HardwarePanel, HwChart, block->values.data(), static_cast<int>(block->values.size()), 0, 0,
                   VAL_DOUBLE);
}

int ChannelOfPreview() { return std::clamp(PreviewChan.load(), 0, MaxDeviceChannels - 1); }

std::int32_t CodeOfRow(int row) { return IsRowInTree(row) ? CatalogueOf(DevicesTree[row]).type_code : -1; }

} // namespace

// ---- Data callbacks (service thread) -------------------------------------------

namespace {

// Up to 1000 frames of the previewed channel; `convert` applies the
// channel's coefficients of the chosen value format. Never touches the
// user interface: the block is posted.
void PostPreviewBlock(std::int32_t count, bool convert)
{
    const int row = HardwareActiveRow.load();
    if (!IsRowInTree(row) || !DataAdcTempPointer) return;
    const DeviceTreeStr& d = DevicesTree[row];
    const int nch = d.nch;
    if (nch <= 0 || count <= 0) return;
    const int chan = ChannelOfPreview();
    const int frames = std::min(count / nch, PreviewFrames);
    if (frames <= 0) return;
    const int position = d.chan_kadr_offset[chan];
    double offset = 0.0, scale = 1.0, zero = 0.0;
    if (convert) GetCalibr(0, AdcSetting.preview_mode, chan, d.range[chan], &offset, &scale, &zero, row);
    auto block = std::make_unique<PreviewBlock>();
    block->generation = PreviewGeneration.load();
    block->values.resize(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        const double v = GetDoubleValue(DataAdcTempPointer.get(), static_cast<std::int64_t>(k) * nch + position);
        block->values[static_cast<std::size_t>(k)] = convert ? (v + zero) * scale + offset : v;
    }
    ++PreviewCycle;
    if (PostDeferredCall(DrawPreviewBlock, block.get()) == 0) block.release();
}

} // namespace

void AdcViewCallback(std::int32_t count) { PostPreviewBlock(count, true); }
void Kmx90ViewCallBack(std::int32_t count) { PostPreviewBlock(count, false); }

// ---- Pause, resume, stop ------------------------------------------------------------

void PausePreviewMenuAdc()
{
    if (!PreviewOn) return;
    ++PreviewGeneration;
    // The read stopped is the one in progress, whatever row is selected now.
    StopServiceRead();
}

int ContinuePrevieMenuAdc()
{
    if (!PreviewOn) return 0;
    // A read never overlaps another one, nor a recording.
    StopServiceRead();
    if (run_mode.load() != 0) {
        StopPreviewMenuAdc();
        return 1;
    }
    ClearStripChart(HardwarePanel, HwChart);
    ++PreviewGeneration;
    const int row = HardwareActiveRow.load();
    const ServiceCallbackFn callback = CodeOfRow(row) == TypeCodeKmx90 ? Kmx90ViewCallBack : AdcViewCallback;
    auto* buffer = reinterpret_cast<double*>(DataAdcTempPointer.get());
    const std::int32_t result = IsRowInTree(row) && buffer ? BoardGetAdcKadrs(PreviewFrames, buffer, callback, row) : 1;
    if (result == 0) return 0;
    StopPreviewMenuAdc();
    // Told already, or stopped from the window while it started.
    if (result == ServiceReadNotStarted) return 1;
    char text[256];
    std::snprintf(text, sizeof text, Msg(Board5String), static_cast<int>(result));
    MessagePopup(Msg(Adc7String), text);
    return 1;
}

void StopPreviewMenuAdc()
{
    ++PreviewGeneration;
    StopServiceRead();
    if (!PreviewOn) return;
    RestoreShowCell(PreviewChan.load());
    PreviewOn = 0;
}

// ---- Chart range and options --------------------------------------------------------

void UpdatePreviewAxis()
{
    if (HardwarePanel <= 0) return;
    const int row = HardwareActiveRow.load();
    if (!IsRowInTree(row)) return;
    const int chan = ChannelOfPreview();
    double offset = 0.0, scale = 1.0, zero = 0.0, max = 0.0, min = 0.0;
    GetCalibr(0, AdcSetting.preview_mode, chan, DevicesTree[row].range[chan], &offset, &scale, &zero, row);
    GetMinMaxRange(row, chan, &max, &min);
    // The zero shift is left out of the range on purpose: the range shows
    // the full scale of the channel, not of one reading.
    double low = min * scale + offset, high = max * scale + offset;
    if (low > high) std::swap(low, high);
    // A range that is no range (scale 0, no full scale) is left to autoscaling.
    if (AdcSetting.preview_autoscale || !(low < high))
        SetAxisScalingMode(HardwarePanel, HwChart, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0.0, 0.0);
    else
        SetAxisScalingMode(HardwarePanel, HwChart, VAL_LEFT_YAXIS, VAL_MANUAL, low, high);
}

int GET_PREVIRE_PARM_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, HwViewFormat, &AdcSetting.preview_mode);
    GetCtrlVal(panel, HwAutofit, &AdcSetting.preview_autoscale);
    UpdatePreviewAxis();
    return 0;
}

void CalibrExit(int channel)
{
    if (HardwarePanel <= 0) return;
    UpdatePreviewAxis();
    ContinuePrevieMenuAdc();
    const int row = HardwareActiveRow.load();
    const std::int32_t code = CodeOfRow(row);
    if (code == TypeCodeKmx90 || code == TypeCodeKmx40 || channel < 0 || channel >= MaxDeviceChannels) return;
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    if (channel + 1 > rows) return;
    SetTableCellVal(ChanTabPanel, ChanTable, MakePoint(3, channel + 1), DevicesTree[row].chan_scale[channel]);
    SetTableCellVal(ChanTabPanel, ChanTable, MakePoint(4, channel + 1), DevicesTree[row].chan_offset[channel]);
}
