// IIR design: analog prototypes, frequency transforms, bilinear mapping and
// the split into second-order sections. All in double precision: poles of a
// high-pass at 1 Hz sampled at 100 kHz sit within 1e-4 of z = 1, where single
// precision no longer tells them apart.
#include "platform/analysis/iir.h"
#include "platform/analysis/iir_prototypes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace {

using cplx = std::complex<double>;
using analysis_detail::Prototype;

// ---- Frequency transforms (normalised frequencies W = tan(pi f / fs)) ----

// The two roots of s^2 - c s + w0^2.
std::pair<cplx, cplx> quadratic_roots(cplx c, double w0)
{
    cplx d = std::sqrt(c * c - 4.0 * w0 * w0);
    return {(c + d) / 2.0, (c - d) / 2.0};
}

// Poles and zeros in s of the requested type; the zeros at infinity are not
// listed (the bilinear step puts them at z = -1).
Prototype transform(const Prototype& proto, int type, double wl, double wh)
{
    Prototype out;
    out.reference_gain = proto.reference_gain;
    std::size_t excess = proto.poles.size() - proto.zeros.size();
    double w0 = std::sqrt(wl * wh);
    double bw = wh - wl;
    switch (type) {
    case kIIRLowPass:
        for (cplx p : proto.poles) out.poles.push_back(p * wl);
        for (cplx z : proto.zeros) out.zeros.push_back(z * wl);
        break;
    case kIIRHighPass:
        for (cplx p : proto.poles) out.poles.push_back(wl / p);
        for (cplx z : proto.zeros) out.zeros.push_back(wl / z);
        out.zeros.insert(out.zeros.end(), excess, cplx(0.0));
        break;
    case kIIRBandPass:
        for (cplx p : proto.poles) {
            auto [a, b] = quadratic_roots(p * bw, w0);
            out.poles.push_back(a);
            out.poles.push_back(b);
        }
        for (cplx z : proto.zeros) {
            auto [a, b] = quadratic_roots(z * bw, w0);
            out.zeros.push_back(a);
            out.zeros.push_back(b);
        }
        out.zeros.insert(out.zeros.end(), excess, cplx(0.0));
        break;
    case kIIRBandStop:
        for (cplx p : proto.poles) {
            auto [a, b] = quadratic_roots(bw / p, w0);
            out.poles.push_back(a);
            out.poles.push_back(b);
        }
        for (cplx z : proto.zeros) {
            auto [a, b] = quadratic_roots(bw / z, w0);
            out.zeros.push_back(a);
            out.zeros.push_back(b);
        }
        for (std::size_t i = 0; i < excess; ++i) {
            out.zeros.push_back(cplx(0.0, w0));
            out.zeros.push_back(cplx(0.0, -w0));
        }
        break;
    }
    return out;
}

// s -> z = (1 + s) / (1 - s); zeros at infinity land at z = -1.
Prototype bilinear(const Prototype& analog)
{
    Prototype out;
    out.reference_gain = analog.reference_gain;
    for (cplx p : analog.poles) out.poles.push_back((1.0 + p) / (1.0 - p));
    for (cplx z : analog.zeros) out.zeros.push_back((1.0 + z) / (1.0 - z));
    out.zeros.insert(out.zeros.end(), analog.poles.size() - analog.zeros.size(), cplx(-1.0));
    return out;
}

// ---- Second-order sections ----

// One or two roots that make a real polynomial: a conjugate pair, two real
// roots, or one real root.
struct RootGroup {
    cplx first;
    cplx second;
    int size = 2;
};

// Splits roots into conjugate pairs (taking the exact conjugate of the upper
// root, so that tiny rounding differences vanish) and pairs of real roots.
std::vector<RootGroup> group_roots(const std::vector<cplx>& roots)
{
    std::vector<RootGroup> groups;
    std::vector<double> reals;
    for (cplx r : roots) {
        double tol = 1e-10 * std::max(1.0, std::abs(r));
        if (std::abs(r.imag()) <= tol)
            reals.push_back(r.real());
        else if (r.imag() > 0.0)
            groups.push_back({r, std::conj(r), 2});
    }
    std::sort(reals.begin(), reals.end());
    for (std::size_t i = 0; i + 1 < reals.size(); i += 2)
        groups.push_back({cplx(reals[i]), cplx(reals[i + 1]), 2});
    if (reals.size() % 2 == 1) groups.push_back({cplx(reals.back()), cplx(0.0), 1});
    return groups;
}

// Coefficients c1, c2 of 1 + c1 z^-1 + c2 z^-2 with the group's roots.
std::pair<double, double> monic_coefficients(const RootGroup& g)
{
    if (g.size == 1) return {-g.first.real(), 0.0};
    return {-(g.first + g.second).real(), (g.first * g.second).real()};
}

double distance_to_unit_circle(const RootGroup& g)
{
    return std::abs(1.0 - std::abs(g.first));
}

cplx section_response(const IIRSection& s, cplx z)
{
    cplx zi = 1.0 / z;
    return (s.b0 + zi * (s.b1 + zi * s.b2)) / (1.0 + zi * (s.a1 + zi * s.a2));
}

// The reference point of the pass band in z, where the gain is set.
cplx reference_point(int type, double wl, double wh)
{
    switch (type) {
    case kIIRHighPass: return cplx(-1.0);
    case kIIRBandPass: return std::polar(1.0, 2.0 * std::atan(std::sqrt(wl * wh)));
    default: return cplx(1.0);
    }
}

// Pairs each pole group with the nearest zero group of the same size and
// builds the sections, least resonant first; the overall gain goes into the
// first section.
std::vector<IIRSection> make_sections(const Prototype& digital, cplx z_ref)
{
    std::vector<RootGroup> poles = group_roots(digital.poles);
    std::vector<RootGroup> zeros = group_roots(digital.zeros);
    std::sort(poles.begin(), poles.end(), [](const RootGroup& a, const RootGroup& b) {
        return distance_to_unit_circle(a) > distance_to_unit_circle(b);
    });
    std::vector<bool> used(zeros.size(), false);
    std::vector<IIRSection> sections;
    // Pair the most resonant poles first, so they get the zeros nearest them.
    std::vector<std::size_t> zero_of(poles.size(), 0);
    for (std::size_t k = poles.size(); k-- > 0;) {
        std::size_t best = zeros.size();
        double best_distance = 0.0;
        for (std::size_t j = 0; j < zeros.size(); ++j) {
            if (used[j] || zeros[j].size != poles[k].size) continue;
            double d = std::abs(zeros[j].first - poles[k].first);
            if (best == zeros.size() || d < best_distance) {
                best = j;
                best_distance = d;
            }
        }
        if (best == zeros.size()) return {};  // cannot happen: counts and parities match
        used[best] = true;
        zero_of[k] = best;
    }
    for (std::size_t k = 0; k < poles.size(); ++k) {
        IIRSection s;
        auto [a1, a2] = monic_coefficients(poles[k]);
        auto [c1, c2] = monic_coefficients(zeros[zero_of[k]]);
        s.a1 = a1;
        s.a2 = a2;
        s.b1 = c1;
        s.b2 = c2;
        sections.push_back(s);
    }
    cplx response = 1.0;
    for (const IIRSection& s : sections) response *= section_response(s, z_ref);
    double gain = digital.reference_gain / std::abs(response);
    sections.front().b0 *= gain;
    sections.front().b1 *= gain;
    sections.front().b2 *= gain;
    return sections;
}

// ---- Argument checks and the common design path ----

int check_band(int type, double fs, double fl, double fh)
{
    if (!(fs > 0.0) || !std::isfinite(fs)) return kAnalysisBadRate;
    double nyquist = fs / 2.0;
    if (!(fl > 0.0 && fl < nyquist)) return kAnalysisBadCutoff;
    if (type == kIIRBandPass || type == kIIRBandStop) {
        if (!(fh > 0.0 && fh < nyquist)) return kAnalysisBadCutoff;
        if (!(fl < fh)) return kAnalysisBadBand;
    }
    return kAnalysisOk;
}

int check_handle(IIRFilterPtr filter)
{
    if (filter == nullptr) return kAnalysisNullPointer;
    if (filter->type < kIIRLowPass || filter->type > kIIRBandStop) return kAnalysisBadFilterType;
    if (filter->order < 1 || filter->order > kIIRMaxOrder) return kAnalysisBadOrder;
    return kAnalysisOk;
}

void undesign(IIRFilterPtr filter)
{
    filter->designed = false;
    filter->sections.clear();
}

// Checks the handle and band, builds the prototype with `make_prototype`
// (which may refuse its own parameters) and designs it into the handle.
template <class MakePrototype>
int design(double fs, double fl, double fh, IIRFilterPtr filter, MakePrototype make_prototype)
{
    if (int status = check_handle(filter); status != kAnalysisOk) return status;
    undesign(filter);
    if (int status = check_band(filter->type, fs, fl, fh); status != kAnalysisOk) return status;
    Prototype proto;
    if (int status = make_prototype(filter->order, proto); status != kAnalysisOk) return status;
    double wl = std::tan(std::numbers::pi * fl / fs);
    double wh = std::tan(std::numbers::pi * fh / fs);
    Prototype digital = bilinear(transform(proto, filter->type, wl, wh));
    std::vector<IIRSection> sections = make_sections(digital, reference_point(filter->type, wl, wh));
    if (sections.empty()) return kAnalysisBadOrder;
    filter->sections = std::move(sections);
    filter->designed = true;
    return kAnalysisOk;
}

bool valid_db(double db)
{
    return db > 0.0 && std::isfinite(db);
}

}  // namespace

extern "C" {

int Bessel_CascadeCoef(double fs, double fl, double fh, IIRFilterPtr filter)
{
    return design(fs, fl, fh, filter, [](int order, Prototype& p) {
        p = analysis_detail::bessel_prototype(order);
        return kAnalysisOk;
    });
}

int Bw_CascadeCoef(double fs, double fl, double fh, IIRFilterPtr filter)
{
    return design(fs, fl, fh, filter, [](int order, Prototype& p) {
        p = analysis_detail::butterworth_prototype(order);
        return kAnalysisOk;
    });
}

int Ch_CascadeCoef(double fs, double fl, double fh, double ripple_db, IIRFilterPtr filter)
{
    return design(fs, fl, fh, filter, [ripple_db](int order, Prototype& p) {
        if (!valid_db(ripple_db)) return kAnalysisBadRipple;
        p = analysis_detail::chebyshev_prototype(order, ripple_db);
        return kAnalysisOk;
    });
}

int InvCh_CascadeCoef(double fs, double fl, double fh, double attenuation_db, IIRFilterPtr filter)
{
    return design(fs, fl, fh, filter, [attenuation_db](int order, Prototype& p) {
        if (!valid_db(attenuation_db)) return kAnalysisBadAttenuation;
        p = analysis_detail::inverse_chebyshev_prototype(order, attenuation_db);
        return kAnalysisOk;
    });
}

int Elp_CascadeCoef(double fs, double fl, double fh, double ripple_db, double attenuation_db,
                    IIRFilterPtr filter)
{
    return design(fs, fl, fh, filter, [ripple_db, attenuation_db](int order, Prototype& p) {
        if (!valid_db(ripple_db)) return kAnalysisBadRipple;
        if (!valid_db(attenuation_db) || attenuation_db <= ripple_db) return kAnalysisBadAttenuation;
        p = analysis_detail::elliptic_prototype(order, ripple_db, attenuation_db);
        return kAnalysisOk;
    });
}

}  // extern "C"
