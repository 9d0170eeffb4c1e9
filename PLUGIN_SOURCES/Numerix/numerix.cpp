// "Numerix": a multimeter. Per input: mean, standard deviation, AC and DC
// estimates and the dominant frequency of one block of N frames.
#include "find_frq.h"
#include "platform/analysis/statistics.h"
#include "plugin_common.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMaxInputs = 8;
constexpr int kMaxBlockFrames = 10000;
constexpr int kBlockParameter = 0;     // N, frames per reading
constexpr int kDecimalsParameter = 1;  // digits after the point
constexpr int kObjectsPerInput = 6;    // the row caption, then five readings

PluginDataInfoStr DataInfoCopy;
std::vector<double> buffer;  // one input's samples of the block
std::vector<double> Yout;    // spectrum work array of FindFRQ

int Inputs()
{
    return ClampParameter(DataInfoCopy.adc_nch, 0, kMaxInputs);
}

bool Allocate(std::vector<double>& array)
{
    try {
        if (array.empty()) array.resize(kMaxBlockFrames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Numerix", kMaxInputs, 1);
    for (int i = 0; i < kMaxInputs; ++i)
        SetTextF(info->channel_names[i], sizeof info->channel_names[i], "Канал %u", static_cast<unsigned>(i + 1));
    info->parameters = 2;
    DeclareIntParameter(info, kBlockParameter, "Число отсчетов для усреднения.", 20, kMaxBlockFrames, 1000);
    DeclareIntParameter(info, kDecimalsParameter, "Число знаков после запятой.", 1, 10, 4);
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    static const char* const kReadingLabels[] = {"MX", "DX", "AC", "DC", "F, Hz"};
    const int inputs = Inputs();
    main_visual->n = kObjectsPerInput * inputs;
    main_visual->plugin_height = main_visual->height / 2;
    for (int c = 0; c < inputs; ++c) {
        PluginVisualStr& caption = visual[kObjectsPerInput * c];
        caption.type = 9;
        SetTextF(caption.label_text, sizeof caption.label_text, "Канал %c:", 'A' + c);
        caption.left = 40;
        caption.top = 30 * c + 36;
        for (int j = 1; j < kObjectsPerInput; ++j) {
            PluginVisualStr& reading = visual[kObjectsPerInput * c + j];
            reading.type = 1;
            // Only the first row is labelled: its labels head the columns.
            if (c == 0) SetText(reading.label_text, kReadingLabels[j - 1]);
            reading.left = 155 * j - 60;
            reading.top = 30 * c + 30;
            reading.width = 150;
            reading.text_size = 22;
            reading.text_bold = 1;
            reading.y_precision = DataInfoCopy.parameters_int[kDecimalsParameter];
        }
    }
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    setup->parameters_int[kBlockParameter] = ClampParameter(setup->parameters_int[kBlockParameter], 20, kMaxBlockFrames);
    setup->parameters_int[kDecimalsParameter] = ClampParameter(setup->parameters_int[kDecimalsParameter], 1, 10);
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    setup->input_kadrs_min = setup->parameters_int[kBlockParameter];
    setup->input_kadrs_max = setup->parameters_int[kBlockParameter];
    if (!Allocate(buffer) || !Allocate(Yout)) SetText(setup->error, "Не хватает памяти");
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    // A call without frames (a cursor moved) keeps the readings shown.
    if (data->n < 3 || data->data_to_plugin == nullptr || buffer.empty() || Yout.empty()) return;
    const int n = data->n < kMaxBlockFrames ? data->n : kMaxBlockFrames;
    for (int c = 0; c < Inputs(); ++c) {
        GatherInput(DataInfoCopy, c, data->data_to_plugin, n, buffer.data());
        double mean = 0.0, deviation = 0.0, ac = 0.0, dc = 0.0;
        StdDev(buffer.data(), n, &mean, &deviation);
        ACDCEstimator(buffer.data(), n, &ac, &dc);
        // Centres and windows the samples in place, so it comes last.
        const double frequency = FindFRQ(buffer.data(), n, DataInfoCopy.rate[0], Yout.data());
        const int row = kObjectsPerInput * c;
        data->slow_data[row + 1] = mean;
        data->slow_data[row + 2] = deviation;
        data->slow_data[row + 3] = ac;
        data->slow_data[row + 4] = dc;
        data->slow_data[row + 5] = frequency;
    }
}

}  // extern "C"
