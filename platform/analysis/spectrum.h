// Windows, the single-sided auto power spectrum, peak frequency estimate,
// unit conversion and harmonic analysis. Transforms run on FFTW3; plans are
// made once per size and shared, so these operations may be called from
// several threads at once.
//
// Our definitions:
// - Windows are the periodic (DFT-even) cosine-sum windows
//   w_i = sum_k (-1)^k a_k cos(2 pi k i / n), codes in the order of the
//   kWindow... constants below.
// - ScaledWindow multiplies the samples by w_i / CG, CG being the window's
//   coherent gain (mean of w_i), so that a sine centred on a spectrum line
//   keeps its amplitude whatever the window. It returns the constants of the
//   unscaled window: coherentgain = CG and enbw = n sum(w^2) / (sum w)^2, the
//   equivalent noise bandwidth in lines (1 for the rectangular window).
// - AutoPowerSpectrum returns count / 2 lines (count / 2 by integer division;
//   the Nyquist line of an even count is not returned) of the single-sided
//   power spectrum in units^2 rms: line 0 = |X_0|^2 / n^2, line k = 2 |X_k|^2 / n^2.
//   A sine of peak amplitude A on a line shows A^2 / 2 there; df = 1 / (n dt).
//   It needs a count of at least 2.
// - PowerFrequencyEstimate takes the largest line (over the whole spectrum
//   when the search frequency is negative, else within span / 2 lines of the
//   line nearest the search frequency), then over span lines centred on it
//   (cut at the spectrum's ends) returns the power-weighted mean frequency
//   and the power sum(lines) / enbw.
// - SpectrumUnitConversion takes a power spectrum (type 0, as returned by
//   AutoPowerSpectrum) and converts each line to the display unit (codes
//   kUnit...; the peak units double the power of every line but line 0,
//   which holds the DC value; the density units divide the power by
//   enbw x df) and scaling (0 linear, 1 dB: 10 log10 of the power quantity,
//   so the amplitude and squared units show the same dB values). A line of
//   zero power shows kDecibelFloor instead of -infinity. The unit text
//   (at most kUnitTextSize bytes with its terminator) is "Vrms", "Vpk",
//   "Vrms^2", "Vpk^2", "Vrms/rtHz", "Vpk/rtHz", "Vrms^2/Hz" or "Vpk^2/Hz",
//   prefixed by "dB" when in dB; unit_text may be null.
// - HarmonicAnalyzer reads the power spectrum of a frame of frame_size
//   samples (df = fs / frame_size) windowed with window_type. Harmonic h
//   (1 the fundamental) is the largest line within the window's main-lobe
//   half-width of h x fundamental; its power is the sum of the lines within
//   that half-width around the peak divided by the window's enbw, its
//   amplitude the square root (rms), its frequency the power-weighted mean.
//   A harmonic above the last line gets amplitude 0 and the frequency
//   h x fundamental and adds nothing. THD = 100 sqrt(sum P_h, h >= 2) /
//   sqrt(P_1) in percent; THD+noise = 100 sqrt(total - P_1 - DC) / sqrt(P_1),
//   total being the power of all lines and DC that of the lines within the
//   half-width of line 0. No power at the fundamental: kAnalysisNoSignal.
// - Status codes: analysis_status.h.
#pragma once

#include "platform/analysis/analysis_status.h"

// The window constants handed from the window to the spectrum operations.
struct WindowConst {
    double enbw;
    double coherentgain;
};

constexpr int kWindowRectangular = 0;
constexpr int kWindowHanning = 1;
constexpr int kWindowHamming = 2;
constexpr int kWindowBlackmanHarris = 3;  // 3 terms, -67 dB side lobes
constexpr int kWindowExactBlackman = 4;
constexpr int kWindowBlackman = 5;
constexpr int kWindowFlatTop = 6;
constexpr int kWindow4TermBlackmanHarris = 7;
constexpr int kWindow7TermBlackmanHarris = 8;
constexpr int kWindowLowSidelobe = 9;
constexpr int kWindowCount = 10;

constexpr int kSpectrumPower = 0;

constexpr int kScalingLinear = 0;
constexpr int kScalingDecibel = 1;

constexpr int kUnitVrms = 0;
constexpr int kUnitVpk = 1;
constexpr int kUnitVrms2 = 2;
constexpr int kUnitVpk2 = 3;
constexpr int kUnitVrmsPerRootHz = 4;
constexpr int kUnitVpkPerRootHz = 5;
constexpr int kUnitVrms2PerHz = 6;
constexpr int kUnitVpk2PerHz = 7;

constexpr int kUnitTextSize = 32;
constexpr double kDecibelFloor = -300.0;

extern "C" {

int ScaledWindow(double* values, int count, int window_type, WindowConst* constants);
int AutoPowerSpectrum(const double* samples, int count, double dt, double* spectrum, double* df);
int PowerFrequencyEstimate(const double* spectrum, int lines, double search_frequency,
                           WindowConst constants, double df, int span, double* peak_frequency,
                           double* peak_power);
int SpectrumUnitConversion(const double* spectrum, int lines, int spectrum_type, int scaling, int unit,
                           double df, WindowConst constants, double* converted, char* unit_text);
int HarmonicAnalyzer(const double* spectrum, int lines, int frame_size, int harmonics, int window_type,
                     double fs, double fundamental, double* amplitudes, double* frequencies,
                     double* thd, double* thd_noise);

}  // extern "C"
