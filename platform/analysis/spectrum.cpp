// Windows, power spectrum, peak frequency estimate, unit conversion and
// harmonic analysis.
#include "platform/analysis/spectrum.h"
#include "platform/analysis/fft_plans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>
#include <span>
#include <string_view>

namespace {

// ---- Windows ----

struct WindowShape {
    // The table lists only the coefficients a window has; the rest of the seven slots are zero,
    // and terms tells window_value where to stop.
    std::array<double, 7> a;  // cosine-sum coefficients a_0 .. a_6
    int terms;
    int half_width;           // main-lobe half-width in lines, for peak measurements
};

// Indexed by window code.
constexpr std::array<WindowShape, kWindowCount> kWindows = {{
    {{1.0}, 1, 1},                                               // rectangular
    {{0.5, 0.5}, 2, 2},                                          // Hanning
    {{0.54, 0.46}, 2, 2},                                        // Hamming
    {{0.42323, 0.49755, 0.07922}, 3, 3},                         // Blackman-Harris, 3 terms
    {{7938.0 / 18608.0, 9240.0 / 18608.0, 1430.0 / 18608.0}, 3, 3},  // exact Blackman
    {{0.42, 0.5, 0.08}, 3, 3},                                   // Blackman
    {{0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}, 5, 5},  // flat top
    {{0.35875, 0.48829, 0.14128, 0.01168}, 4, 4},                // Blackman-Harris, 4 terms
    {{0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
      0.01081174209837, 0.00077658482522, 0.00001388721735},
     7, 7},                                                      // Blackman-Harris, 7 terms
    {{0.323215218, 0.471492057, 0.17553428, 0.028497078, 0.001261367}, 5, 5},  // low side lobe
}};

// The code is also the index into kWindows, so this check has to pass before the table is read,
// and the rows must stay in the order of the kWindow constants.
bool valid_window(int code)
{
    return code >= 0 && code < kWindowCount;
}

// w_i; cos(k theta) by the Chebyshev recurrence from one cosine per sample.
double window_value(const WindowShape& shape, int i, int n)
{
    // Dividing by n rather than n - 1 makes the window periodic. For Hanning and n = 4 the values
    // are 0, 0.5, 1, 0.5.
    double c1 = std::cos(2.0 * std::numbers::pi * i / n);
    double previous = 1.0, current = c1;
    double w = shape.a[0];
    double sign = -1.0;
    for (int k = 1; k < shape.terms; ++k) {
        w += sign * shape.a[k] * current;
        // This is cos((k+1)t) = 2 cos(t) cos(kt) - cos((k-1)t), so previous and current must hold
        // two neighbouring multiples and be shifted in this order. It saves a cosine call per
        // term.
        double next = 2.0 * c1 * current - previous;
        previous = current;
        current = next;
        sign = -sign;
    }
    return w;
}

// Coherent gain and equivalent noise bandwidth of the unscaled window.
WindowConst window_constants(const WindowShape& shape, int n)
{
    double sum = 0.0, sum_squares = 0.0;
    for (int i = 0; i < n; ++i) {
        double w = window_value(shape, i, n);
        sum += w;
        sum_squares += w * w;
    }
    // A window whose samples sum to nothing has no usable gain: Hanning with n = 1 consists of a
    // single 0. The zero pair signals this, and callers test one of its fields before dividing by
    // it.
    if (sum <= 0.0) return {0.0, 0.0};
    // For Hanning and n = 4, the sum is 2 and the sum of squares 1.5, which gives an enbw of 4 x
    // 1.5 / 4 = 1.5 and a coherent gain of 0.5.
    return {n * sum_squares / (sum * sum), sum / n};
}

// ---- Unit conversion ----

struct UnitRule {
    std::string_view text;
    bool peak;     // power of a sine in peak^2 rather than rms^2
    bool squared;  // a power unit rather than an amplitude unit
    bool density;  // per hertz (per root hertz for amplitudes)
};

// The unit code is the index here, so the rows follow the order of the kUnit constants. The three
// flags are independent, and their eight combinations cover the whole table.
constexpr std::array<UnitRule, 8> kUnits = {{
    {"Vrms", false, false, false},
    {"Vpk", true, false, false},
    {"Vrms^2", false, true, false},
    {"Vpk^2", true, true, false},
    {"Vrms/rtHz", false, false, true},
    {"Vpk/rtHz", true, false, true},
    {"Vrms^2/Hz", false, true, true},
    {"Vpk^2/Hz", true, true, true},
}};

double to_db(double power)
{
    // Zero, negative and NaN powers fail the comparison and take the floor, so the logarithm sees
    // positive values only. Tiny powers are clamped too: 1e-31 would be -310 dB and shows as -300.
    return power > 0.0 ? std::max(10.0 * std::log10(power), kDecibelFloor) : kDecibelFloor;
}

void write_unit_text(char* unit_text, const UnitRule& unit, bool decibel)
{
    if (unit_text == nullptr) return;
    // The precision argument passes the length explicitly because a string_view carries no promise
    // of a terminator. The caller's buffer must hold kUnitTextSize bytes.
    std::snprintf(unit_text, kUnitTextSize, "%s%.*s", decibel ? "dB" : "",
                  static_cast<int>(unit.text.size()), unit.text.data());
}

// ---- Peaks ----

int largest_line(std::span<const double> lines, int from, int to)
{
    // Both bounds are inclusive and must lie inside the spectrum. The strict comparison keeps the
    // lowest of equal lines.
    int best = from;
    for (int k = from + 1; k <= to; ++k)
        if (lines[k] > lines[best]) best = k;
    return best;
}

struct Peak {
    double frequency;
    double power_sum;  // sum of the lines, not yet divided by the enbw
};

// Power-weighted mean frequency and power sum of the lines centre +- half.
Peak measure_peak(std::span<const double> lines, int centre, int half, double df)
{
    int last = static_cast<int>(lines.size()) - 1;
    // Near either end the range is cut rather than shifted, so fewer lines are summed there.
    int from = std::max(0, centre - half), to = std::min(last, centre + half);
    double sum = 0.0, moment = 0.0;
    for (int k = from; k <= to; ++k) {
        sum += lines[k];
        moment += k * lines[k];
    }
    return {sum > 0.0 ? moment / sum * df : centre * df, sum};
}

}  // namespace

extern "C" {

int ScaledWindow(double* values, int count, int window_type, WindowConst* constants)
{
    if (values == nullptr || constants == nullptr) return kAnalysisNullPointer;
    if (!valid_window(window_type)) return kAnalysisBadWindow;
    if (count < 1) return kAnalysisBadCount;
    const WindowShape& shape = kWindows[window_type];
    WindowConst c = window_constants(shape, count);
    // This test comes before the loop so that a rejected call leaves the samples unscaled.
    if (c.coherentgain <= 0.0) return kAnalysisBadCount;  // too few samples for this window
    // Dividing by the coherent gain brings the mean weight to 1: the four-point Hanning window
    // becomes 0, 1, 2, 1.
    for (int i = 0; i < count; ++i) values[i] *= window_value(shape, i, count) / c.coherentgain;
    *constants = c;
    return kAnalysisOk;
}

int AutoPowerSpectrum(const double* samples, int count, double dt, double* spectrum, double* df)
{
    if (samples == nullptr || spectrum == nullptr || df == nullptr) return kAnalysisNullPointer;
    if (count < 2) return kAnalysisBadCount;
    if (!(dt > 0.0) || !std::isfinite(dt)) return kAnalysisBadRate;
    // The span only views the transform's result; this function does not own that storage and
    // copies what it needs into spectrum.
    std::span<const std::complex<double>> x;
    try {
        x = analysis_detail::real_transform({samples, static_cast<std::size_t>(count)});
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a status code, so this exception does not cross the C
        // interface.
        return kAnalysisOutOfMemory;
    }
    // The cast makes the product a double; as an int, count x count would overflow from 46341
    // upwards.
    double scale = 1.0 / (static_cast<double>(count) * count);
    int lines = count / 2;
    spectrum[0] = std::norm(x[0]) * scale;
    for (int k = 1; k < lines; ++k) spectrum[k] = 2.0 * std::norm(x[k]) * scale;
    *df = 1.0 / (count * dt);
    return kAnalysisOk;
}

int PowerFrequencyEstimate(const double* spectrum, int lines, double search_frequency,
                           WindowConst constants, double df, int span, double* peak_frequency,
                           double* peak_power)
{
    if (spectrum == nullptr || peak_frequency == nullptr || peak_power == nullptr)
        return kAnalysisNullPointer;
    if (lines < 1) return kAnalysisBadCount;
    // The negated comparisons here and below also reject NaN, which a plain df <= 0 would let
    // through.
    if (!(df > 0.0)) return kAnalysisBadRate;
    if (span < 1) return kAnalysisBadSpan;
    if (!(constants.enbw > 0.0)) return kAnalysisBadWindow;
    std::span<const double> s(spectrum, static_cast<std::size_t>(lines));
    // Integer halving makes the measured range symmetric: a span of 1 takes the peak line alone, a
    // span of 5 two lines on either side.
    int half = span / 2;
    int peak = 0;
    if (search_frequency < 0.0) {
        peak = largest_line(s, 0, lines - 1);
    } else {
        double line = std::round(search_frequency / df);
        // The comparison is made in double before the cast, since converting a value too large for
        // int is undefined. It turns away infinity and NaN as well.
        if (!(line < lines)) return kAnalysisBadFrequency;
        int centre = static_cast<int>(line);
        peak = largest_line(s, std::max(0, centre - half), std::min(lines - 1, centre + half));
    }
    // The measurement is centred on the line found, not on the one searched for, so it can reach
    // up to twice half away from the search frequency.
    Peak p = measure_peak(s, peak, half, df);
    *peak_frequency = p.frequency;
    *peak_power = p.power_sum / constants.enbw;
    return kAnalysisOk;
}

int SpectrumUnitConversion(const double* spectrum, int lines, int spectrum_type, int scaling, int unit,
                           double df, WindowConst constants, double* converted, char* unit_text)
{
    // unit_text is left out of this check because write_unit_text accepts null.
    if (spectrum == nullptr || converted == nullptr) return kAnalysisNullPointer;
    if (lines < 1) return kAnalysisBadCount;
    if (spectrum_type != kSpectrumPower || (scaling != kScalingLinear && scaling != kScalingDecibel) ||
        unit < 0 || unit >= static_cast<int>(kUnits.size()))
        return kAnalysisBadUnitCode;
    const UnitRule& rule = kUnits[unit];
    double density = 1.0;
    // df and the enbw matter only to the density units; the other units ignore them, so zeros are
    // accepted there.
    if (rule.density) {
        if (!(df > 0.0)) return kAnalysisBadRate;
        if (!(constants.enbw > 0.0)) return kAnalysisBadWindow;
        density = 1.0 / (constants.enbw * df);
    }
    // Each line is read before its result is written, so converted may be the same array as
    // spectrum. A sine of peak 2 has power 2; in Vpk that doubles to 4 and the root gives 2, in dB
    // it is 6.02.
    for (int k = 0; k < lines; ++k) {
        // Line 0 is the DC value, whose peak is its rms.
        double power = spectrum[k] * density * (rule.peak && k > 0 ? 2.0 : 1.0);
        if (scaling == kScalingDecibel)
            converted[k] = to_db(power);
        else
            converted[k] = rule.squared ? power : std::sqrt(power);
    }
    write_unit_text(unit_text, rule, scaling == kScalingDecibel);
    return kAnalysisOk;
}

int HarmonicAnalyzer(const double* spectrum, int lines, int frame_size, int harmonics, int window_type,
                     double fs, double fundamental, double* amplitudes, double* frequencies,
                     double* thd, double* thd_noise)
{
    if (spectrum == nullptr || amplitudes == nullptr || frequencies == nullptr || thd == nullptr ||
        thd_noise == nullptr)
        return kAnalysisNullPointer;
    // The amplitude and frequency arrays need one element per harmonic; their size cannot be
    // checked here.
    if (lines < 1 || frame_size < 2 || lines > frame_size / 2) return kAnalysisBadCount;
    if (harmonics < 1) return kAnalysisBadSpan;
    if (!valid_window(window_type)) return kAnalysisBadWindow;
    if (!(fs > 0.0) || !std::isfinite(fs)) return kAnalysisBadRate;
    double df = fs / frame_size;
    // The fundamental must round to an existing line, which guarantees that the first pass of the
    // loop below measures it.
    if (!(fundamental > 0.0) || !(std::round(fundamental / df) < lines)) return kAnalysisBadFrequency;
    const WindowShape& shape = kWindows[window_type];
    double enbw = window_constants(shape, frame_size).enbw;
    if (!(enbw > 0.0)) return kAnalysisBadCount;
    std::span<const double> s(spectrum, static_cast<std::size_t>(lines));
    int half = shape.half_width;

    double harmonic_power = 0.0, fundamental_power = 0.0;
    for (int h = 1; h <= harmonics; ++h) {
        double target = h * fundamental;
        double line = std::round(target / df);
        // Harmonics beyond the spectrum are not folded back; they are reported at their nominal
        // frequency with no amplitude.
        if (!(line < lines)) {
            amplitudes[h - 1] = 0.0;
            frequencies[h - 1] = target;
            continue;
        }
        int centre = static_cast<int>(line);
        // Each search starts from the nominal multiple, so an error in one measured frequency does
        // not carry over to the next harmonic.
        int peak = largest_line(s, std::max(0, centre - half), std::min(lines - 1, centre + half));
        Peak p = measure_peak(s, peak, half, df);
        double power = p.power_sum / enbw;
        amplitudes[h - 1] = std::sqrt(power);
        frequencies[h - 1] = p.frequency;
        (h == 1 ? fundamental_power : harmonic_power) += power;
    }
    // The two arrays are already filled at this point, while the distortion outputs stay
    // untouched.
    if (!(fundamental_power > 0.0)) return kAnalysisNoSignal;
    double total = 0.0;
    for (double v : s) total += v;
    total /= enbw;
    double dc = measure_peak(s, 0, half, df).power_sum / enbw;
    double noise_and_harmonics = std::max(0.0, total - fundamental_power - dc);
    *thd = 100.0 * std::sqrt(harmonic_power / fundamental_power);
    *thd_noise = 100.0 * std::sqrt(noise_and_harmonics / fundamental_power);
    return kAnalysisOk;
}

}  // extern "C"
