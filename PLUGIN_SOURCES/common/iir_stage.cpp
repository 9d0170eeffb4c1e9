/*
 * Takes a filter from its settings to its thinned output. At set-up the cut-offs are checked, the
 * filter is built and the work arrays are allocated, each step returning false once it has put a
 * message into setup->error. BuildIIRStage does not repeat the cut-off checks, so CheckCutoffs has
 * to come first. Filter, buffers and decimation phase belong to the caller; nothing is kept here
 * between calls.
 */
#include "iir_stage.h"

#include "plugin_common.h"

#include <new>

namespace {

constexpr double kChebyshevRipple_dB = 0.1;
constexpr double kInverseChebyshevAttenuation_dB = 60.0;
constexpr double kEllipticRipple_dB = 1.0;
constexpr double kEllipticAttenuation_dB = 60.0;

}  // namespace

int DesignIIRStage(int design, double rate, double low_cut, double high_cut, IIRFilterPtr filter)
{
    switch (design) {
    case 0: return Bessel_CascadeCoef(rate, low_cut, high_cut, filter);
    case 1: return Bw_CascadeCoef(rate, low_cut, high_cut, filter);
    case 2: return Ch_CascadeCoef(rate, low_cut, high_cut, kChebyshevRipple_dB, filter);
    case 3: return InvCh_CascadeCoef(rate, low_cut, high_cut, kInverseChebyshevAttenuation_dB, filter);
    case 4:
        return Elp_CascadeCoef(rate, low_cut, high_cut, kEllipticRipple_dB, kEllipticAttenuation_dB, filter);
    default: return kAnalysisBadFilterType;
    }
}

// All limits are strict: at 48000 frames per second a cut-off of 24000 is refused. No check for a
// positive high_cut is needed, since it must exceed a low_cut already above 0.
bool CheckCutoffs(PluginDataInfoStr* setup, double low_cut, double high_cut)
{
    const double half_rate = setup->rate[0] / 2.0;
    const char* fault = nullptr;
    if (low_cut <= 0.0)
        fault = "Неверная нижняя частота среза. Должна быть больше 0.";
    else if (low_cut >= half_rate)
        fault = "Неверная нижняя частота среза. Должна быть меньше половины частоты дискретизации АЦП";
    else if (high_cut >= half_rate)
        fault = "Неверная верхняя частота среза. Должна быть меньше половины частоты дискретизации АЦП";
    else if (low_cut >= high_cut)
        fault = "Неверная нижняя частота среза. Должна быть меньше верхней частоты среза.";
    if (fault == nullptr) return true;
    SetText(setup->error, fault);
    return false;
}

bool BuildIIRStage(PluginDataInfoStr* setup, IIRFilterHandle& slot, int type, int order, int design,
                   double low_cut, double high_cut)
{
    // The new filter is allocated before reset frees the old one. After a failed design the slot
    // is still non-null, so callers must go by the return value.
    slot.reset(AllocIIRFilterPtr(type, order));
    if (!slot) {
        SetText(setup->error, "Ошибка создания фильтра.");
        return false;
    }
    const int status = DesignIIRStage(design, setup->rate[0], low_cut, high_cut, slot.get());
    if (status != 0) {
        SetTextF(setup->error, sizeof setup->error, "Ошибка создания фильтра. Код ошибки %d.", status);
        return false;
    }
    return true;
}

bool AllocateIIRWork(PluginDataInfoStr* setup, std::vector<double>& x_buffer, std::vector<double>& y_buffer)
{
    try {
        // If only y_buffer fails, x_buffer is kept and the next call asks just for the missing
        // one.
        if (x_buffer.empty()) x_buffer.resize(kIIRWorkFrames);
        if (y_buffer.empty()) y_buffer.resize(kIIRWorkFrames);
    } catch (const std::bad_alloc&) {
        SetText(setup->error, "Не хватает памяти");
        return false;
    }
    return true;
}

// With factor 3, phase 0 and 7 samples, samples 0, 3 and 6 are kept and phase ends at 1; the next
// block then keeps its sample 2, exactly three after the last. Because phase is advanced here,
// channels of the same block must each start from the same value to stay aligned.
int DecimateInto(const double* samples, int n, int factor, int& phase, double* out, int stride, int channel)
{
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        if (phase == 0) out[static_cast<std::size_t>(kept++) * stride + channel] = samples[k];
        phase = (phase + 1) % factor;
    }
    return kept;
}

void AnswerIIRSetup(PluginDataInfoStr* setup, int decimation_parameter)
{
    setup->input_kadrs_min = 10;
    setup->input_kadrs_max = kIIRWorkFrames;
    setup->plugin_nch = setup->adc_nch;
    // The clamp also keeps the division below from meeting 0; the corrected factor is written
    // back, so a setting of 0 becomes 1.
    const int32_t factor = ClampParameter(setup->parameters_int[decimation_parameter], 1, kMaxDecimation);
    setup->parameters_int[decimation_parameter] = factor;
    setup->plugin_channel_rate = setup->rate[0] / factor;
    for (int i = 0; i < setup->plugin_nch && i < PLUGIN_MAX_CHANNELS; ++i)
        SetTextF(setup->plugin_channel_names[i], sizeof setup->plugin_channel_names[i], "Канал %c", 'A' + i);
}
