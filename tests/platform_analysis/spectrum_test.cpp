// Windows, power spectrum, unit conversion, peak estimate and harmonic
// analysis, checked against textbook values of the windows and against
// signals whose spectrum is known.
#include "platform/analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs synthetic signals with known spectra through the analysis functions and compares the
// results with values worked out by hand. Data takes one path: ScaledWindow weights the samples in
// place and fills the window constants, AutoPowerSpectrum turns them into n / 2 power lines and
// the line spacing df, and unit conversion, the peak estimate or the harmonic analysis then reads
// those lines. That order matters, and because windowing overwrites its input, a signal has to be
// built or copied anew for each window. The last tests cover concurrent calls and the error codes
// for bad arguments.
constexpr double kPi = std::numbers::pi;

// Sample i is taken at time i / fs, so f and fs share one unit; amplitude is the peak value and
// phase is in radians.
std::vector<double> sine(int n, double f, double fs, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * kPi * f * i / fs + phase);
    return x;
}

// The same count and seed give the same series, which lets the thread test rebuild its input
// instead of sharing it.
std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = u(gen) + 0.3;
    return x;
}

// Window, spectrum and unit conversion as the spectrum displays chain them.
struct Chain {
    std::vector<double> power;
    std::vector<double> converted;
    WindowConst constants{};
    double df = 0.0;
    std::string unit_text;
};

// Takes x by value because the window overwrites it, so a caller can pass the same vector twice.
// The checks are EXPECT, since ASSERT returns without a value and does not compile in a function
// that returns one.
Chain spectrum_chain(std::vector<double> x, double fs, int window, int scaling, int unit)
{
    Chain c;
    int n = static_cast<int>(x.size());
    EXPECT_EQ(ScaledWindow(x.data(), n, window, &c.constants), 0);
    c.power.assign(n / 2, 0.0);
    EXPECT_EQ(AutoPowerSpectrum(x.data(), n, 1.0 / fs, c.power.data(), &c.df), 0);
    c.converted.assign(n / 2, 0.0);
    // Zeroed so that the copy into unit_text still finds a terminated string if the conversion
    // fails before writing one.
    char text[kUnitTextSize] = {};
    // The density units need df and the window constants: they divide power by the noise
    // bandwidth, enbw * df.
    EXPECT_EQ(SpectrumUnitConversion(c.power.data(), n / 2, kSpectrumPower, scaling, unit, c.df, c.constants,
                                     c.converted.data(), text),
              0);
    c.unit_text = text;
    return c;
}

TEST(Spectrum, ParsevalWithTheRectangularWindow)
{
    // One even and one odd count, because the line left out of the result differs between them.
    for (int n : {1000, 999}) {
        SCOPED_TRACE(n);
        std::vector<double> x = noise(n, 7);
        double mean_square = 0.0;
        for (double v : x) mean_square += v * v / n;
        // The lines not returned: the Nyquist line of an even count, the
        // last half line of an odd one.
        int m = n / 2;
        // Computes that one line directly as a DFT sum, independent of the code under test.
        std::complex<double> xm = 0.0;
        for (int i = 0; i < n; ++i) xm += x[i] * std::polar(1.0, -2 * kPi * static_cast<double>(m) * i / n);
        double missing = (n % 2 == 0 ? 1.0 : 2.0) * std::norm(xm) / (static_cast<double>(n) * n);

        // One element more than needed, preset to -1, a value no power line can have, to reveal a
        // write past the end.
        std::vector<double> spectrum(m + 1, -1.0);
        double df = 0.0;
        WindowConst wc{};
        ASSERT_EQ(ScaledWindow(x.data(), n, kWindowRectangular, &wc), 0);
        ASSERT_EQ(AutoPowerSpectrum(x.data(), n, 1e-3, spectrum.data(), &df), 0);
        EXPECT_EQ(spectrum[m], -1.0);  // exactly n / 2 lines written
        double sum = 0.0;
        for (int k = 0; k < m; ++k) sum += spectrum[k];
        EXPECT_NEAR(sum + missing, mean_square, 1e-12);
        EXPECT_DOUBLE_EQ(df, 1000.0 / n);
    }
}

TEST(Spectrum, SineOfOneVoltPeakReadsInEveryUnit)
{
    // 1000 Hz at 10240 samples/s over 1024 samples sits on line 100.
    struct Case {
        int unit;
        int scaling;
        double expected;
        const char* text;
    };
    // A sine of 1 V peak has a mean square of 1 / 2; the peak units double this back to 1.
    const double rms2 = 0.5;
    const double df = 10.0;
    const double enbw_hann = 1.5;
    // Density values divide by 1.5 * 10 = 15 Hz: 0.5 / 15 = 0.0333 Vrms^2/Hz, and its root is
    // 0.183 Vrms/rtHz. Decibels are 10 * log10 of the squared value, also for the units named
    // without a square.
    const std::vector<Case> cases = {
        {kUnitVrms, kScalingDecibel, 10 * std::log10(0.5), "dBVrms"},  // -3.01 dB
        {kUnitVpk, kScalingDecibel, 0.0, "dBVpk"},
        {kUnitVrms, kScalingLinear, std::sqrt(rms2), "Vrms"},
        {kUnitVpk, kScalingLinear, 1.0, "Vpk"},
        {kUnitVrms2, kScalingLinear, rms2, "Vrms^2"},
        {kUnitVpk2, kScalingLinear, 1.0, "Vpk^2"},
        {kUnitVrmsPerRootHz, kScalingLinear, std::sqrt(rms2 / (enbw_hann * df)), "Vrms/rtHz"},
        {kUnitVpkPerRootHz, kScalingLinear, std::sqrt(1.0 / (enbw_hann * df)), "Vpk/rtHz"},
        {kUnitVrms2PerHz, kScalingLinear, rms2 / (enbw_hann * df), "Vrms^2/Hz"},
        {kUnitVpk2PerHz, kScalingDecibel, 10 * std::log10(1.0 / (enbw_hann * df)), "dBVpk^2/Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Chain chain = spectrum_chain(sine(1024, 1000.0, 10240.0), 10240.0, kWindowHanning, c.scaling, c.unit);
        EXPECT_DOUBLE_EQ(chain.df, df);
        EXPECT_NEAR(chain.converted[100], c.expected, 1e-9);
        EXPECT_EQ(chain.unit_text, c.text);
    }
}

TEST(Spectrum, DcLineIsNotDoubledAsAPeakAndZeroHasAFloor)
{
    const double lines[3] = {4.0, 0.5, 0.0};
    double db[3];
    ASSERT_EQ(SpectrumUnitConversion(lines, 3, kSpectrumPower, kScalingDecibel, kUnitVpk, 1.0, {1.0, 1.0}, db,
                                     nullptr),
              0);
    EXPECT_NEAR(db[0], 10 * std::log10(4.0), 1e-12);
    EXPECT_NEAR(db[1], 0.0, 1e-12);
    EXPECT_EQ(db[2], kDecibelFloor);

    std::vector<double> dc(64, 2.0);
    Chain rms = spectrum_chain(dc, 64.0, kWindowRectangular, kScalingLinear, kUnitVrms);
    // Doubling the DC power of 4 would read 2.83 here instead of 2.
    Chain pk = spectrum_chain(dc, 64.0, kWindowRectangular, kScalingLinear, kUnitVpk);
    EXPECT_NEAR(rms.converted[0], 2.0, 1e-12);
    EXPECT_NEAR(pk.converted[0], 2.0, 1e-12);
}

TEST(Windows, ConstantsSideLobesAndOrder)
{
    struct Case {
        int code;
        const char* name;
        double enbw, coherent_gain;
        double side_lobe_db;  // highest side lobe; 0 = not checked
    };
    // Published figures of each window.
    const std::vector<Case> cases = {
        {0, "rectangular", 1.0, 1.0, -13.3},
        {1, "Hanning", 1.5, 0.5, -31.5},
        {2, "Hamming", 1.3628, 0.54, -42.7},
        {3, "Blackman-Harris", 1.7085, 0.42323, -70.8},
        {4, "exact Blackman", 1.6937, 0.42659, -68.2},
        {5, "Blackman", 1.7268, 0.42, -58.1},
        {6, "flat top", 3.7702, 0.21558, 0.0},
        {7, "4-term Blackman-Harris", 2.0044, 0.35875, -92.0},
        {8, "7-term Blackman-Harris", 2.6319, 0.27105, 0.0},
        {9, "low side lobe", 2.2154, 0.32322, 0.0},
    };
    const int n = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sine halfway between two lines puts the spectrum lines on the
        // side-lobe peaks of the window.
        std::vector<double> x = sine(n, 1000.5, n);
        WindowConst wc{};
        ASSERT_EQ(ScaledWindow(x.data(), n, c.code, &wc), 0);
        EXPECT_NEAR(wc.enbw, c.enbw, 1e-4);
        EXPECT_NEAR(wc.coherentgain, c.coherent_gain, 1e-5);
        // Windows without a side-lobe figure still have their noise bandwidth and gain checked
        // above.
        if (c.side_lobe_db == 0.0) continue;
        std::vector<double> s(n / 2);
        double df = 0;
        ASSERT_EQ(AutoPowerSpectrum(x.data(), n, 1.0 / n, s.data(), &df), 0);
        // The sampling rate equals n, so line k is k Hz and the sine at 1000.5 Hz splits its peak
        // evenly between these two lines.
        double peak = std::max(s[1000], s[1001]);
        double worst = 0.0;
        for (int k = 1100; k < n / 2; ++k) worst = std::max(worst, s[k]);
        double level = 10 * std::log10(worst / peak);
        // One-sided with 0.5 dB to spare: a lower level passes, so Hanning has to stay below -31.0
        // dB.
        EXPECT_LT(level, c.side_lobe_db + 0.5);
    }
}

TEST(Spectrum, PowerFrequencyEstimateFindsAnOffLineSine)
{
    const double fs = 10000.0;
    std::vector<double> x = sine(2000, 1234.5, fs, 2.0, 0.3);
    std::vector<double> other = sine(2000, 3000.0, fs, 0.5);
    for (int i = 0; i < 2000; ++i) x[i] += other[i];
    WindowConst wc{};
    ASSERT_EQ(ScaledWindow(x.data(), 2000, kWindow4TermBlackmanHarris, &wc), 0);
    std::vector<double> s(1000);
    double df = 0;
    ASSERT_EQ(AutoPowerSpectrum(x.data(), 2000, 1.0 / fs, s.data(), &df), 0);
    double f = 0, power = 0;
    // With -1 as the search frequency the estimate settles on the strongest sine, here the 2 V
    // one.
    ASSERT_EQ(PowerFrequencyEstimate(s.data(), 1000, -1.0, wc, df, 11, &f, &power), 0);
    EXPECT_NEAR(f, 1234.5, 0.05 * df);
    EXPECT_NEAR(power, 2.0, 0.01);  // rms^2 of a 2 V peak sine
    // A search frequency picks the smaller sine.
    ASSERT_EQ(PowerFrequencyEstimate(s.data(), 1000, 2990.0, wc, df, 11, &f, &power), 0);
    EXPECT_NEAR(f, 3000.0, 0.05 * df);
    EXPECT_NEAR(power, 0.125, 0.001);
    // 6000 Hz lies above half the sampling rate, 5000 Hz.
    EXPECT_EQ(PowerFrequencyEstimate(s.data(), 1000, 6000.0, wc, df, 11, &f, &power), kAnalysisBadFrequency);
}

TEST(Spectrum, HarmonicAnalysisOfASineWithTenPercentSecondHarmonic)
{
    const double fs = 10240.0;
    const int n = 4096;
    for (int window : {kWindowHanning, kWindow4TermBlackmanHarris, kWindowFlatTop}) {
        SCOPED_TRACE(window);
        std::vector<double> x = sine(n, 1003.0, fs, 1.0), h2 = sine(n, 2006.0, fs, 0.1, 0.7);
        for (int i = 0; i < n; ++i) x[i] += h2[i];
        WindowConst wc{};
        ASSERT_EQ(ScaledWindow(x.data(), n, window, &wc), 0);
        std::vector<double> s(n / 2);
        double df = 0;
        ASSERT_EQ(AutoPowerSpectrum(x.data(), n, 1.0 / fs, s.data(), &df), 0);
        std::vector<double> amplitudes(5), frequencies(5);
        double thd = 0, thd_noise = 0;
        // The fundamental is given as 1000 Hz, 3 Hz off, and has to be found at 1003 Hz. Index 0
        // of the results is the fundamental, index 1 the second harmonic.
        ASSERT_EQ(HarmonicAnalyzer(s.data(), n / 2, n, 5, window, fs, 1000.0, amplitudes.data(),
                                   frequencies.data(), &thd, &thd_noise),
                  0);
        // Distortion is in percent: 0.1 V over 1 V gives 10. The amplitudes below are rms values.
        EXPECT_NEAR(thd, 10.0, 0.05);
        EXPECT_NEAR(thd_noise, 10.0, 0.1);
        EXPECT_NEAR(amplitudes[0], 1.0 / std::sqrt(2.0), 0.005);
        EXPECT_NEAR(amplitudes[1], 0.1 / std::sqrt(2.0), 0.0005);
        EXPECT_NEAR(frequencies[0], 1003.0, 0.5);
        EXPECT_NEAR(frequencies[1], 2006.0, 0.5);
        EXPECT_LT(amplitudes[2], 1e-3);
    }
    // Harmonics above the last line read 0 at their nominal frequency.
    std::vector<double> x = sine(n, 2000.0, fs);
    WindowConst wc{};
    ScaledWindow(x.data(), n, kWindowHanning, &wc);
    std::vector<double> s(n / 2);
    double df = 0;
    AutoPowerSpectrum(x.data(), n, 1.0 / fs, s.data(), &df);
    std::vector<double> a(4), f(4);
    double thd = 0, thdn = 0;
    ASSERT_EQ(HarmonicAnalyzer(s.data(), n / 2, n, 4, kWindowHanning, fs, 2000.0, a.data(), f.data(), &thd, &thdn), 0);
    // The fourth harmonic, 4 * 2000 = 8000 Hz, is beyond the 5120 Hz end of the spectrum.
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(f[3], 8000.0);
}

TEST(Spectrum, SameResultsFromManyThreadsAndUnalignedInput)
{
    const std::vector<int> sizes = {1000, 1024, 3000, 4097};
    std::vector<std::vector<double>> expected;
    // The reference spectra are computed before any thread starts and are merely read afterwards.
    // The size doubles as the noise seed.
    for (int n : sizes) {
        std::vector<double> x = noise(n, n), s(n / 2);
        double df = 0;
        AutoPowerSpectrum(x.data(), n, 1.0, s.data(), &df);
        expected.push_back(s);
    }
    // One slot per thread, so counting needs no lock; the slots are read after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t k = 0; k < sizes.size(); ++k) {
                    // In every third round thread t shifts the size by 17 * t, for example 1000 to
                    // 1051 for t = 3. Shifted sizes have no reference and just add load beside the
                    // compared ones.
                    int n = sizes[k] + (round % 3 == 2 ? 17 * t : 0);  // some sizes need new plans
                    std::vector<double> buffer(n + 1);
                    std::vector<double> x = noise(n, n);
                    std::copy(x.begin(), x.end(), buffer.begin() + 1);  // misaligned start
                    std::vector<double> s(n / 2);
                    double df = 0;
                    AutoPowerSpectrum(buffer.data() + 1, n, 1.0, s.data(), &df);
                    // Compares for exact equality, so neither alignment nor concurrency may change
                    // even the last bit.
                    if (n == sizes[k] && s != expected[k]) ++mismatches[t];
                }
        });
    for (std::thread& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(Spectrum, RefusedArguments)
{
    std::vector<double> x(16, 1.0), s(8);
    WindowConst wc{1.0, 1.0};
    double df = 0, f = 0, p = 0, thd = 0, thdn = 0;
    char text[kUnitTextSize];
    EXPECT_EQ(ScaledWindow(x.data(), 16, 10, &wc), kAnalysisBadWindow);
    EXPECT_EQ(ScaledWindow(x.data(), 16, -1, &wc), kAnalysisBadWindow);
    EXPECT_EQ(ScaledWindow(x.data(), 0, 1, &wc), kAnalysisBadCount);
    EXPECT_EQ(ScaledWindow(x.data(), 1, kWindowHanning, &wc), kAnalysisBadCount);  // a lone zero
    // One sample would give 1 / 2 = 0 lines.
    EXPECT_EQ(AutoPowerSpectrum(x.data(), 1, 1.0, s.data(), &df), kAnalysisBadCount);
    EXPECT_EQ(AutoPowerSpectrum(x.data(), 16, 0.0, s.data(), &df), kAnalysisBadRate);
    EXPECT_EQ(AutoPowerSpectrum(nullptr, 16, 1.0, s.data(), &df), kAnalysisNullPointer);
    // Each of these three calls puts a single code out of range (spectrum type, scaling, unit), so
    // the refusal can be traced to it.
    EXPECT_EQ(SpectrumUnitConversion(s.data(), 8, 1, 0, 0, 1.0, wc, s.data(), text), kAnalysisBadUnitCode);
    EXPECT_EQ(SpectrumUnitConversion(s.data(), 8, 0, 2, 0, 1.0, wc, s.data(), text), kAnalysisBadUnitCode);
    EXPECT_EQ(SpectrumUnitConversion(s.data(), 8, 0, 0, 8, 1.0, wc, s.data(), text), kAnalysisBadUnitCode);
    // A density unit divides by df, so a zero line spacing is refused.
    EXPECT_EQ(SpectrumUnitConversion(s.data(), 8, 0, 0, kUnitVrmsPerRootHz, 0.0, wc, s.data(), text),
              kAnalysisBadRate);
    EXPECT_EQ(PowerFrequencyEstimate(s.data(), 8, -1.0, wc, 1.0, 0, &f, &p), kAnalysisBadSpan);
    EXPECT_EQ(PowerFrequencyEstimate(s.data(), 0, -1.0, wc, 1.0, 3, &f, &p), kAnalysisBadCount);
    std::vector<double> a(3), fr(3), zero(8, 0.0);
    // A spectrum of zeros has no fundamental to relate the distortion to.
    EXPECT_EQ(HarmonicAnalyzer(zero.data(), 8, 16, 3, 1, 16.0, 2.0, a.data(), fr.data(), &thd, &thdn),
              kAnalysisNoSignal);
    // 8.0 is exactly half the rate of 16.0 and already refused. This call and the next two use the
    // same zero spectrum yet report the bad argument, so the arguments are checked before the
    // signal.
    EXPECT_EQ(HarmonicAnalyzer(zero.data(), 8, 16, 3, 1, 16.0, 8.0, a.data(), fr.data(), &thd, &thdn),
              kAnalysisBadFrequency);
    EXPECT_EQ(HarmonicAnalyzer(zero.data(), 8, 16, 0, 1, 16.0, 2.0, a.data(), fr.data(), &thd, &thdn),
              kAnalysisBadSpan);
    EXPECT_EQ(HarmonicAnalyzer(zero.data(), 8, 16, 3, 11, 16.0, 2.0, a.data(), fr.data(), &thd, &thdn),
              kAnalysisBadWindow);
}

}  // namespace
