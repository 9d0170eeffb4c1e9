// "Purivox": up to eight inputs become new channels through one IIR filter
// (one design, type, order and cut-off pair for all), thinned by a
// decimation factor.
#include "iir_stage.h"
#include "plugin_common.h"

#include <array>
#include <cstring>

namespace {

// Filters each chosen input with its own IIR filter and delivers the thinned result as a new
// channel. PluginDataInfo must succeed first: it checks the cut-offs, builds the filters and
// allocates the work arrays. PluginStartInput then resets the running state, and
// PluginDataExchange gathers, filters and decimates one channel after another. Filters and
// decimation phases persist between blocks, so a run continues across block borders.
constexpr int kMaxInputs = 8;
// Indexes 3 and 4 are read from parameters_dbl, the others from parameters_int.
constexpr int kTypeParameter = 0;
constexpr int kDesignParameter = 1;
constexpr int kOrderParameter = 2;
constexpr int kLowCutParameter = 3;
constexpr int kHighCutParameter = 4;
constexpr int kDecimationParameter = 5;

PluginDataInfoStr DataInfoCopy;
// Channels share the settings but not the filter, since each filter carries the history of its own
// signal.
std::array<IIRFilterHandle, kMaxInputs> iir_filters;
// Position of each new channel inside its decimation period; 0 = the next
// filtered sample is delivered.
std::array<int, kMaxInputs> decimation_phase{};
std::vector<double> x_buffer;  // one input's samples
std::vector<double> y_buffer;  // their filtered values

int NewChannels()
{
    // The cap keeps loops within the fixed arrays: 12 requested channels give 8.
    return DataInfoCopy.plugin_nch < kMaxInputs ? DataInfoCopy.plugin_nch : kMaxInputs;
}

// Blocks are processed only after a set-up gave every channel its filter.
bool ReadyForBlocks()
{
    if (x_buffer.empty() || y_buffer.empty()) return false;
    for (int i = 0; i < NewChannels(); ++i)
        if (!iir_filters[i]) return false;
    return true;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Purivox", kMaxInputs, 1);
    for (int i = 0; i < kMaxInputs; ++i)
        SetTextF(info->channel_names[i], sizeof info->channel_names[i], "Канал %c", 'A' + i);
    info->parameters = 6;
    // Item positions of this list and the next go unchanged to BuildIIRStage, so reordering them
    // changes which filter is built.
    DeclareListParameter(info, kTypeParameter, "Фильтр",
                         {"Фильтр нижних частот", "Фильтр верхних частот", "Полосовой фильтр", "Режекторный фильтр"}, 0);
    DeclareListParameter(info, kDesignParameter, "Тип фильтра",
                         {"Бесселя", "Баттерворта", "Чебышева", "Инверсный Чебышева", "Эллиптический"}, 0);
    DeclareIntParameter(info, kOrderParameter, "Порядок фильтра (от 3 до 10)", 3, 10, 5);
    DeclareRealParameter(info, kLowCutParameter, "Нижняя полоса среза, Гц", 100.0);
    DeclareRealParameter(info, kHighCutParameter, "Верхняя полоса среза, Гц", 120.0);
    DeclareIntParameter(info, kDecimationParameter, "Коэффициент децимации (1...2048)", 1, kMaxDecimation, 1);
}

void PluginVisualSetting(PluginVisualMainStr*, PluginVisualStr*) {}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    AnswerIIRSetup(setup, kDecimationParameter);
    // Must precede the loop below, because NewChannels reads the copy.
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    const double low_cut = setup->parameters_dbl[kLowCutParameter];
    const double high_cut = setup->parameters_dbl[kHighCutParameter];
    if (!CheckCutoffs(setup, low_cut, high_cut)) return;
    for (int i = 0; i < NewChannels(); ++i)
        if (!BuildIIRStage(setup, iir_filters[i], setup->parameters_int[kTypeParameter],
                           setup->parameters_int[kOrderParameter], setup->parameters_int[kDesignParameter], low_cut,
                           high_cut))
            return;
    if (!AllocateIIRWork(setup, x_buffer, y_buffer)) return;
    decimation_phase.fill(0);
}

void PluginStartInput(PluginDataStr*)
{
    // Repeated for each run, as several runs may follow one set-up.
    for (int i = 0; i < NewChannels(); ++i) {
        decimation_phase[i] = 0;
        ResetIIRFilter(iir_filters[i].get());
    }
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    // Set before the checks so that an early return delivers no frames.
    data->n_from_plugin = 0;
    if (!ReadyForBlocks() || data->data_to_plugin == nullptr) return;
    const int n = data->n < kIIRWorkFrames ? data->n : kIIRWorkFrames;
    const int channels = NewChannels();
    const int factor = DataInfoCopy.parameters_int[kDecimationParameter];
    int kept = 0;
    for (int i = 0; i < channels; ++i) {
        GatherInput(DataInfoCopy, i, data->data_to_plugin, n, x_buffer.data());
        IIRCascadeFiltering(x_buffer.data(), n, iir_filters[i].get(), y_buffer.data());
        // Factor 4 from phase 0 over 10 samples keeps samples 0, 4 and 8 and leaves phase 2.
        // Phases are reset together and n is common, so every channel yields the same count and
        // the last one can stand for all.
        kept = DecimateInto(y_buffer.data(), n, factor, decimation_phase[i], data->data_from_plugin, channels, i);
    }
    data->n_from_plugin = kept;
}

}  // extern "C"
