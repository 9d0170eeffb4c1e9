// Real-to-complex transforms on FFTW3 with plans made once per size.
// Internal to the analysis layer.
#pragma once

#include <complex>
#include <span>

namespace analysis_detail {

// The n / 2 + 1 complex coefficients of the transform of `samples`
// (n = samples.size() >= 1), in a buffer of the calling thread that stays
// valid until its next transform. Throws std::bad_alloc when out of memory.
std::span<const std::complex<double>> real_transform(std::span<const double> samples);

}  // namespace analysis_detail
