// Statistics of one array and polynomial interpolation.
#include "platform/analysis/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

TEST(Statistics, MaxMinReportsTheFirstExtremes)
{
    const std::vector<double> v = {3, -1, 7, 7, -1, 2};
    double hi = 0, lo = 0;
    int ihi = -1, ilo = -1;
    ASSERT_EQ(MaxMin1D(v.data(), 6, &hi, &ihi, &lo, &ilo), 0);
    EXPECT_EQ(hi, 7);
    EXPECT_EQ(ihi, 2);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(ilo, 1);
    ASSERT_EQ(MaxMin1D(v.data(), 1, &hi, &ihi, &lo, &ilo), 0);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(lo, 3);
}

TEST(Statistics, MeanAndPopulationStandardDeviation)
{
    const std::vector<double> v = {2, 4, 4, 4, 5, 5, 7, 9};
    double mean = 0, sd = 0;
    ASSERT_EQ(Mean(v.data(), 8, &mean), 0);
    EXPECT_DOUBLE_EQ(mean, 5.0);
    ASSERT_EQ(StdDev(v.data(), 8, &mean, &sd), 0);
    EXPECT_DOUBLE_EQ(mean, 5.0);
    EXPECT_DOUBLE_EQ(sd, 2.0);

    // A small spread on a large offset keeps its digits.
    std::vector<double> offset;
    for (double x : v) offset.push_back(1e9 + x);
    ASSERT_EQ(StdDev(offset.data(), 8, &mean, &sd), 0);
    EXPECT_NEAR(sd, 2.0, 1e-6);
}

TEST(Statistics, AcDcOfASineWithOffsetOverAnUnevenNumberOfPeriods)
{
    const int n = 1000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.5 + 2.0 * std::sin(2 * std::numbers::pi * i / 77.3 + 0.4);
    double ac = 0, dc = 0;
    ASSERT_EQ(ACDCEstimator(x.data(), n, &ac, &dc), 0);
    EXPECT_NEAR(dc, 1.5, 1e-3);
    EXPECT_NEAR(ac, 2.0 / std::sqrt(2.0), 2e-3);

    std::vector<double> constant(50, -4.0);
    ASSERT_EQ(ACDCEstimator(constant.data(), 50, &ac, &dc), 0);
    EXPECT_DOUBLE_EQ(dc, -4.0);
    EXPECT_NEAR(ac, 0.0, 1e-12);
}

TEST(Statistics, PolyInterpThroughThreePointsIsTheQuadratic)
{
    auto q = [](double t) { return 2.0 - 3.0 * t + 0.5 * t * t; };
    const double t = 1e-3;  // sample spacing as in a delay compensation
    const double xs[3] = {0.0, t, 2 * t};
    const double ys[3] = {q(0.0), q(t), q(2 * t)};
    for (double x : {-0.3 * t, 0.7 * t, 1.9 * t, 2.4 * t}) {
        double y = 0, err = 0;
        ASSERT_EQ(PolyInterp(xs, ys, 3, x, &y, &err), 0);
        EXPECT_NEAR(y, q(x), 1e-12);
    }
    // For a cubic through three points the error estimate is of the size of the true error.
    auto c = [](double x) { return x * x * x; };
    const double cx[3] = {0, 1, 2}, cy[3] = {c(0), c(1), c(2)};
    double y = 0, err = 0;
    ASSERT_EQ(PolyInterp(cx, cy, 3, 1.5, &y, &err), 0);
    EXPECT_LT(std::abs(y - c(1.5)), 2 * std::abs(err) + 1e-12);
    EXPECT_GT(std::abs(err), 0.0);
}

TEST(Statistics, HistogramBinEdges)
{
    // Bins [0,2) [2,4) [4,6) [6,8]: a value on an inner edge goes up, the top
    // value into the last bin, values outside and NaN nowhere.
    const std::vector<double> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, -0.001, 8.001, NAN, 1.9999999};
    int counts[4] = {-1, -1, -1, -1};
    double centres[4] = {};
    ASSERT_EQ(Histogram(v.data(), static_cast<int>(v.size()), 0.0, 8.0, counts, centres, 4), 0);
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{3, 2, 2, 3}));
    EXPECT_EQ(std::vector<double>(centres, centres + 4), (std::vector<double>{1, 3, 5, 7}));

    // A top that rounding would put one bin too far stays in the last bin.
    const double top = 0.3, x[1] = {0.3};
    int c3[3];
    double m3[3];
    ASSERT_EQ(Histogram(x, 1, 0.0, top, c3, m3, 3), 0);
    EXPECT_EQ(c3[2], 1);

    EXPECT_EQ(Histogram(v.data(), 3, 1.0, 1.0, counts, centres, 4), kAnalysisBadRange);
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Histogram(v.data(), 3, 0.0, 1.0, counts, centres, 0), kAnalysisBadRange);
}

TEST(Statistics, RefusedArguments)
{
    double v[3] = {1, 2, 3}, a = 0, b = 0;
    int i = 0, j = 0;
    EXPECT_EQ(MaxMin1D(v, 0, &a, &i, &b, &j), kAnalysisBadCount);
    EXPECT_EQ(MaxMin1D(nullptr, 3, &a, &i, &b, &j), kAnalysisNullPointer);
    EXPECT_EQ(Mean(v, 0, &a), kAnalysisBadCount);
    EXPECT_EQ(StdDev(v, -1, &a, &b), kAnalysisBadCount);
    EXPECT_EQ(ACDCEstimator(v, 2, &a, &b), kAnalysisBadCount);
    const double xs[3] = {0, 1, 1};
    EXPECT_EQ(PolyInterp(xs, v, 3, 0.5, &a, &b), kAnalysisEqualAbscissae);
    EXPECT_EQ(PolyInterp(xs, v, 0, 0.5, &a, &b), kAnalysisBadCount);
}

}  // namespace
