// Statistics of one array and polynomial interpolation.
//
// Our definitions:
// - MaxMin1D reports the first index of the largest and of the smallest value.
// - StdDev is the population standard deviation: sqrt(sum (x - mean)^2 / n).
// - ACDCEstimator weights the samples with a periodic Hann window
//   w_i = 0.5 - 0.5 cos(2 pi i / n), which keeps a block that holds no whole
//   number of periods from biasing the result: DC = sum(w x) / sum(w),
//   AC = sqrt(sum(w (x - DC)^2) / sum(w)), the RMS of the alternating part.
//   It needs at least 3 samples.
// - PolyInterp evaluates the polynomial of degree n - 1 through the n points
//   by Neville's scheme; the error estimate is the last correction applied
//   (the difference to the next lower degree).
// - Histogram divides base .. top into `bins` equal bins; bin i holds the
//   values x with base + i w <= x < base + (i + 1) w (w = (top - base) / bins),
//   the last bin also holds x = top; values outside base .. top (and NaN) are
//   not counted. centres[i] = base + (i + 0.5) w. base must lie below top
//   (else kAnalysisBadRange, with the counts zeroed).
// - Status codes: analysis_status.h; an array or output that is null gives
//   kAnalysisNullPointer, a count below 1 (ACDCEstimator: 3) gives
//   kAnalysisBadCount. On an error the outputs are left as they were.
#pragma once

#include "platform/analysis/analysis_status.h"

extern "C" {

int MaxMin1D(const double* values, int count, double* maximum, int* maximum_index,
             double* minimum, int* minimum_index);
int Mean(const double* values, int count, double* mean);
int StdDev(const double* values, int count, double* mean, double* standard_deviation);
int ACDCEstimator(const double* values, int count, double* ac_estimate, double* dc_estimate);
int PolyInterp(const double* x_values, const double* y_values, int count, double x,
               double* interpolated_y, double* error_estimate);
int Histogram(const double* values, int count, double base, double top, int* counts, double* centres,
              int bins);

}  // extern "C"
