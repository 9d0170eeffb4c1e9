// IIR designs checked against the analytic magnitude of each design at its
// defining frequencies, and the filtering against block cuts and sines.
#include "platform/analysis/iir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Lets a unique_ptr return the filter through the library's own free function, so a test that
// stops at a failed assertion does not leak it.
struct FilterDeleter {
    void operator()(IIRFilter* f) const { FreeIIRFilterPtr(f); }
};
using Filter = std::unique_ptr<IIRFilter, FilterDeleter>;

// The result is null when the type or order is refused. Otherwise the filter is only allocated: a
// design function must fill in its sections before it can filter.
Filter make_filter(int type, int order)
{
    return Filter(AllocIIRFilterPtr(type, order));
}

// Gain in dB of the designed cascade at frequency f.
double gain_db(const IIRFilter& filter, double f, double fs)
{
    // zi is z to the power -1 on the unit circle at f, so h collects the frequency response as the
    // product of the sections.
    std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / fs);
    std::complex<double> h = 1.0;
    for (const IIRSection& s : filter.sections)
        h *= (s.b0 + zi * (s.b1 + zi * s.b2)) / (1.0 + zi * (s.a1 + zi * s.a2));
    // A zero exactly at f makes the magnitude 0 and the result minus infinity, so probes belong
    // away from the zeros of a design.
    return 20.0 * std::log10(std::abs(h));
}

// Analog frequency ratio seen by the bilinear transform.
double warped_ratio(double f, double fc, double fs)
{
    // The bilinear transform maps f to tan(pi f / fs), so expected values must use this ratio and
    // not f / fc. For f = 200, fc = 100 and fs = 10000 it is about 2.002, not 2.
    return std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
}

double chebyshev_t(int n, double x)
{
    // The two forms meet at x = 1, where both give 1. Beyond that acos is undefined and the
    // polynomial grows quickly: for n = 5 and x = 2 it is 362. The callers pass frequency ratios,
    // which are not negative.
    return x <= 1.0 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(x));
}

// The factor whose square, added to 1, lowers the power by db. 3.0103 dB gives 1, 0.1 dB about
// 0.153 and 60 dB about 1000.
double eps_of(double db)
{
    return std::sqrt(std::pow(10.0, db / 10.0) - 1.0);
}

// At f = fc the ratio is 1 for any order, which gives -10 log10(2) = -3.0103 dB. For a high-pass
// the caller swaps f and fc, because its response depends on the inverse ratio.
double butterworth_db(int n, double f, double fc, double fs)
{
    return -10.0 * std::log10(1.0 + std::pow(warped_ratio(f, fc, fs), 2 * n));
}

// The polynomial is 1 at the edge, so the loss at fc is exactly the ripple and not 3 dB.
double chebyshev_db(int n, double ripple, double f, double fc, double fs)
{
    double e = eps_of(ripple) * chebyshev_t(n, warped_ratio(f, fc, fs));
    return -10.0 * std::log10(1.0 + e * e);
}

// Here fc is the stop-band edge: the polynomial is 1 there, e is 1 / eps, and the gain comes out
// as exactly -attenuation. Below fc the inverse ratio exceeds 1, e grows and the gain climbs
// towards 0 dB.
double inverse_chebyshev_db(int n, double attenuation, double f, double fc, double fs)
{
    double e = chebyshev_t(n, 1.0 / warped_ratio(f, fc, fs)) / eps_of(attenuation);
    return -10.0 * std::log10(1.0 + 1.0 / (e * e));
}

using Design = std::function<int(IIRFilter*)>;

struct ResponseCase {
    std::string name;
    int type;
    int order;
    // Used only to evaluate the finished filter. The design function carries its own sampling
    // rate, and the two have to be equal.
    double fs;
    Design design;
    double probe_hz;
    double expected_db;
    double tolerance_db;
};

TEST(IIRDesign, MagnitudeAtDefiningFrequencies)
{
    const double fs = 10000.0;
    // Each helper returns a function that captures the frequencies by value, because the helper's
    // parameters are gone when the design is run. Low-pass and high-pass cases are judged at f1,
    // band cases at both or either of the two edges.
    auto bw = [](double f1, double f2) { return [=](IIRFilter* h) { return Bw_CascadeCoef(10000.0, f1, f2, h); }; };
    auto ch = [](double f1, double f2, double r) {
        return [=](IIRFilter* h) { return Ch_CascadeCoef(10000.0, f1, f2, r, h); };
    };
    auto ich = [](double f1, double f2, double a) {
        return [=](IIRFilter* h) { return InvCh_CascadeCoef(10000.0, f1, f2, a, h); };
    };
    auto bessel = [](double f1, double f2) {
        return [=](IIRFilter* h) { return Bessel_CascadeCoef(10000.0, f1, f2, h); };
    };
    // The first frequency means something else in each family: the -3.01 dB point for Butterworth
    // and Bessel, the end of the ripple band for Chebyshev, the start of the stop band for inverse
    // Chebyshev. A Chebyshev low-pass of even order sits at -ripple at dc, since its polynomial is
    // 1 or -1 at 0. The -30.14 dB entry is a plain number, so it also checks butterworth_db.
    const std::vector<ResponseCase> cases = {
        {"butterworth lp at fc", kIIRLowPass, 5, fs, bw(100, 120), 100, -3.0103, 0.001},
        {"butterworth lp at 2fc", kIIRLowPass, 5, fs, bw(100, 120), 200, butterworth_db(5, 200, 100, fs), 0.001},
        {"butterworth lp -30.1 dB", kIIRLowPass, 5, fs, bw(100, 120), 200, -30.14, 0.02},
        {"butterworth lp at dc", kIIRLowPass, 5, fs, bw(100, 120), 0, 0.0, 1e-9},
        {"butterworth hp at fc", kIIRHighPass, 6, fs, bw(500, 600), 500, -3.0103, 0.001},
        {"butterworth hp at fc/2", kIIRHighPass, 6, fs, bw(500, 600), 250,
         butterworth_db(6, 500, 250, fs), 0.001},
        {"butterworth bp lower edge", kIIRBandPass, 4, fs, bw(100, 200), 100, -3.0103, 0.001},
        {"butterworth bp upper edge", kIIRBandPass, 4, fs, bw(100, 200), 200, -3.0103, 0.001},
        {"butterworth bs lower edge", kIIRBandStop, 4, fs, bw(100, 200), 100, -3.0103, 0.001},
        {"butterworth bs upper edge", kIIRBandStop, 4, fs, bw(100, 200), 200, -3.0103, 0.001},
        {"butterworth bs at dc", kIIRBandStop, 4, fs, bw(100, 200), 0, 0.0, 1e-9},
        {"chebyshev lp ripple at fc", kIIRLowPass, 5, fs, ch(100, 120, 0.1), 100, -0.1, 1e-6},
        {"chebyshev lp at 2fc", kIIRLowPass, 5, fs, ch(100, 120, 0.1), 200,
         chebyshev_db(5, 0.1, 200, 100, fs), 0.001},
        {"chebyshev lp even order dc", kIIRLowPass, 4, fs, ch(100, 120, 1.0), 0, -1.0, 1e-9},
        {"chebyshev hp even ripple at fc", kIIRHighPass, 4, fs, ch(300, 400, 1.0), 300, -1.0, 1e-6},
        {"chebyshev bp edge", kIIRBandPass, 3, fs, ch(100, 200, 0.5), 200, -0.5, 1e-6},
        {"inverse chebyshev lp at edge", kIIRLowPass, 5, fs, ich(100, 120, 60), 100, -60.0, 1e-4},
        {"inverse chebyshev lp at fc/2", kIIRLowPass, 5, fs, ich(100, 120, 60), 50,
         inverse_chebyshev_db(5, 60, 50, 100, fs), 0.001},
        {"inverse chebyshev hp at edge", kIIRHighPass, 6, fs, ich(1000, 1100, 40), 1000, -40.0, 1e-4},
        {"inverse chebyshev bs edge", kIIRBandStop, 4, fs, ich(100, 200, 60), 100, -60.0, 1e-4},
        {"bessel lp at fc", kIIRLowPass, 5, fs, bessel(100, 120), 100, -3.0103, 0.001},
        {"bessel hp at fc", kIIRHighPass, 8, fs, bessel(100, 120), 100, -3.0103, 0.001},
        {"bessel bp edge", kIIRBandPass, 3, fs, bessel(100, 200), 100, -3.0103, 0.001},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f = make_filter(c.type, c.order);
        ASSERT_NE(f, nullptr);
        // The gain is meaningful only after a successful design, so a refused one ends the test
        // here.
        ASSERT_EQ(c.design(f.get()), 0);
        EXPECT_NEAR(gain_db(*f, c.probe_hz, c.fs), c.expected_db, c.tolerance_db);
    }
}

// With fc / fs = 1e-5 the poles lie about 6e-5 from z = 1, and 1 + a1 + a2 of a section is near
// 4e-9. About eight of double's sixteen digits cancel there, which is why the tolerance at the
// cut-off is 0.05 dB.
TEST(IIRDesign, ButterworthHighPassOfOrderTenAtOneHertzHoldsInDoublePrecision)
{
    Filter f = make_filter(kIIRHighPass, 10);
    ASSERT_EQ(Bw_CascadeCoef(100000.0, 1.0, 2.0, f.get()), 0);
    EXPECT_NEAR(gain_db(*f, 1.0, 100000.0), -3.01, 0.05);
    EXPECT_NEAR(gain_db(*f, 1000.0, 100000.0), 0.0, 1e-6);
}

// Complete elliptic integral of the first kind by the arithmetic-geometric mean.
double complete_k(double k)
{
    // The iteration starts from 1 and the complementary modulus. The two means close in on each
    // other quadratically, so 20 rounds are more than double precision needs. For k = 0 both start
    // at 1 and the result is pi / 2; k must stay below 1.
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 20; ++i) {
        // The new mean is held back in m because the geometric mean still needs the old a.
        double m = (a + b) / 2.0;
        b = std::sqrt(a * b);
        a = m;
    }
    return kPi / (2.0 * a);
}

// The design is given no stop-band edge, so the test finds it from the response. It then checks
// that edge against the degree equation, which ties order, ripple, attenuation and the ratio of
// the two edges together. Only an optimal elliptic design meets it.
TEST(IIRDesign, EllipticIsEquirippleInBothBandsAndMeetsTheDegreeEquation)
{
    struct Case {
        int order;
        double ripple, attenuation;
    };
    const double fs = 10000.0, fc = 100.0;
    for (Case c : {Case{5, 1.0, 60.0}, Case{4, 0.1, 40.0}, Case{8, 0.5, 80.0}}) {
        SCOPED_TRACE(c.order);
        Filter f = make_filter(kIIRLowPass, c.order);
        ASSERT_EQ(Elp_CascadeCoef(fs, fc, 200.0, c.ripple, c.attenuation, f.get()), 0);
        EXPECT_NEAR(gain_db(*f, fc, fs), -c.ripple, 1e-6);
        // Sweeps the pass band from dc to fc with both ends included. The gain must touch both
        // limits, 0 dB and -ripple, and pass neither.
        double pass_min = 0.0, pass_max = -1e9;
        for (int i = 0; i <= 1000; ++i) {
            double g = gain_db(*f, fc * i / 1000.0, fs);
            pass_min = std::min(pass_min, g);
            pass_max = std::max(pass_max, g);
        }
        EXPECT_NEAR(pass_min, -c.ripple, 1e-6);
        EXPECT_NEAR(pass_max, 0.0, 1e-6);
        // Stop-band edge: where the falling transition reaches -attenuation.
        double lo = fc, hi = fc;
        while (gain_db(*f, hi, fs) > -c.attenuation) hi += 1.0;
        // Bisection keeps the gain above -attenuation at lo and at or below it at hi. Sixty
        // halvings narrow the interval to the limits of double. hi is taken as the edge because it
        // lies on the stop-band side.
        for (int i = 0; i < 60; ++i) {
            double mid = (lo + hi) / 2.0;
            (gain_db(*f, mid, fs) > -c.attenuation ? lo : hi) = mid;
        }
        double edge = hi;
        double stop_max = -1e9;
        for (int i = 0; i <= 20000; ++i) {
            double fr = edge + (fs / 2.0 - 1.0 - edge) * i / 20000.0;
            stop_max = std::max(stop_max, gain_db(*f, fr, fs));
        }
        EXPECT_LE(stop_max, -c.attenuation + 1e-6);
        EXPECT_GE(stop_max, -c.attenuation - 0.01);  // equiripple: the bound is reached
        // k is the ratio of the pass-band edge to the stop-band edge, taken on the warped axis
        // because the equation holds for the analog prototype.
        double k = 1.0 / warped_ratio(edge, fc, fs);
        double k1 = eps_of(c.ripple) / eps_of(c.attenuation);
        // The degree equation reads n K(k') / K(k) = K(k1') / K(k1), with k' = sqrt(1 - k * k).
        // Comparing the quotient with 1 gives all three orders the same relative tolerance.
        double lhs = c.order * complete_k(std::sqrt(1 - k * k)) / complete_k(k);
        double rhs = complete_k(std::sqrt(1 - k1 * k1)) / complete_k(k1);
        EXPECT_NEAR(lhs / rhs, 1.0, 1e-5);
    }
}

// Group delay in seconds at f, from the phase slope.
double group_delay(const IIRFilter& filter, double f, double fs)
{
    // arg returns a value between -pi and pi, so the phase jumps where it wraps. The difference
    // below is valid only if no wrap falls between its two points.
    auto phase = [&](double fr) {
        std::complex<double> zi = std::polar(1.0, -2.0 * kPi * fr / fs), h = 1.0;
        for (const IIRSection& s : filter.sections)
            h *= (s.b0 + zi * (s.b1 + zi * s.b2)) / (1.0 + zi * (s.a1 + zi * s.a2));
        return std::arg(h);
    };
    // The delay is minus the change of phase per change of angular frequency, taken 0.01 Hz either
    // side of f, so the span is 2 pi * 0.02.
    return -(phase(f + 0.01) - phase(f - 0.01)) / (2 * kPi * 0.02);
}

// The delay at half the cut-off is compared with that at 1 Hz, which stands for dc. The sampling
// rate is 1000 times the cut-off, so frequency warping is too small to disturb the flatness.
TEST(IIRDesign, BesselHasFlatGroupDelay)
{
    const double fs = 100000.0, fc = 100.0;
    Filter bessel = make_filter(kIIRLowPass, 6);
    ASSERT_EQ(Bessel_CascadeCoef(fs, fc, 200.0, bessel.get()), 0);
    EXPECT_NEAR(group_delay(*bessel, fc * 0.5, fs) / group_delay(*bessel, 1.0, fs), 1.0, 0.01);
    // A Butterworth of the same order is far from flat there.
    Filter butterworth = make_filter(kIIRLowPass, 6);
    ASSERT_EQ(Bw_CascadeCoef(fs, fc, 200.0, butterworth.get()), 0);
    EXPECT_GT(std::abs(group_delay(*butterworth, fc * 0.5, fs) / group_delay(*butterworth, 1.0, fs) - 1.0), 0.05);
}

// The centre of a band-pass: the geometric mean of the pre-warped edges.
double band_centre(double fl, double fh, double fs)
{
    // The mean is taken on the warped axis and mapped back with atan. For 300 and 3000 Hz at 48000
    // Hz this gives about 954 Hz, while the plain geometric mean is 949.
    return fs / kPi * std::atan(std::sqrt(std::tan(kPi * fl / fs) * std::tan(kPi * fh / fs)));
}

TEST(IIRDesign, AllPolesInsideTheUnitCircleAndSectionCounts)
{
    const std::vector<Design> designs = {
        [](IIRFilter* h) { return Bessel_CascadeCoef(48000, 300, 3000, h); },
        [](IIRFilter* h) { return Bw_CascadeCoef(48000, 300, 3000, h); },
        [](IIRFilter* h) { return Ch_CascadeCoef(48000, 300, 3000, 0.1, h); },
        [](IIRFilter* h) { return InvCh_CascadeCoef(48000, 300, 3000, 60, h); },
        [](IIRFilter* h) { return Elp_CascadeCoef(48000, 300, 3000, 1.0, 60, h); },
    };
    // Runs each design with each type and 13 orders. It relies on the type constants being
    // consecutive from low-pass to band-stop, with the two band types last.
    for (std::size_t d = 0; d < designs.size(); ++d)
        for (int type = kIIRLowPass; type <= kIIRBandStop; ++type)
            for (int order : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, kIIRMaxOrder}) {
                SCOPED_TRACE("design " + std::to_string(d) + " type " + std::to_string(type) +
                             " order " + std::to_string(order));
                Filter f = make_filter(type, order);
                ASSERT_EQ(designs[d](f.get()), 0);
                bool band = type >= kIIRBandPass;
                // A band type doubles the number of poles, so order 5 gives 10 poles in 5
                // sections. A low-pass or high-pass of order 5 needs 3 sections, the last pole
                // having one to itself.
                EXPECT_EQ(f->sections.size(), static_cast<std::size_t>(band ? order : (order + 1) / 2));
                for (const IIRSection& s : f->sections) {
                    // Together the two conditions are the stability triangle: both roots of z * z
                    // + a1 * z + a2 lie inside the unit circle exactly when they hold. With a2 = 0
                    // they reduce to |a1| < 1 for a single pole.
                    EXPECT_LT(std::abs(s.a2), 1.0);
                    EXPECT_LT(std::abs(s.a1), 1.0 + s.a2);
                }
                // A frequency in the pass band of each type: dc for low-pass and band-stop, 23976
                // Hz, just below half the rate, for high-pass, and the warped centre for
                // band-pass.
                double pass = type == kIIRLowPass || type == kIIRBandStop ? 0.0
                              : type == kIIRHighPass                      ? 24000.0 * 0.999
                                                                          : band_centre(300, 3000, 48000);
                EXPECT_LT(gain_db(*f, pass, 48000), 0.01);
                // The lower bound leaves room for designs that sit at the bottom of their ripple
                // here, up to 1 dB for the elliptic one.
                EXPECT_GT(gain_db(*f, pass, 48000), -3.1);
            }
}

std::vector<double> test_signal(int n)
{
    std::vector<double> x(n);
    // A slow sine, a fast one and a sawtooth of period 7 put energy in both the pass and the stop
    // band, and the signal is the same on every call.
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.05 * i) + 0.3 * std::sin(1.3 * i) + (i % 7) * 0.1;
    return x;
}

// The filter keeps its delay values between calls, so 100 blocks of 10 samples must give the same
// result as one block of 1000. Two filters are designed alike because each holds its own state.
TEST(IIRFiltering, BlocksContinueTheStateBitForBit)
{
    const std::vector<double> x = test_signal(1000);
    Filter whole = make_filter(kIIRBandPass, 6);
    Filter pieces = make_filter(kIIRBandPass, 6);
    ASSERT_EQ(Elp_CascadeCoef(10000, 100, 300, 0.5, 60, whole.get()), 0);
    ASSERT_EQ(Elp_CascadeCoef(10000, 100, 300, 0.5, 60, pieces.get()), 0);
    std::vector<double> y1(1000), y2(1000);
    ASSERT_EQ(IIRCascadeFiltering(x.data(), 1000, whole.get(), y1.data()), 0);
    for (int k = 0; k < 100; ++k) IIRCascadeFiltering(x.data() + 10 * k, 10, pieces.get(), y2.data() + 10 * k);
    // memcmp compares the bits, so a difference in the last digit or in the sign of a zero fails
    // as well.
    EXPECT_EQ(std::memcmp(y1.data(), y2.data(), sizeof(double) * 1000), 0);

    // After a reset the filter starts as new; filtering in place gives the same.
    ASSERT_EQ(ResetIIRFilter(pieces.get()), 0);
    std::vector<double> in_place = x;
    IIRCascadeFiltering(in_place.data(), 1000, pieces.get(), in_place.data());
    EXPECT_EQ(std::memcmp(y1.data(), in_place.data(), sizeof(double) * 1000), 0);
}

// RMS over the last `periods` whole periods of a sine of frequency f.
double tail_rms(const std::vector<double>& y, double f, double fs, int periods)
{
    // Over whole periods the mean of a squared sine is exactly one half, so the window must hold a
    // whole number of them: 10 periods of 50 Hz at 10000 Hz are 2000 samples. y must hold at least
    // n values, because the start index is unsigned.
    int n = static_cast<int>(std::lround(periods * fs / f));
    double sum = 0.0;
    for (std::size_t i = y.size() - n; i < y.size(); ++i) sum += y[i] * y[i];
    return std::sqrt(sum / n);
}

TEST(IIRFiltering, SineComesOutWithTheDesignedGain)
{
    const double fs = 10000.0;
    // One frequency in the pass band, one at the cut-off, and one far into the stop band, where
    // the gain is about -48 dB.
    for (double f : {50.0, 100.0, 400.0}) {
        SCOPED_TRACE(f);
        Filter filt = make_filter(kIIRLowPass, 4);
        ASSERT_EQ(Bw_CascadeCoef(fs, 100.0, 200.0, filt.get()), 0);
        // Two seconds of signal let the start-up transient of the 100 Hz filter die out before the
        // last ten periods, which are the ones measured.
        std::vector<double> x(20000), y(20000);
        for (int i = 0; i < 20000; ++i) x[i] = std::sin(2 * kPi * f * i / fs);
        IIRCascadeFiltering(x.data(), 20000, filt.get(), y.data());
        // Turns dB into an amplitude factor and then into the RMS of a unit sine. At 100 Hz that
        // is 0.7071 / 1.4142 = 0.5.
        double expected = std::pow(10.0, butterworth_db(4, f, 100.0, fs) / 20.0) / std::sqrt(2.0);
        EXPECT_NEAR(tail_rms(y, f, fs, 10) / expected, 1.0, 1e-4);
    }
}

// The one-shot functions take the samples, count, rate, cut-off, any ripple and attenuation, the
// order and the output. Their results must equal those of an allocated filter exactly, without a
// tolerance. The designs get 20 Hz for both frequencies, which a high-pass accepts although a band
// type would refuse it.
TEST(IIRFiltering, OneShotHighPassEqualsADesignedHighPass)
{
    const std::vector<double> x = test_signal(500);
    struct Case {
        std::string name;
        std::function<int(const double*, double*)> one_shot;
        Design design;
    };
    const std::vector<Case> cases = {
        {"butterworth", [](const double* in, double* out) { return Bw_HPF(in, 500, 1000, 20, 4, out); },
         [](IIRFilter* h) { return Bw_CascadeCoef(1000, 20, 20, h); }},
        {"chebyshev", [](const double* in, double* out) { return Ch_HPF(in, 500, 1000, 20, 0.1, 4, out); },
         [](IIRFilter* h) { return Ch_CascadeCoef(1000, 20, 20, 0.1, h); }},
        {"inverse chebyshev",
         [](const double* in, double* out) { return InvCh_HPF(in, 500, 1000, 20, 40, 4, out); },
         [](IIRFilter* h) { return InvCh_CascadeCoef(1000, 20, 20, 40, h); }},
        {"elliptic",
         [](const double* in, double* out) { return Elp_HPF(in, 500, 1000, 20, 0.1, 40, 4, out); },
         [](IIRFilter* h) { return Elp_CascadeCoef(1000, 20, 20, 0.1, 40, h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> once(500), designed(500);
        ASSERT_EQ(c.one_shot(x.data(), once.data()), 0);
        Filter f = make_filter(kIIRHighPass, 4);
        ASSERT_EQ(c.design(f.get()), 0);
        IIRCascadeFiltering(x.data(), 500, f.get(), designed.data());
        EXPECT_EQ(once, designed);
        // Nothing is kept: a second call gives the same again.
        std::vector<double> again(500);
        c.one_shot(x.data(), again.data());
        EXPECT_EQ(again, once);
    }
}

TEST(IIRErrors, RefusedArguments)
{
    // Orders run from 1 to kIIRMaxOrder. An order or type outside its range gives null, so callers
    // have to check the pointer before designing.
    EXPECT_EQ(AllocIIRFilterPtr(kIIRLowPass, 0), nullptr);
    EXPECT_EQ(AllocIIRFilterPtr(kIIRLowPass, kIIRMaxOrder + 1), nullptr);
    EXPECT_EQ(AllocIIRFilterPtr(4, 5), nullptr);
    EXPECT_EQ(AllocIIRFilterPtr(-1, 5), nullptr);

    struct Case {
        std::string name;
        int type;
        Design design;
        int status;
    };
    // Limits are exclusive: a cut-off at exactly fs/2 is refused, and so are equal band edges.
    // Comparisons with NaN are false, so a check written only as fc <= 0 would let it through; the
    // last case covers that. The elliptic case asks for 2 dB of attenuation with 3 dB of ripple,
    // which no design can meet.
    const std::vector<Case> cases = {
        {"fc 0", kIIRLowPass, [](IIRFilter* h) { return Bw_CascadeCoef(1000, 0, 100, h); }, kAnalysisBadCutoff},
        {"fc negative", kIIRHighPass, [](IIRFilter* h) { return Bw_CascadeCoef(1000, -5, 100, h); },
         kAnalysisBadCutoff},
        {"fc at fs/2", kIIRLowPass, [](IIRFilter* h) { return Ch_CascadeCoef(1000, 500, 600, 0.1, h); },
         kAnalysisBadCutoff},
        {"fh at fs/2", kIIRBandPass, [](IIRFilter* h) { return Bw_CascadeCoef(1000, 100, 500, h); },
         kAnalysisBadCutoff},
        {"fl equal fh", kIIRBandPass, [](IIRFilter* h) { return Bw_CascadeCoef(1000, 100, 100, h); },
         kAnalysisBadBand},
        {"fl above fh", kIIRBandStop, [](IIRFilter* h) { return Bessel_CascadeCoef(1000, 200, 100, h); },
         kAnalysisBadBand},
        {"fs 0", kIIRLowPass, [](IIRFilter* h) { return Bw_CascadeCoef(0, 10, 20, h); }, kAnalysisBadRate},
        {"ripple 0", kIIRLowPass, [](IIRFilter* h) { return Ch_CascadeCoef(1000, 10, 20, 0, h); },
         kAnalysisBadRipple},
        {"attenuation 0", kIIRLowPass, [](IIRFilter* h) { return InvCh_CascadeCoef(1000, 10, 20, 0, h); },
         kAnalysisBadAttenuation},
        {"elliptic attenuation below ripple", kIIRLowPass,
         [](IIRFilter* h) { return Elp_CascadeCoef(1000, 10, 20, 3, 2, h); }, kAnalysisBadAttenuation},
        {"nan cut-off", kIIRLowPass, [](IIRFilter* h) { return Bw_CascadeCoef(1000, NAN, 20, h); },
         kAnalysisBadCutoff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f = make_filter(c.type, 4);
        // A valid design goes in first, so the refused one has to invalidate a working filter and
        // not merely leave an empty one undesigned.
        ASSERT_EQ(Bw_CascadeCoef(1000, 100, 200, f.get()), 0);
        EXPECT_EQ(c.design(f.get()), c.status);
        // A refused design leaves no half-made filter behind.
        EXPECT_FALSE(f->designed);
        std::vector<double> x = test_signal(20), y(20);
        // Without a valid design the filter reports the error and copies the input to the output
        // unchanged. y starts as zeros, so the comparison below shows that the copy took place.
        EXPECT_EQ(IIRCascadeFiltering(x.data(), 20, f.get(), y.data()), kAnalysisNotDesigned);
        EXPECT_EQ(x, y);
    }
    EXPECT_EQ(Bw_CascadeCoef(1000, 10, 20, nullptr), kAnalysisNullPointer);
    EXPECT_EQ(ResetIIRFilter(nullptr), kAnalysisNullPointer);
    // Freeing null is accepted and reports success, unlike the design and reset calls above, which
    // report a null pointer.
    EXPECT_EQ(FreeIIRFilterPtr(nullptr), 0);
    double x[4] = {1, 2, 3, 4}, y[4];
    // The one-shot calls check their own arguments too: order 0, a negative sample count, and 600
    // Hz, which is above half of the 1000 Hz rate.
    EXPECT_EQ(Bw_HPF(x, 4, 1000, 10, 0, y), kAnalysisBadOrder);
    EXPECT_EQ(Bw_HPF(x, -1, 1000, 10, 2, y), kAnalysisBadCount);
    EXPECT_EQ(Elp_HPF(x, 4, 1000, 600, 0.1, 40, 2, y), kAnalysisBadCutoff);
}

}  // namespace
