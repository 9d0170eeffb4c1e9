// The two-point calibration dialog of a channel, and the number input it
// asks the physical values with.
#pragma once

#include <cstdint>

// ---- Two-point calibration of a channel ------------------------------------------
extern const char* const Calibr1String[2]; // "Advanced calibration of the channel %2u: %s"
extern const char* const Calibr3String[2]; // "Input of physical value"
extern const char* const Calibr4String[2]; // "Provide the physical value corresponding to the 1st point"
extern const char* const Calibr5String[2]; // "... the 2nd point "
extern const char* const Calibr6String[2]; // "Points 1 and 2 coincide."
extern const char* const Calibr7String[2]; // small dynamic range warning
extern const char* const Calibr8String[2]; // "Cursor beyond the window limits"
extern const char* const Calibr9String[2]; // "Short help on calibration"
extern const char* const CalibrInfo[2];

inline constexpr int CalibrSamplesMax = 10000;

// Calls into the hardware-setup dialog; a null entry does nothing.
struct CalibrHooks {
    void (*calibr_exit)(int channel) = nullptr; // refreshes the channel's cells
    void (*maximize_window)(int panel) = nullptr;
};
extern CalibrHooks CalibrCalls;

// Opens the dialog for `channel` of `row` as a modal popup and returns at
// once; 0 also when the panel cannot be loaded.
int RunCalibr(int channel, int row);
// Data callback of the one-shot read (service thread): `count` new values
// at the start of DataAdcTempPointer.
void CalibrCallback(std::int32_t count);
// Modal number input; the given value when the panel cannot be loaded.
double PopupGetNum(const char* title, const char* label, int colour, double value);
// The panel of the open dialog, 0 none.
int CalibrPanel();
// Registers the callbacks of the calibration and number-input panels.
void CalibrRegisterCallbacks();

int CALIBR_RUN_ONE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_TIMER_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_GET_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_GET_AF(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_GRAPH_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_CURSOR_MAX_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_CURSOR_MIN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_CALC_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_GET_MANUAL_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_RUN_LOOP_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CALIBR_HELP_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int NUMINPUT_OK_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
