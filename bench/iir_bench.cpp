// Cascade filtering cost in ns per section per sample, against the aim of
// 3 ns with 8 channels. The 8-channel case works like the filter plug-ins:
// each channel is gathered out of the interleaved frames and filtered with
// its own handle.
#include "platform/analysis/iir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr double kAimNsPerSectionSample = 3.0;
constexpr int kFrames = 10000;

void BM_CascadeFiltering(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    std::vector<IIRFilterPtr> filters;
    for (int c = 0; c < channels; ++c) {
        filters.push_back(AllocIIRFilterPtr(kIIRBandPass, order));
        Elp_CascadeCoef(10000.0, 100.0, 300.0, 0.5, 60.0, filters.back());
    }
    const int sections = static_cast<int>(filters.front()->sections.size());
    std::vector<double> frames(static_cast<std::size_t>(kFrames) * channels);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = std::sin(0.01 * i);
    std::vector<double> x(kFrames), y(kFrames);

    double total_ns = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < kFrames; ++k) x[k] = frames[static_cast<std::size_t>(k) * channels + c];
            IIRCascadeFiltering(x.data(), kFrames, filters[c], y.data());
            benchmark::DoNotOptimize(y.data());
        }
        total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    double per = total_ns / (static_cast<double>(state.iterations()) * kFrames * channels * sections);
    state.counters["ns_per_section_sample"] = per;
    state.counters["ratio_to_aim"] = per / kAimNsPerSectionSample;
    state.counters["sections"] = sections;
    for (IIRFilterPtr f : filters) FreeIIRFilterPtr(f);
}
BENCHMARK(BM_CascadeFiltering)->Args({1, 4})->Args({8, 4})->Args({1, 10})->Args({8, 10});

}  // namespace

BENCHMARK_MAIN();
