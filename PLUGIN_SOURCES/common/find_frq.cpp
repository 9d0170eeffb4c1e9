// Dominant frequency of a block: centre the samples between their extremes,
// window them with the 4-term Blackman-Harris window, take the power
// spectrum, and accept its largest line only when it stands out from the
// average line; the frequency is then the power-weighted mean around it.
#include "find_frq.h"

#include "platform/analysis/spectrum.h"
#include "platform/analysis/statistics.h"

namespace {

constexpr double kDominanceFactor = 40.0;  // peak line over average line
constexpr int kPeakSpanLines = 11;

}  // namespace

double FindFRQ(double* samples, int n, double rate, double* spectrum)
{
    // The operations' statuses are not examined one by one: a refusal leaves
    // the outputs as initialised here, which ends in 0.0.
    double largest = 0.0, smallest = 0.0;
    int largest_at = 0, smallest_at = 0;
    if (MaxMin1D(samples, n, &largest, &largest_at, &smallest, &smallest_at) != kAnalysisOk) return 0.0;
    double middle = (largest + smallest) / 2.0;
    for (int i = 0; i < n; ++i) samples[i] -= middle;

    WindowConst constants{};
    ScaledWindow(samples, n, kWindow4TermBlackmanHarris, &constants);
    double df = 0.0;
    if (AutoPowerSpectrum(samples, n, 1.0 / rate, spectrum, &df) != kAnalysisOk) return 0.0;

    int lines = n / 2;
    double peak = 0.0, low = 0.0, average = 0.0;
    int peak_at = 0, low_at = 0;
    MaxMin1D(spectrum, lines, &peak, &peak_at, &low, &low_at);
    Mean(spectrum, lines, &average);
    if (average == 0.0) return 0.0;
    if (kDominanceFactor * average > peak) return 0.0;

    double frequency = 0.0, power = 0.0;
    if (PowerFrequencyEstimate(spectrum, lines, -1.0, constants, df, kPeakSpanLines, &frequency, &power) !=
        kAnalysisOk)
        return 0.0;
    return frequency;
}
