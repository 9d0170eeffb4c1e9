// IIR handles, cascade filtering and the one-shot high-pass filters.
#include "platform/analysis/iir.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Runs G consecutive sections over the block, sample by sample, with their
// state in locals: the G recursions are independent within one sample, so
// they overlap in the pipeline instead of waiting on each other. Each section
// does exactly the same arithmetic whatever the grouping, so the result does
// not depend on how a signal is cut into blocks.
template <int G>
void run_group(IIRSection* sec, const double* in, double* out, int count)
{
    double b0[G], b1[G], b2[G], a1[G], a2[G], s1[G], s2[G];
    for (int g = 0; g < G; ++g) {
        b0[g] = sec[g].b0;
        b1[g] = sec[g].b1;
        b2[g] = sec[g].b2;
        a1[g] = sec[g].a1;
        a2[g] = sec[g].a2;
        s1[g] = sec[g].s1;
        s2[g] = sec[g].s2;
    }
    for (int i = 0; i < count; ++i) {
        double v = in[i];
        for (int g = 0; g < G; ++g) {
            double y = b0[g] * v + s1[g];
            s1[g] = b1[g] * v - a1[g] * y + s2[g];
            s2[g] = b2[g] * v - a2[g] * y;
            v = y;
        }
        out[i] = v;
    }
    for (int g = 0; g < G; ++g) {
        sec[g].s1 = s1[g];
        sec[g].s2 = s2[g];
    }
}

void run_sections(std::vector<IIRSection>& sections, const double* in, double* out, int count)
{
    std::size_t k = 0;
    const double* source = in;
    if (sections.empty()) {
        if (out != in) std::memmove(out, in, sizeof(double) * static_cast<std::size_t>(count));
        return;
    }
    while (k < sections.size()) {
        std::size_t left = sections.size() - k;
        switch (std::min<std::size_t>(left, 4)) {
        case 4: run_group<4>(&sections[k], source, out, count); k += 4; break;
        case 3: run_group<3>(&sections[k], source, out, count); k += 3; break;
        case 2: run_group<2>(&sections[k], source, out, count); k += 2; break;
        default: run_group<1>(&sections[k], source, out, count); k += 1; break;
        }
        source = out;
    }
}

// A one-shot high-pass: a filter of its own, designed, run once, dropped.
template <class Design>
int one_shot_high_pass(const double* input, int count, int order, double* output, Design design)
{
    if (input == nullptr || output == nullptr) return kAnalysisNullPointer;
    if (count < 0) return kAnalysisBadCount;
    if (order < 1 || order > kIIRMaxOrder) return kAnalysisBadOrder;
    IIRFilter filter;
    filter.type = kIIRHighPass;
    filter.order = order;
    if (int status = design(&filter); status != kAnalysisOk) return status;
    return IIRCascadeFiltering(input, count, &filter, output);
}

}  // namespace

extern "C" {

IIRFilterPtr AllocIIRFilterPtr(int type, int order)
{
    if (type < kIIRLowPass || type > kIIRBandStop) return nullptr;
    if (order < 1 || order > kIIRMaxOrder) return nullptr;
    auto filter = std::make_unique<IIRFilter>();
    filter->type = type;
    filter->order = order;
    // Room for the largest design, so a design never grows the handle.
    filter->sections.reserve(type == kIIRBandPass || type == kIIRBandStop ? order : (order + 1) / 2);
    return filter.release();
}

int FreeIIRFilterPtr(IIRFilterPtr filter)
{
    std::unique_ptr<IIRFilter> owned(filter);
    return kAnalysisOk;
}

int ResetIIRFilter(IIRFilterPtr filter)
{
    if (filter == nullptr) return kAnalysisNullPointer;
    for (IIRSection& s : filter->sections) s.s1 = s.s2 = 0.0;
    return kAnalysisOk;
}

int IIRCascadeFiltering(const double* input, int count, IIRFilterPtr filter, double* output)
{
    if (input == nullptr || output == nullptr || filter == nullptr) return kAnalysisNullPointer;
    if (count < 0) return kAnalysisBadCount;
    run_sections(filter->sections, input, output, count);
    return filter->designed ? kAnalysisOk : kAnalysisNotDesigned;
}

int Bw_HPF(const double* input, int count, double fs, double fc, int order, double* output)
{
    return one_shot_high_pass(input, count, order, output,
                              [&](IIRFilterPtr f) { return Bw_CascadeCoef(fs, fc, fc, f); });
}

int Ch_HPF(const double* input, int count, double fs, double fc, double ripple_db, int order,
           double* output)
{
    return one_shot_high_pass(input, count, order, output,
                              [&](IIRFilterPtr f) { return Ch_CascadeCoef(fs, fc, fc, ripple_db, f); });
}

int InvCh_HPF(const double* input, int count, double fs, double fc, double attenuation_db,
              int order, double* output)
{
    return one_shot_high_pass(input, count, order, output, [&](IIRFilterPtr f) {
        return InvCh_CascadeCoef(fs, fc, fc, attenuation_db, f);
    });
}

int Elp_HPF(const double* input, int count, double fs, double fc, double ripple_db,
            double attenuation_db, int order, double* output)
{
    return one_shot_high_pass(input, count, order, output, [&](IIRFilterPtr f) {
        return Elp_CascadeCoef(fs, fc, fc, ripple_db, attenuation_db, f);
    });
}

}  // extern "C"
