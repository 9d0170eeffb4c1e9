// Settings globals that only the settings file touches so far.
//
// The settings file carries the state of every subsystem. The globals below
// belong to modules that are not in the program yet (graph display, zoom,
// spectrum, histogram, search, GPS, export, plug-in host, MATLAB script);
// they live here until their modules take them over. Records of those
// modules whose fields nothing reads yet are byte blocks of their stored
// size, carried unchanged from a loaded file to the next save.
#pragma once

#include <cstdint>

#include "display_records.h"
#include "settings_records.h"

// ---- Records stored whole, kept as byte blocks ---------------------------
struct SpektrSettingStr { std::uint8_t image[1152]; };
struct ZoomSettingStr { std::uint8_t image[20]; };
struct SearchSettingStr { std::uint8_t image[24]; };
struct GistSettingStr { std::uint8_t image[136]; };
struct U72NewSettingStr { std::uint8_t image[24]; };

extern SpektrSettingStr SpektrSetting;
extern ZoomSettingStr ZoomSetting;
extern SearchSettingStr SearchSetting;
extern GistSettingStr GistSetting;
extern U72NewSettingStr U72NewSetting;

// ---- Graph display -------------------------------------------------------
// Settings of the channel calibration dialog; stored as 12 bytes.
struct CalibrSettingStr {
    std::int32_t unused;       // 1 at start
    std::int32_t graph_choice; // 0 plots volts, otherwise calibrated values
    std::int32_t frames;       // frames to read
};
extern CalibrSettingStr CalibrSetting;
extern WindowSettingStr WindowSetting;
extern GraphSettingStr GraphSetting;
extern std::uint64_t LastKadrLeft; // stored left edge of the graphs, native units
extern std::int32_t ZoomType;
extern std::int32_t ShowErrorMessageRescale;
extern std::int32_t WindowLastXAxe;
extern std::int32_t WindowNameRight;
extern std::int32_t PreLookSizeMb;
extern std::int32_t WindowSelector;
extern std::int32_t NotEqualWindows;
extern double NotEqualK[MaxGraphWindows];
extern std::int32_t AxeYLeft;
extern std::int32_t AxeXMode; // kept by the file only
extern std::int32_t ShowTimeMs;

// ---- Analysis ------------------------------------------------------------
extern std::int32_t BlockSetting[4]; // kept by the file only
extern BlockSettingNewStr BlockSettingNew;
extern std::int32_t HystPrecision;
extern std::int64_t GistStart, GistEnd;
extern std::int64_t SpektrStart, SpektrEnd;
extern std::int32_t SpektrBlockMode;
extern double SpektrStepX;

// ---- Acquisition and devices ---------------------------------------------
extern std::int32_t ProcessorLoad;
extern std::int32_t FifoSizeAutoDetect;       // kept by the file only
extern std::int32_t U73_DigitalSynchroType;
extern std::int32_t U73_DigitalSynchroLine;
extern std::int32_t NoBoardWarning;           // kept by the file only
extern std::int32_t BoardChangeWarningOn;     // kept by the file only
extern std::int32_t AutoSetInterDelay;        // kept by the file only
extern std::int32_t VoraxBufferSizeMs;
extern char LastActiveDevice[64];             // serial last selected in the hardware tree

// ---- GPS -----------------------------------------------------------------
extern std::int32_t GpsSynchroOn;
extern std::int32_t GpsSynchroType;
extern std::int32_t GpsSynchroPeriod;
extern std::int32_t GpsComPort;
extern std::int32_t GpsStopNoGps;
extern std::int32_t GpsStopNoConnect;
extern std::int32_t GpsOnlineControl;
extern ScheduleTimeStr GpsSynchroDate;
extern std::int32_t GpsComBaudIndex;

// ---- Export and records --------------------------------------------------
extern std::int32_t ExportPrecision;
extern std::int32_t ExportPrecisionX;
extern std::int32_t ExportOutputFormat; // 0 ADC codes, 1 volts, 2 calibrated
extern std::int32_t ExportTimeColumn;
extern std::int32_t ExportBinaryOn;
extern std::int32_t ExportDoubleOn;
extern std::int32_t ImportDataType;
extern std::int32_t AutoLoadFile;   // reopen the last record at start-up
extern std::int32_t Autoload;       // load records without the confirmation dialog
extern char LoadedFileName[1024];   // last record path given to a loader

// ---- Plug-in view --------------------------------------------------------
extern std::int32_t PluginOption[2];

// The start values of the globals above (also their values before any
// settings file was read).
void SetSettingsFileVarDefaults();
