// The GPS receiver: its serial port, the reader that cuts the received bytes
// into lines, the parser of the RMC and GSV sentences of any talker
// ("$GPRMC,", "$GNRMC,", "$GLGSV,", ...), which drops a sentence whose
// checksum or time and date are wrong, the GPS stamp file written beside
// every GPS-synchronised run, and the GPS dialog. Everything here runs on
// the user-interface thread.
//
// The GPS settings (GpsSynchroOn, GpsSynchroType, GpsSynchroPeriod,
// GpsSynchroDate, GpsComPort, GpsComBaudIndex, GpsStopNoGps,
// GpsStopNoConnect, GpsOnlineControl) live with the settings file in
// shared/file_new_vars.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/language_uir.h"
#include "hardware_records.h"

// The last satellites-in-view sentence ("GSV"); 8 bytes in the stamp file.
struct GpsGsvStr {
    std::int32_t gsv_count;            // GSV sentences taken
    std::int32_t satellites_in_view;   // from the last one
};

inline constexpr std::size_t GpsRmcImageSize = 112;
inline constexpr std::size_t GpsGsvImageSize = 8;
inline constexpr std::size_t GpsStampFileSize = 128;

// The rates of the baud-rate setting, by GpsComBaudIndex.
inline constexpr std::array<long, 13> GpsBaudRates = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                                      38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr std::int32_t GpsDefaultBaudIndex = 6;   // 19200 baud

// The first 8 bytes of every stamp file; no reader gives them a meaning.
inline constexpr std::array<unsigned char, 8> GpsStampFileHeader = {0x00, 0x00, 0x00, 0x23, 0x00, 0x01, 0x00, 0x00};

// Written by the parser; start at zero. Only the run procedure clears the
// RMC count of GpsRmc; a changed count means a new RMC sentence.
extern GpsRmcStr GpsRmc;
extern GpsGsvStr GpsGsv;
// The records taken at the start of a run by the waits before it; they go
// into the stamp file.
extern GpsRmcStr StartGpsRmc;
extern GpsGsvStr StartGpsGsv;
// The GPS record of the last run, which every parameter file carries, is
// OldGpsRmc of record_files/file.h.
// RMC and GSV sentences taken since start-up ("Packets from module").
extern std::int32_t GpsStringsN;
// 0 exactly while the GPS dialog is open: only then the parser writes into it.
extern std::int32_t GpsStringHandleMode;
// Result of the last open of the GPS port: negative while it is closed.
extern std::int32_t ComPort;
// Set by the run procedure once the receiver has delivered an RMC sentence
// before a GPS-synchronised recording.
extern std::int32_t GpsValid;

// The baud rate GpsComBaudIndex stands for; an index outside the table (a
// damaged settings file) gives the default rate.
long GpsBaudRate();

// ---- Port and reader -------------------------------------------------------

// (Re)opens port GpsComPort at GpsBaudRate(), 8 data bits, no parity, one
// stop bit, and empties its input queue: 0 opened, 1 failed. With `show`
// the outcome goes to the dialog's text box.
int InitGpsPort(int show);
// Discards what the open port's input queue holds; always 0.
int ResetGpsPort();
// Closes the open port: the result of the close, else the negative ComPort.
int CloseGpsPort();
// Reads and parses everything the port holds now; always 0. Callers watch
// the RMC count of GpsRmc and the GSV count of GpsGsv.
int HandleGpsPort();
// Parses one line without its CR LF; always 0. Bytes past `length` are
// never read, and a line need not end in a zero byte. The satellites in
// view are those of every satellite system together: the last GSV count of
// each talker, summed.
int HandleGpsString(const char* line, std::int32_t length);
// Empties the reader's receive buffer (tests; the program never needs it).
void ResetGpsReader();

// ---- What the waits before a run call --------------------------------------

// One pass of a GPS wait: reads the port and tells whether a new RMC
// sentence arrived since the call began.
bool PollGpsForNewRmc();
// Copies GpsRmc and GpsGsv into StartGpsRmc and StartGpsGsv: the record
// that marks the start of a run.
void TakeGpsStartRecord();

// ---- Stamp file ------------------------------------------------------------

// Creates "<name without its extension>.gps", replacing an older file:
// 0 created, 1 not.
int GpsOpenFile(const char* name);
// Writes the 8 fixed bytes that begin the stamp file; 0, or 1 with no file
// open or a failed write.
int GpsWriteFileHeader();
// Appends the 112 bytes of `rmc` and the 8 of `gsv` when a stamp file is
// open; 0, or 1 when a write failed.
int GpsWriteDataToFile(const GpsRmcStr& rmc, const GpsGsvStr& gsv);
// Closes the stamp file when one is open; 0, or 1 when a write or the close
// of the stamp file failed.
int CloseGpsFile();
// The message that a stamp file lost bytes since ForgetGpsFileProblem (the
// first such file and the cause), or empty when every byte reached its file.
std::string GpsFileProblem();
void ForgetGpsFileProblem();
extern const char* const GpsStampIncompleteString[2]; // "The GPS information file %s is incomplete: %s."

// The images of the two records as the stamp file stores them.
std::array<std::byte, GpsRmcImageSize> GpsRmcImage(const GpsRmcStr& rmc);
std::array<std::byte, GpsGsvImageSize> GpsGsvImage(const GpsGsvStr& gsv);

// ---- Dialog (GPSPANEL) -----------------------------------------------------

// Localisation tables of the dialog and its three pages.
extern const LanguageItemStr LanguageGps[LanguagePanelTableSize];
extern const LanguageItemStr LanguageGpsOption[LanguagePanelTableSize];
extern const LanguageItemStr LanguageGpsHardware[LanguagePanelTableSize];
extern const LanguageItemStr LanguageGpsError[LanguagePanelTableSize];

void GPSMENU_F(int menuBar, int menuItem, void* callbackData, int panel);
int GPS_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GPS_MENU_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GPS_MENU_INIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GPS_SET_DATE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GPS_TIMER_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GPSTEST_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Puts the dialog's callbacks into the user interface's registry; start-up
// calls it before it loads a panel or menu bar that names them.
void GpsRegisterCallbacks();

// Used by the parser and the port functions: append a line to the dialog's
// text box and show the last records, when the dialog is open.
void GpsShowText(std::string_view text);
void GpsShowRecords();
