// What the two IIR filter plug-ins share: the designs offered, the checks of
// the cut-offs, building one filter with its error text, the decimation of
// the filtered stream and the work arrays.
#pragma once

#include "plugin.h"
#include "platform/analysis/iir.h"

#include <memory>
#include <vector>

struct IIRFilterFree {
    void operator()(IIRFilterPtr filter) const { FreeIIRFilterPtr(filter); }
};
// A filter handle released when dropped, and so when the library unloads.
using IIRFilterHandle = std::unique_ptr<IIRFilter, IIRFilterFree>;

// Most frames one call brings; the size of each work array.
constexpr int kIIRWorkFrames = 1000000;
constexpr int kMaxDecimation = 2048;

// Design list item: 0 Bessel, 1 Butterworth, 2 Chebyshev, 3 inverse
// Chebyshev, 4 elliptic, with the plug-ins' fixed ripple and attenuation.
int DesignIIRStage(int design, double rate, double low_cut, double high_cut, IIRFilterPtr filter);

// The four cut-off checks, in their order; writes the first fault into
// setup->error and returns false.
bool CheckCutoffs(PluginDataInfoStr* setup, double low_cut, double high_cut);

// Replaces `slot` by a new filter of the type and order, designed on the
// source rate; false with the error text written when that fails (the slot
// then holds no usable filter).
bool BuildIIRStage(PluginDataInfoStr* setup, IIRFilterHandle& slot, int type, int order, int design,
                   double low_cut, double high_cut);

// Allocates the two work arrays when not yet allocated; false with
// "Не хватает памяти" when that fails.
bool AllocateIIRWork(PluginDataInfoStr* setup, std::vector<double>& x_buffer, std::vector<double>& y_buffer);

// Keeps every `factor`-th of the n samples, counting on from `phase` across
// blocks: kept sample m goes to out[m * stride + channel]. Returns the count
// kept.
int DecimateInto(const double* samples, int n, int factor, int& phase, double* out, int stride, int channel);

// Answer members and the clamp of the decimation factor both plug-ins make
// in their set-up call.
void AnswerIIRSetup(PluginDataInfoStr* setup, int decimation_parameter);
