// Auto power spectrum of 1,000,000 points against FFTW's bare real-to-complex
// transform of the same size, timed in the same run; the aim is a ratio of 2.
#include "platform/analysis/spectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kPoints = 1000000;
constexpr double kAimRatio = 2.0;

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Each iteration runs both transforms back to back, so the time the library itself reports covers
// the pair; only the counters tell them apart.
void BM_SpectrumAgainstBareTransform(benchmark::State& state)
{
    std::vector<double> samples(kPoints);
    // Over the million points the sines make about 159.2 and 58,887.3 cycles, so neither falls
    // exactly on a bin.
    for (int i = 0; i < kPoints; ++i) samples[i] = std::sin(0.001 * i) + 0.1 * std::sin(0.37 * i);
    std::vector<double> spectrum(kPoints / 2);
    double df = 0.0;

    double* in = fftw_alloc_real(kPoints);
    // A real transform of n points yields n/2 + 1 complex values.
    fftw_complex* out = fftw_alloc_complex(kPoints / 2 + 1);
    fftw_plan bare = fftw_plan_dft_r2c_1d(kPoints, in, out, FFTW_ESTIMATE);
    // Filled after planning, an order that stays right even with planner flags that overwrite the
    // arrays. The out-of-place transform leaves its input intact, so one fill serves every
    // iteration.
    for (int i = 0; i < kPoints; ++i) in[i] = samples[i];
    AutoPowerSpectrum(samples.data(), kPoints, 1e-6, spectrum.data(), &df);  // plan made outside the timing

    double spectrum_ms = 0.0, bare_ms = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fftw_execute(bare);
        benchmark::DoNotOptimize(out);
        bare_ms += elapsed_ms(start);
        start = std::chrono::steady_clock::now();
        AutoPowerSpectrum(samples.data(), kPoints, 1e-6, spectrum.data(), &df);
        benchmark::DoNotOptimize(spectrum.data());
        spectrum_ms += elapsed_ms(start);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["spectrum_ms"] = spectrum_ms / n;
    state.counters["bare_r2c_ms"] = bare_ms / n;
    state.counters["ratio"] = spectrum_ms / bare_ms;
    // At or below 1 the aim is met: 30 ms against 10 ms gives ratio 3 and 1.5 here.
    state.counters["ratio_to_aim"] = spectrum_ms / bare_ms / kAimRatio;
    fftw_destroy_plan(bare);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_SpectrumAgainstBareTransform)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
