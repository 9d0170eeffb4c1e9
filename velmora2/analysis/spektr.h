// The spectrum side window: the power spectrum of one graph channel over an
// interval, its harmonic analysis, its settings dialog and its text export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/language_uir.h"
#include "shared/file_new_vars.h" // SpektrSetting, SpektrStart/End, SpektrBlockMode, SpektrStepX

// Kept from the last computation for the export.
struct SpektrExportStateStr {
    bool ready = false;
    std::uint32_t lines = 0;    // spektr_points / 2
    std::uint32_t average = 1;
    std::uint32_t channel = 0;  // within its device, 0-based
    double df = 0.0;            // Hz
};
extern SpektrExportStateStr SpektrExportState;
// The converted spectrum of the last computation (its first `lines` entries).
extern std::vector<double> Conv_Spectrum;

extern const char* const Spektr1String[2]; // "Too big bulk of data ..."
extern const char* const Spektr2String[2]; // "Nothing to export"
extern const char* const Spektr3String[2]; // "Can't open the specified file for writing "
extern const char* const Spektr4String[2]; // "Export completed successfully."
extern const char* const Spektr5String[2]; // "Warning"
extern const char* const Spektr6String[2]; // "ERROR"
extern const char* const Spektr7String[2]; // "INFO"
extern const char* const Spektr8String[2]; // "Choose file name"

// Texts of the settings dialog (SPEKTR_PNL).
extern const LanguageItemStr LanguageSPEKTR_PNL[LanguagePanelTableSize];

// Computes and draws the spectrum; 0, or 4 when the harmonic analysis failed.
int DrawSpektr();
// A new record's spectrum and histogram cover the stretch its first screen
// shows: an interval of an earlier record, or of the data a cut took out,
// may lie past this one's end or hold more frames than a spectrum takes.
void SideIntervalsForNewRecord();

// Zero crossings of y[0..n-1]: the number of intervals between crossings,
// their mean length in samples, and 0.0 / count in `second`.
int calc_one_turn(const double* y, int n, double* average, double* second);
// Zero in [1, 2] of the cubic through (0, y0) .. (3, y3).
double calc_crossing(double y0, double y1, double y2, double y3);

// Writes the export of the last spectrum to `path`: 0, or 1 when the file
// cannot be written.
int WriteSpektrExportFile(const std::string& path);

void SpektrOptionsPanel();
void SetParm();
void SpektrGetParm();
void SpektrDimControls();

void SPEKTR_BAR_F(int menubar, int item, void* data, int panel);
int SPEKTR_UPDATE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SPEKTR_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SpektrCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SpektrChannelCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SpektrGetTimeLeft_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SpektrGetTimeRight_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SpektrExport(int panel, int control, int event, void* data, int event_data1, int event_data2);

// Registers the callbacks by name.
void SpektrInstall();

// The export button of the spectrum and histogram windows: asks for a ".txt"
// name and writes the window's result with `write`, reporting the outcome.
void ExportSideWindowResult(bool ready, int (*write)(const std::string& path));
