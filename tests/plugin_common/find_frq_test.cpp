// Frequency estimate shared by the multimeter and XY oscilloscope plug-ins.
#include "find_frq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Makes n samples of a sine of f Hz taken at `rate` per second. The phase of 0.2 keeps the first
// sample off the offset itself.
std::vector<double> sine(int n, double f, double rate, double offset = 0.0)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = offset + std::sin(2 * std::numbers::pi * f * i / rate + 0.2);
    return x;
}

TEST(FindFRQ, SineFrequencies)
{
    struct Case {
        int n;
        double f, rate, offset, tolerance;
    };
    const std::vector<Case> cases = {
        {1000, 50.0, 10000.0, 0.0, 0.1},
        {1000, 50.0, 10000.0, 5.0, 0.1},     // an offset is centred away
        {10000, 1234.5, 48000.0, -2.0, 0.1},
        {1001, 317.0, 10000.0, 0.0, 0.5},    // odd count: 500 lines
    };
    std::vector<double> spectrum(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        // FindFRQ overwrites its input, so each case gets fresh samples.
        std::vector<double> x = sine(c.n, c.f, c.rate, c.offset);
        EXPECT_NEAR(FindFRQ(x.data(), c.n, c.rate, spectrum.data()), c.f, c.tolerance);
    }
}

TEST(FindFRQ, NoDominantFrequency)
{
    std::vector<double> spectrum(1000);
    // Once centred, a constant is all zeros and no line stands out.
    std::vector<double> constant(1000, 3.25);
    EXPECT_EQ(FindFRQ(constant.data(), 1000, 10000.0, spectrum.data()), 0.0);

    // The fixed seed repeats the same noise on each run.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> noise(1000);
    for (double& v : noise) v = u(gen);
    EXPECT_EQ(FindFRQ(noise.data(), 1000, 10000.0, spectrum.data()), 0.0);

    std::vector<double> one(1, 1.0);
    EXPECT_EQ(FindFRQ(one.data(), 1, 10000.0, spectrum.data()), 0.0);
}

TEST(FindFRQ, LeavesTheSamplesCentredAndWindowed)
{
    std::vector<double> x = sine(1000, 50.0, 10000.0, 4.0);
    // One double for each spectrum line, half the number of samples.
    std::vector<double> spectrum(500);
    FindFRQ(x.data(), 1000, 10000.0, spectrum.data());
    // The window ends near zero; an uncentred, unwindowed sample would read about 4.
    EXPECT_NEAR(x[0], 0.0, 1e-3);
    EXPECT_LT(std::abs(x[500]), 4.0);
}

}  // namespace
