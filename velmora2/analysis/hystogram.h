// The histogram side window: the distribution of one or two graph channels
// over an interval, their mean and deviation, the settings dialog and the
// text export.
#pragma once

#include <cstdint>
#include <string>

#include "shared/language_uir.h"
#include "shared/file_new_vars.h" // GistSetting, GistStart/End, HystPrecision

inline constexpr int GistMaxBins = 1000;

// Kept from the last drawing for the export; never cleared.
struct GistExportStateStr {
    bool ready = false;
    std::uint32_t bins = 0;
    std::uint32_t channels = 0;  // 1 or 2
    double base = 0.0, top = 0.0;
    std::int32_t x_units = 0;
    std::uint32_t channel[2] = {};  // within the device, 0-based
    std::uint32_t points[2] = {};
    double mean[2] = {}, deviation[2] = {};
    double counts[2][GistMaxBins] = {};
    double centres[2][GistMaxBins] = {};
};
extern GistExportStateStr GistExportState;

extern const char* const Gist1String[2]; // "Not enough memory, decrease sample duration. ..."

int DrawGist();
void DrawAndTestHystValues();
void HystMemoryInfo(std::uint64_t points);
// Writes the export of the last histogram to `path`: 0, or 1 when the file
// cannot be written.
int WriteGistExportFile(const std::string& path);

// Whether a new block border redraws the graphs through GistUpdateStart and
// GistUpdateEnd: the histogram follows the block and is shown.
bool GistRedrawsOnBorder();
int GistUpdateStart(std::int64_t time);
int GistUpdateEnd(std::int64_t time);

void GistOptionsPanel();
extern const LanguageItemStr LanguageGIST_P[LanguagePanelTableSize]; // its panel, 20
void GistGetParm();
void GistSetParm();
void GistDimControls();

void GIST_BAR_F(int menubar, int item, void* data, int panel);
void MENU_VIEW_GIST_F(int menubar, int item, void* data, int panel);
int GIST_UPDATE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GIST_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistChannelCallback1(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistChannelCallback2(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistVarN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistVarWidth_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistVarGetX(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistTwoChannelCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistGetTimeLeft_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistGetTimeRight_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GistVarExport(int panel, int control, int event, void* data, int event_data1, int event_data2);

// A spectrum or histogram channel (graph-channel index) outside the n
// listed channels falls back to channel 0.
void ClampSideWindowChannels(int n);

// Registers the callbacks by name.
void GistInstall();
// Binds the View menu's histogram item (45) of the main menu bar.
void GistInstallMenuCallbacks(int menu_bar);
