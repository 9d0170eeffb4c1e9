// Statistics of one array and polynomial interpolation.
#include "platform/analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

extern "C" {

int MaxMin1D(const double* values, int count, double* maximum, int* maximum_index,
             double* minimum, int* minimum_index)
{
    if (values == nullptr || maximum == nullptr || maximum_index == nullptr || minimum == nullptr ||
        minimum_index == nullptr)
        return kAnalysisNullPointer;
    if (count < 1) return kAnalysisBadCount;
    // Both searches start at element 0 and move only on a strict improvement, so ties keep the
    // earlier index: 3, 7, 7, 1 gives maximum index 1 and minimum index 3.
    int hi = 0, lo = 0;
    for (int i = 1; i < count; ++i) {
        if (values[i] > values[hi]) hi = i;
        if (values[i] < values[lo]) lo = i;
    }
    *maximum = values[hi];
    *maximum_index = hi;
    *minimum = values[lo];
    *minimum_index = lo;
    return kAnalysisOk;
}

int Mean(const double* values, int count, double* mean)
{
    if (values == nullptr || mean == nullptr) return kAnalysisNullPointer;
    if (count < 1) return kAnalysisBadCount;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += values[i];
    *mean = sum / count;
    return kAnalysisOk;
}

int StdDev(const double* values, int count, double* mean, double* standard_deviation)
{
    if (standard_deviation == nullptr) return kAnalysisNullPointer;
    double m = 0.0;
    // Mean checks values and count. The result goes into a local first, so the caller's mean is
    // written only once every check has passed.
    if (int status = Mean(values, count, &m); status != kAnalysisOk) return status;
    if (mean == nullptr) return kAnalysisNullPointer;
    // Two passes: the deviations are summed around the mean, which keeps a
    // small spread on a large offset accurate.
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += (values[i] - m) * (values[i] - m);
    *mean = m;
    *standard_deviation = std::sqrt(sum / count);
    return kAnalysisOk;
}

int ACDCEstimator(const double* values, int count, double* ac_estimate, double* dc_estimate)
{
    if (values == nullptr || ac_estimate == nullptr || dc_estimate == nullptr)
        return kAnalysisNullPointer;
    // With two samples the weights are 0 and 1, so a single sample would decide the result and the
    // AC part would vanish. Three samples give 0, 0.75 and 0.75.
    if (count < 3) return kAnalysisBadCount;
    double step = 2.0 * std::numbers::pi / count;
    double weight_sum = 0.0, weighted = 0.0;
    for (int i = 0; i < count; ++i) {
        double w = 0.5 - 0.5 * std::cos(step * i);
        weight_sum += w;
        weighted += w * values[i];
    }
    double dc = weighted / weight_sum;
    double power = 0.0;
    for (int i = 0; i < count; ++i) {
        // The weights must match those of the first pass, because the power is divided by that
        // pass's weight_sum.
        double w = 0.5 - 0.5 * std::cos(step * i);
        power += w * (values[i] - dc) * (values[i] - dc);
    }
    *dc_estimate = dc;
    *ac_estimate = std::sqrt(power / weight_sum);
    return kAnalysisOk;
}

int PolyInterp(const double* x_values, const double* y_values, int count, double x,
               double* interpolated_y, double* error_estimate)
{
    if (x_values == nullptr || y_values == nullptr || interpolated_y == nullptr ||
        error_estimate == nullptr)
        return kAnalysisNullPointer;
    if (count < 1) return kAnalysisBadCount;
    // Equal abscissae would make ho - hp zero in the tableau below, so each pair is compared
    // before any work starts.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (x_values[i] == x_values[j]) return kAnalysisEqualAbscissae;
    // Neville's scheme with the tableau differences c (upwards) and d
    // (downwards), starting from the point nearest x.
    std::vector<double> c(y_values, y_values + count), d(y_values, y_values + count);
    int nearest = 0;
    for (int i = 1; i < count; ++i)
        if (std::abs(x - x_values[i]) < std::abs(x - x_values[nearest])) nearest = i;
    // The nearest ordinate is the degree 0 result; every pass of the loop adds a correction that
    // raises the degree by one. With one point the loop does not run and the error estimate is 0.
    double y = y_values[nearest];
    double dy = 0.0;
    int ns = nearest - 1;
    for (int m = 1; m < count; ++m) {
        for (int i = 0; i < count - m; ++i) {
            double ho = x_values[i] - x;
            double hp = x_values[i + m] - x;
            // The ascending index matters: c[i + 1] still holds the previous column's value when
            // it is read, and c[i] is overwritten only afterwards.
            double ratio = (c[i + 1] - d[i]) / (ho - hp);
            d[i] = hp * ratio;
            c[i] = ho * ratio;
        }
        // Go towards the centre of the tableau: up (c) while there is room
        // below the current position, else down (d).
        dy = (2 * (ns + 1) < count - m) ? c[ns + 1] : d[ns--];
        y += dy;
    }
    *interpolated_y = y;
    *error_estimate = dy;
    return kAnalysisOk;
}

int Histogram(const double* values, int count, double base, double top, int* counts, double* centres,
              int bins)
{
    if (values == nullptr || counts == nullptr || centres == nullptr) return kAnalysisNullPointer;
    // A count of 0 is accepted and leaves every bin empty.
    if (count < 0) return kAnalysisBadCount;
    if (bins < 1) return kAnalysisBadRange;
    std::fill(counts, counts + bins, 0);
    // This also catches NaN edges, infinite edges and a difference that overflows. The centres are
    // then all set to base so that they hold defined values.
    if (!(base < top) || !std::isfinite(top - base)) {
        std::fill(centres, centres + bins, base);
        return kAnalysisBadRange;
    }
    double width = (top - base) / bins;
    for (int i = 0; i < bins; ++i) centres[i] = base + (i + 0.5) * width;
    for (int i = 0; i < count; ++i) {
        double x = values[i];
        // Written as a negation so that NaN is skipped too. What remains is not below base, so the
        // cast's truncation rounds down.
        if (!(x >= base && x <= top)) continue;
        // Scaling by bins / range keeps exact edges exact; rounding can
        // still carry a value just below top one bin too far.
        int bin = static_cast<int>((x - base) / (top - base) * bins);
        // With base 0, top 10 and 5 bins, x = 4 lands in bin 2, while x = 10 computes 5 and is
        // brought back to bin 4.
        ++counts[std::min(bin, bins - 1)];
    }
    return kAnalysisOk;
}

}  // extern "C"
