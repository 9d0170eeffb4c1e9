// IIR filters as cascades of second-order sections, designed in double
// precision, and the one-shot high-pass filters.
//
// Design: an analog low-pass prototype (Bessel, Butterworth, Chebyshev,
// inverse Chebyshev, elliptic) is turned into the requested type by the
// usual frequency transform, mapped to z by the bilinear transform with the
// cut-offs pre-warped (W = tan(pi f / fs)), and split into sections of
//     H_k(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
// each run in transposed direct form II. Complex poles are paired with their
// conjugates, each pole pair with the nearest zero pair; sections are run from
// the least to the most resonant.
//
// Our definitions:
// - Type codes: 0 low-pass, 1 high-pass, 2 band-pass, 3 band-stop.
// - Order: the order of the low-pass prototype. Low-pass and high-pass
//   filters have `order` poles in (order + 1) / 2 sections; band-pass and
//   band-stop filters have 2 x `order` poles in `order` sections.
// - Cut-offs: low-pass and high-pass use the lower cut-off `fl` only (`fh` is
//   neither used nor checked); band-pass and band-stop use the band fl .. fh.
//   Every cut-off used must lie strictly between 0 and fs / 2.
// - What the cut-off means, per design (the same frequency maps to both band
//   edges of band-pass and band-stop filters):
//     Butterworth, Bessel: -3.01 dB (half power);
//     Chebyshev, elliptic: end of the pass band, where the gain is -ripple dB;
//     inverse Chebyshev: start of the stop band, where the gain is
//       -attenuation dB (the stop band has at least that attenuation).
//   The elliptic stop band then starts where the order allows.
// - Pass-band gain: 1 at DC (low-pass, band-stop), at fs / 2 (high-pass) and
//   at the band centre (band-pass, the geometric mean of the pre-warped
//   edges); for Chebyshev and elliptic filters of even order, whose ripple
//   starts at the bottom, it is 10^(-ripple / 20) there.
// - Ripple and attenuation in dB, both above 0; for the elliptic design the
//   attenuation must exceed the ripple.
// - Status codes: analysis_status.h. A failed design leaves the handle
//   undesigned (its state cleared); filtering with an undesigned handle
//   copies input to output and returns kAnalysisNotDesigned.
#pragma once

#include "platform/analysis/analysis_status.h"

#include <vector>

constexpr int kIIRLowPass = 0;
constexpr int kIIRHighPass = 1;
constexpr int kIIRBandPass = 2;
constexpr int kIIRBandStop = 3;
constexpr int kIIRMaxOrder = 30;

// One second-order section with its state (a0 is 1).
struct IIRSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};

// A filter handle: type and order fixed at allocation, the sections filled by
// a design, their state carried from one block to the next.
struct IIRFilter {
    int type = kIIRLowPass;
    int order = 0;
    bool designed = false;
    std::vector<IIRSection> sections;
};
using IIRFilterPtr = IIRFilter*;

// C linkage: the operations keep their plain names.
extern "C" {

// A new handle with cleared state; null for an unknown type or an order
// outside 1 .. kIIRMaxOrder.
IIRFilterPtr AllocIIRFilterPtr(int type, int order);
// Releases a handle (null is accepted). Returns 0.
int FreeIIRFilterPtr(IIRFilterPtr filter);
// Clears the state kept between blocks. Returns 0, or kAnalysisNullPointer.
int ResetIIRFilter(IIRFilterPtr filter);

// Designs the handle's type and order; the state is cleared.
int Bessel_CascadeCoef(double fs, double fl, double fh, IIRFilterPtr filter);
int Bw_CascadeCoef(double fs, double fl, double fh, IIRFilterPtr filter);
int Ch_CascadeCoef(double fs, double fl, double fh, double ripple_db, IIRFilterPtr filter);
int InvCh_CascadeCoef(double fs, double fl, double fh, double attenuation_db, IIRFilterPtr filter);
int Elp_CascadeCoef(double fs, double fl, double fh, double ripple_db, double attenuation_db,
                    IIRFilterPtr filter);

// Filters `count` samples into `output` (which may be `input`), continuing
// from the state the previous block left.
int IIRCascadeFiltering(const double* input, int count, IIRFilterPtr filter, double* output);

// High-pass of one array from cleared state, cut-off as for the designs
// above; nothing is kept. `output` may be `input`.
int Bw_HPF(const double* input, int count, double fs, double fc, int order, double* output);
int Ch_HPF(const double* input, int count, double fs, double fc, double ripple_db, int order,
           double* output);
int InvCh_HPF(const double* input, int count, double fs, double fc, double attenuation_db,
              int order, double* output);
int Elp_HPF(const double* input, int count, double fs, double fc, double ripple_db,
            double attenuation_db, int order, double* output);

}  // extern "C"
