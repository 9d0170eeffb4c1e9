// Analog low-pass prototypes. The elliptic design follows the classical
// route through Jacobi elliptic functions evaluated by descending Landen
// transformations: the selectivity comes from the degree equation, the zeros
// from cd(u_i K, k), the poles from cd(u_i K - j v0 K, k).
#include "platform/analysis/iir_prototypes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace analysis_detail {

namespace {

using cplx = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// theta_k = (2k - 1) pi / 2N, k = 1 .. N: the angles of the Chebyshev poles.
double chebyshev_angle(int k, int order)
{
    return (2.0 * k - 1.0) * kPi / (2.0 * order);
}

// ---- Jacobi elliptic functions through Landen transformations ----

// Descending Landen moduli of k, down to negligible size. The complement kc
// is carried exactly (kc' = 2 sqrt(kc) / (1 + kc)) so that moduli close to 1
// lose no precision to 1 - k^2.
std::vector<double> landen(double k, double kc)
{
    std::vector<double> moduli;
    while (k > 1e-16 && moduli.size() < 64) {
        double next = k / (1.0 + kc);
        next *= next;
        kc = 2.0 * std::sqrt(kc) / (1.0 + kc);
        k = next;
        moduli.push_back(k);
    }
    return moduli;
}

// Ascending recursion from the circular function at modulus 0 back to k.
cplx ascend(cplx w, const std::vector<double>& moduli)
{
    for (std::size_t n = moduli.size(); n-- > 0;) {
        double v = moduli[n];
        w = (1.0 + v) * w / (1.0 + v * w * w);
    }
    return w;
}

// cd(u K, k) and sn(u K, k), u in units of the quarter period K.
cplx cde(cplx u, const std::vector<double>& moduli)
{
    return ascend(std::cos(u * (kPi / 2.0)), moduli);
}

cplx sne(cplx u, const std::vector<double>& moduli)
{
    return ascend(std::sin(u * (kPi / 2.0)), moduli);
}

// v0 = -j asne(j / eps_p, k1) / N, which is real: the imaginary shift of the
// pole line, in units of K.
double pole_shift(int order, double eps_p, double k1, double k1c)
{
    std::vector<double> moduli = landen(k1, k1c);
    double y = 1.0 / eps_p;
    double previous = k1;
    for (double v : moduli) {
        y = y / (1.0 + std::sqrt(1.0 + y * y * previous * previous)) * 2.0 / (1.0 + v);
        previous = v;
    }
    return 2.0 / kPi * std::asinh(y) / order;
}

double db_to_eps(double db)
{
    return std::sqrt(std::expm1(db * std::log(10.0) / 10.0));
}

// Selectivity k and its complement from the degree equation
// k' = k1'^N * prod sn^4(u_i K', k1').
std::pair<double, double> selectivity(int order, double k1, double k1c)
{
    std::vector<double> moduli = landen(k1c, k1);
    double product = 1.0;
    for (int i = 1; i <= order / 2; ++i) {
        double s = sne(cplx((2.0 * i - 1.0) / order), moduli).real();
        product *= s * s * s * s;
    }
    double kp = std::pow(k1c, order) * product;
    return {std::sqrt((1.0 - kp) * (1.0 + kp)), kp};
}

// ---- Bessel polynomial roots ----

// Coefficients a_0 .. a_N of the reverse Bessel polynomial,
// a_k = (2N - k)! / (2^(N - k) k! (N - k)!), from a_N = 1 downwards.
std::vector<double> bessel_coefficients(int order)
{
    std::vector<double> a(order + 1);
    a[order] = 1.0;
    for (int k = order; k >= 1; --k)
        a[k - 1] = a[k] * (2.0 * order - k + 1.0) * k / (2.0 * (order - k + 1.0));
    return a;
}

// All roots of a monic polynomial by the Aberth-Ehrlich iteration.
std::vector<cplx> polynomial_roots(const std::vector<double>& a)
{
    int n = static_cast<int>(a.size()) - 1;
    double radius = std::pow(std::abs(a[0]), 1.0 / n);
    std::vector<cplx> z(n);
    for (int i = 0; i < n; ++i) z[i] = std::polar(radius, 2.0 * kPi * i / n + 0.4);
    for (int iteration = 0; iteration < 500; ++iteration) {
        double largest_step = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx p = a[n], dp = 0.0;
            for (int k = n - 1; k >= 0; --k) {
                dp = dp * z[i] + p;
                p = p * z[i] + a[k];
            }
            cplx ratio = p / dp;
            cplx sum = 0.0;
            for (int j = 0; j < n; ++j)
                if (j != i) sum += 1.0 / (z[i] - z[j]);
            cplx step = ratio / (1.0 - ratio * sum);
            z[i] -= step;
            largest_step = std::max(largest_step, std::abs(step) / std::max(1.0, std::abs(z[i])));
        }
        if (largest_step < 1e-15) break;
    }
    return z;
}

// The roots of a real polynomial come in conjugate pairs, with one real root
// for an odd degree; rounding leaves them slightly asymmetric, which would
// confuse the pairing into sections. Sorted by imaginary part, root i and
// root n - 1 - i are the pair.
void make_conjugate_symmetric(std::vector<cplx>& roots)
{
    std::sort(roots.begin(), roots.end(), [](cplx a, cplx b) { return a.imag() < b.imag(); });
    std::size_t n = roots.size();
    for (std::size_t i = 0; i < n / 2; ++i) {
        cplx upper = (roots[n - 1 - i] + std::conj(roots[i])) / 2.0;
        roots[n - 1 - i] = upper;
        roots[i] = std::conj(upper);
    }
    if (n % 2 == 1) roots[n / 2] = cplx(roots[n / 2].real(), 0.0);
}

// |H(j w)|^2 of an all-pole prototype with unit DC gain.
double all_pole_power(const std::vector<cplx>& poles, double w)
{
    double power = 1.0;
    for (cplx p : poles) power *= std::norm(p) / std::norm(cplx(0.0, w) - p);
    return power;
}

}  // namespace

Prototype butterworth_prototype(int order)
{
    Prototype p;
    for (int k = 1; k <= order; ++k)
        p.poles.push_back(std::polar(1.0, kPi * (2.0 * k + order - 1.0) / (2.0 * order)));
    return p;
}

Prototype chebyshev_prototype(int order, double ripple_db)
{
    Prototype p;
    double eps = db_to_eps(ripple_db);
    double mu = std::asinh(1.0 / eps) / order;
    for (int k = 1; k <= order; ++k) {
        double theta = chebyshev_angle(k, order);
        p.poles.emplace_back(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
    }
    p.reference_gain = order % 2 == 1 ? 1.0 : 1.0 / std::sqrt(1.0 + eps * eps);
    return p;
}

Prototype inverse_chebyshev_prototype(int order, double attenuation_db)
{
    // The poles are the reciprocals of Chebyshev poles with the ripple factor
    // 1 / eps_s; the zeros sit where T_N(1 / w) = 0.
    Prototype p;
    double eps_s = db_to_eps(attenuation_db);
    double mu = std::asinh(eps_s) / order;
    for (int k = 1; k <= order; ++k) {
        double theta = chebyshev_angle(k, order);
        p.poles.push_back(1.0 / cplx(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta)));
        if (2 * k - 1 != order) p.zeros.emplace_back(0.0, 1.0 / std::cos(theta));
    }
    return p;
}

double elliptic_selectivity(int order, double ripple_db, double attenuation_db)
{
    double k1 = db_to_eps(ripple_db) / db_to_eps(attenuation_db);
    return selectivity(order, k1, std::sqrt((1.0 - k1) * (1.0 + k1))).first;
}

Prototype elliptic_prototype(int order, double ripple_db, double attenuation_db)
{
    Prototype p;
    double eps_p = db_to_eps(ripple_db);
    double k1 = eps_p / db_to_eps(attenuation_db);
    double k1c = std::sqrt((1.0 - k1) * (1.0 + k1));
    auto [k, kc] = selectivity(order, k1, k1c);
    std::vector<double> moduli = landen(k, kc);
    double v0 = pole_shift(order, eps_p, k1, k1c);
    for (int i = 1; i <= order / 2; ++i) {
        double u = (2.0 * i - 1.0) / order;
        double zeta = cde(cplx(u), moduli).real();
        cplx zero(0.0, 1.0 / (k * zeta));
        p.zeros.push_back(zero);
        p.zeros.push_back(std::conj(zero));
        cplx pole = cplx(0.0, 1.0) * cde(cplx(u, -v0), moduli);
        p.poles.push_back(pole);
        p.poles.push_back(std::conj(pole));
    }
    if (order % 2 == 1) {
        cplx pole = cplx(0.0, 1.0) * sne(cplx(0.0, v0), moduli);
        p.poles.push_back(cplx(pole.real(), 0.0));
    }
    p.reference_gain = order % 2 == 1 ? 1.0 : 1.0 / std::sqrt(1.0 + eps_p * eps_p);
    return p;
}

Prototype bessel_prototype(int order)
{
    Prototype p;
    p.poles = polynomial_roots(bessel_coefficients(order));
    make_conjugate_symmetric(p.poles);
    // Scale so that the gain is -3.01 dB at 1 rad/s, like the Butterworth.
    double high = 1.0;
    while (all_pole_power(p.poles, high) > 0.5) high *= 2.0;
    double low = 0.0;
    for (int i = 0; i < 200 && high - low > 1e-15 * high; ++i) {
        double mid = (low + high) / 2.0;
        (all_pole_power(p.poles, mid) > 0.5 ? low : high) = mid;
    }
    double w3 = (low + high) / 2.0;
    for (cplx& pole : p.poles) pole /= w3;
    return p;
}

}  // namespace analysis_detail
