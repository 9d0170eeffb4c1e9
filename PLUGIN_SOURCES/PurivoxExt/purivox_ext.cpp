// "PurivoxExt": like "Purivox", but each input chooses one of three filter
// chains A, B, C of two stages each; every stage has its own type and
// cut-offs or is switched off.
#include "iir_stage.h"
#include "plugin_common.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kMaxInputs = 8;
constexpr int kChains = 3;
constexpr int kStagesPerChain = 2;
constexpr int kStages = kChains * kStagesPerChain;  // A1, A2, B1, B2, C1, C2
constexpr int kDesignParameter = 8;
constexpr int kOrderParameter = 9;
constexpr int kDecimationParameter = 10;
constexpr int kFirstStageParameter = 11;  // type, low cut, high cut per stage
constexpr int kStageSwitchedOff = 4;      // type item "Отключен"

PluginDataInfoStr DataInfoCopy;
// [i][s]: stage s of the chain of new channel i.
std::array<std::array<IIRFilterHandle, kStagesPerChain>, kMaxInputs> iir_filters;
std::array<std::array<uint8_t, kStagesPerChain>, kMaxInputs> stage_on{};
std::array<int, kMaxInputs> decimation_phase{};
std::vector<double> x_buffer;  // one input's samples, then each stage's result
std::vector<double> y_buffer;  // output of the stage being run

int NewChannels()
{
    return DataInfoCopy.plugin_nch < kMaxInputs ? DataInfoCopy.plugin_nch : kMaxInputs;
}

// Parameter index of the type of stage s of chain c (the cut-offs follow).
int StageParameter(int chain, int stage)
{
    return kFirstStageParameter + 3 * (kStagesPerChain * chain + stage);
}

int ChainOf(const PluginDataInfoStr& setup, int input)
{
    return ClampParameter(setup.parameters_int[input], 0, kChains - 1);
}

bool ReadyForBlocks()
{
    if (x_buffer.empty() || y_buffer.empty()) return false;
    for (int i = 0; i < NewChannels(); ++i)
        for (int s = 0; s < kStagesPerChain; ++s)
            if (stage_on[i][s] && !iir_filters[i][s]) return false;
    return true;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "PurivoxExt", kMaxInputs, 1);
    info->parameters = kFirstStageParameter + 3 * kStages;
    for (int i = 0; i < kMaxInputs; ++i) {
        SetTextF(info->channel_names[i], sizeof info->channel_names[i], "Канал %c", 'A' + i);
        DeclareListParameter(info, i, FormatUtf8("Канал %c", 'A' + i), {"Фильтр A", "Фильтр B", "Фильтр C"}, 0);
    }
    DeclareListParameter(info, kDesignParameter, "Тип фильтра",
                         {"Бесселя", "Баттерворта", "Чебышева", "Инверсный Чебышева", "Эллиптический"}, 0);
    DeclareIntParameter(info, kOrderParameter, "Порядок фильтра (от 3 до 10)", 3, 10, 5);
    DeclareIntParameter(info, kDecimationParameter, "Коэффициент децимации (1...2048)", 1, kMaxDecimation, 1);
    for (int j = 0; j < kStages; ++j) {
        const char chain = static_cast<char>('A' + j / kStagesPerChain);
        const unsigned number = static_cast<unsigned>(j % kStagesPerChain + 1);
        const int type = kFirstStageParameter + 3 * j;
        DeclareListParameter(info, type, FormatUtf8("Фильтр %c%u", chain, number),
                             {"Фильтр нижних частот", "Фильтр верхних частот", "Полосовой фильтр", "Режекторный фильтр",
                              "Отключен"},
                             number == 1 ? 0 : kStageSwitchedOff);
        // A blank before the comma, as the captions always had.
        DeclareRealParameter(info, type + 1, FormatUtf8("Нижняя полоса среза фильтра %c%u , Гц", chain, number), 100.0);
        DeclareRealParameter(info, type + 2, FormatUtf8("Верхняя полоса среза фильтра %c%u , Гц", chain, number), 120.0);
    }
}

void PluginVisualSetting(PluginVisualMainStr*, PluginVisualStr*) {}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    AnswerIIRSetup(setup, kDecimationParameter);
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    // Every stage in use is checked, whether or not an input uses its chain.
    for (int j = 0; j < kStages; ++j) {
        const int type = kFirstStageParameter + 3 * j;
        if (setup->parameters_int[type] == kStageSwitchedOff) continue;
        if (!CheckCutoffs(setup, setup->parameters_dbl[type + 1], setup->parameters_dbl[type + 2])) return;
    }
    for (int i = 0; i < NewChannels(); ++i) {
        for (int s = 0; s < kStagesPerChain; ++s) {
            iir_filters[i][s].reset();
            const int type = StageParameter(ChainOf(*setup, i), s);
            stage_on[i][s] = setup->parameters_int[type] != kStageSwitchedOff ? 1 : 0;
            if (!stage_on[i][s]) continue;
            if (!BuildIIRStage(setup, iir_filters[i][s], setup->parameters_int[type],
                               setup->parameters_int[kOrderParameter], setup->parameters_int[kDesignParameter],
                               setup->parameters_dbl[type + 1], setup->parameters_dbl[type + 2]))
                return;
        }
    }
    if (!AllocateIIRWork(setup, x_buffer, y_buffer)) return;
    decimation_phase.fill(0);
}

void PluginStartInput(PluginDataStr*)
{
    for (int i = 0; i < NewChannels(); ++i) {
        decimation_phase[i] = 0;
        for (int s = 0; s < kStagesPerChain; ++s)
            if (stage_on[i][s]) ResetIIRFilter(iir_filters[i][s].get());
    }
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    data->n_from_plugin = 0;
    if (!ReadyForBlocks() || data->data_to_plugin == nullptr) return;
    const int n = data->n < kIIRWorkFrames ? data->n : kIIRWorkFrames;
    const int channels = NewChannels();
    const int factor = DataInfoCopy.parameters_int[kDecimationParameter];
    int kept = 0;
    for (int i = 0; i < channels; ++i) {
        GatherInput(DataInfoCopy, i, data->data_to_plugin, n, x_buffer.data());
        for (int s = 0; s < kStagesPerChain; ++s) {
            if (!stage_on[i][s]) continue;
            IIRCascadeFiltering(x_buffer.data(), n, iir_filters[i][s].get(), y_buffer.data());
            std::copy_n(y_buffer.begin(), n, x_buffer.begin());
        }
        kept = DecimateInto(x_buffer.data(), n, factor, decimation_phase[i], data->data_from_plugin, channels, i);
    }
    data->n_from_plugin = kept;
}

}  // extern "C"
