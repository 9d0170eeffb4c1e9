// Analog low-pass prototypes of the IIR designs, edge at 1 rad/s with the
// meaning of the edge given in iir.h. Internal to the analysis layer.
#pragma once

#include <complex>
#include <vector>

namespace analysis_detail {

// H(s) = k * prod(s - zeros) / prod(s - poles), k chosen later so that the
// gain at the pass-band reference point is `reference_gain`.
struct Prototype {
    std::vector<std::complex<double>> poles;
    std::vector<std::complex<double>> zeros;
    double reference_gain = 1.0;
};

Prototype butterworth_prototype(int order);
Prototype chebyshev_prototype(int order, double ripple_db);
Prototype inverse_chebyshev_prototype(int order, double attenuation_db);
Prototype elliptic_prototype(int order, double ripple_db, double attenuation_db);
Prototype bessel_prototype(int order);

// Selectivity k = pass-band edge / stop-band edge of the elliptic prototype of
// this order, ripple and attenuation (the degree equation solved for k).
double elliptic_selectivity(int order, double ripple_db, double attenuation_db);

}  // namespace analysis_detail
