// Status codes of the analysis operations.
//
// Every operation that returns an int returns 0 on success or one of these
// negative codes. The numbers are ours; callers show them to the user
// ("... error code %d"), so they must stay stable. They do not overlap the
// codes a plug-in uses for a library or entry it cannot bind.
#pragma once

enum AnalysisStatus : int {
    kAnalysisOk = 0,
    kAnalysisNullPointer = -1,      // a required array, output or handle is null
    kAnalysisBadCount = -2,         // sample or line count below what the operation needs
    kAnalysisBadOrder = -3,         // filter order outside 1 .. kIIRMaxOrder
    kAnalysisBadRate = -4,          // sampling rate, interval or line step not above 0
    kAnalysisBadCutoff = -5,        // a cut-off not strictly inside (0, fs/2)
    kAnalysisBadBand = -6,          // band-pass / band-stop: lower cut-off not below the upper
    kAnalysisBadRipple = -7,        // pass-band ripple not above 0 dB
    kAnalysisBadAttenuation = -8,   // stop-band attenuation not above 0 dB (elliptic: not above the ripple)
    kAnalysisBadFilterType = -9,    // filter type code outside 0 .. 3
    kAnalysisNotDesigned = -10,     // filtering with a handle no design succeeded on
    kAnalysisBadWindow = -11,       // window type code outside 0 .. 9
    kAnalysisBadUnitCode = -12,     // spectrum type, scaling mode or display unit code unknown
    kAnalysisBadFrequency = -13,    // search or fundamental frequency outside the spectrum
    kAnalysisBadSpan = -14,         // span in lines, or number of harmonics, below 1
    kAnalysisEqualAbscissae = -15,  // interpolation through two points with the same x
    kAnalysisBadRange = -16,        // histogram: base not below top, or fewer than 1 bin
    kAnalysisOutOfMemory = -17,
    kAnalysisNoSignal = -18,        // harmonic analysis: no power at the fundamental
};
