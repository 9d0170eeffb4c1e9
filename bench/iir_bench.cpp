// Cascade filtering as the filter plug-ins run it: each channel gathered out
// of interleaved frames and filtered with its own handle, for 1 and 8
// channels and band-pass designs of order 4 and 10. Its limit is the
// hand-written biquad loop over the same gathered data with the same
// sections (direct form II transposed, every section in turn over each
// sample, the state in locals), timed in turns with it. Printed per case:
// ns per section per sample of each (medians of the rounds) and ratio=,
// library to hand-written loop.
#include "platform/analysis/iir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 10000;
constexpr int kRounds = 31;

struct Coefficients {
    double b0, b1, b2, a1, a2;
};

// The hand-written loop: every section in turn over each sample.
void HandWrittenCascade(const std::vector<Coefficients>& c, std::vector<double>& state, const double* x, double* y,
                        int n)
{
    const std::size_t sections = c.size();
    std::array<double, 2 * kIIRMaxOrder> s{};
    std::copy(state.begin(), state.end(), s.begin());
    for (int i = 0; i < n; ++i) {
        double v = x[i];
        for (std::size_t k = 0; k < sections; ++k) {
            const double out = c[k].b0 * v + s[2 * k];
            s[2 * k] = c[k].b1 * v - c[k].a1 * out + s[2 * k + 1];
            s[2 * k + 1] = c[k].b2 * v - c[k].a2 * out;
            v = out;
        }
        y[i] = v;
    }
    std::copy_n(s.begin(), state.size(), state.begin());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_CascadeFiltering(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    std::vector<IIRFilterPtr> filters;
    std::vector<std::vector<Coefficients>> coefficients;
    std::vector<std::vector<double>> states;
    for (int c = 0; c < channels; ++c) {
        filters.push_back(AllocIIRFilterPtr(kIIRBandPass, order));
        Elp_CascadeCoef(10000.0, 100.0, 300.0, 0.5, 60.0, filters.back());
        std::vector<Coefficients> sections;
        for (const IIRSection& s : filters.back()->sections) sections.push_back({s.b0, s.b1, s.b2, s.a1, s.a2});
        states.emplace_back(2 * sections.size(), 0.0);
        coefficients.push_back(std::move(sections));
    }
    const int sections = static_cast<int>(filters.front()->sections.size());
    std::vector<double> frames(static_cast<std::size_t>(kFrames) * channels);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = std::sin(0.01 * static_cast<double>(i));
    std::vector<double> x(kFrames), y(kFrames);
    const auto gather = [&](int c) {
        for (int k = 0; k < kFrames; ++k) x[static_cast<std::size_t>(k)] = frames[static_cast<std::size_t>(k) * channels + c];
    };

    std::vector<double> library_ns, hand_ns;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Who goes first changes every round.
            for (int turn = 0; turn < 2; ++turn) {
                const bool library = (round + turn) % 2 == 0;
                const auto t0 = Clock::now();
                for (int c = 0; c < channels; ++c) {
                    gather(c);
                    if (library)
                        IIRCascadeFiltering(x.data(), kFrames, filters[static_cast<std::size_t>(c)], y.data());
                    else
                        HandWrittenCascade(coefficients[static_cast<std::size_t>(c)], states[static_cast<std::size_t>(c)],
                                           x.data(), y.data(), kFrames);
                    benchmark::DoNotOptimize(y.data());
                }
                const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                                  (static_cast<double>(kFrames) * channels * sections);
                (library ? library_ns : hand_ns).push_back(ns);
            }
        }
    }
    const double library = Median(library_ns), hand = Median(hand_ns);
    state.counters["ns_per_section_sample"] = library;
    state.counters["hand_written_ns_per_section_sample"] = hand;
    state.counters["ratio"] = library / hand;
    state.counters["sections"] = sections;
    std::printf("iir_bench: %d channel(s), %d sections: %.2f ns per section and sample, hand-written loop %.2f; "
                "ratio=%.2f\n",
                channels, sections, library, hand, library / hand);
    for (IIRFilterPtr f : filters) FreeIIRFilterPtr(f);
}
BENCHMARK(BM_CascadeFiltering)->Args({1, 4})->Args({8, 4})->Args({1, 10})->Args({8, 10})->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
