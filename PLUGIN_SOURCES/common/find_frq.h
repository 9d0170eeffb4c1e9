// Dominant frequency of one channel's block, from its power spectrum.
// Shared by the multimeter and the XY oscilloscope plug-ins.
#pragma once

// Returns the frequency in hertz of the dominant line of the n samples
// (rate: samples per second), or 0.0 when there is none: a block that is
// constant, a spectrum that is zero, or no line standing more than 40 times
// above the average line. The samples are centred and windowed in place (a
// caller that needs them afterwards passes a copy). `spectrum` is the
// caller's work array of at least n / 2 doubles; nothing is allocated.
double FindFRQ(double* samples, int n, double rate, double* spectrum);
