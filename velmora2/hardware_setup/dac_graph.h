// The DAC generator pages: for every opened device whose option row asks
// for it, a page "DAC (<serial>)" on the main panel's tab control with the
// generator settings of its two DAC channels. The pages edit and show the
// settings of the row's option row (DevicesTreeOption), which the settings
// file keeps; nothing generates a waveform from them.
#pragma once

#include "shared/language.h"
#include "velmora_uir.h"

inline constexpr int DacGraphPanelNumber = DACGRAPH;
// The page's own tab control; its pages 0 and 1 are the two sub-pages.
inline constexpr int DacGraphTab = DACGRAPH_DACTAB;

// Sub-page 1: the two channels.
inline constexpr int DacAmplitude1 = DACGRAPH_CHANNELS_AMPLITUDE1;
inline constexpr int DacAmplitude2 = DACGRAPH_CHANNELS_AMPLITUDE2;
inline constexpr int DacFrequency1 = DACGRAPH_CHANNELS_FREQUENCY1;
inline constexpr int DacFrequency2 = DACGRAPH_CHANNELS_FREQUENCY2;
inline constexpr int DacValueA1 = DACGRAPH_CHANNELS_VALUEA1;
inline constexpr int DacValueA2 = DACGRAPH_CHANNELS_VALUEA2;
inline constexpr int DacValueB1 = DACGRAPH_CHANNELS_VALUEB1;
inline constexpr int DacValueB2 = DACGRAPH_CHANNELS_VALUEB2;
inline constexpr int DacWaveform1 = DACGRAPH_CHANNELS_WAVEFORM1;
inline constexpr int DacWaveform2 = DACGRAPH_CHANNELS_WAVEFORM2;
inline constexpr int DacLinkFrequencies = DACGRAPH_CHANNELS_LINKFREQUENCIES;
inline constexpr int DacLinkAmplitudes = DACGRAPH_CHANNELS_LINKAMPLITUDES;
inline constexpr int DacCommonFlag = DACGRAPH_CHANNELS_COMMONFLAG;
// Sub-page 2: further settings.
inline constexpr int DacIntA = DACGRAPH_MORE_INTA;
inline constexpr int DacIntB = DACGRAPH_MORE_INTB;
inline constexpr int DacRealA = DACGRAPH_MORE_REALA;
inline constexpr int DacRealB = DACGRAPH_MORE_REALB;
inline constexpr int DacRealC = DACGRAPH_MORE_REALC;
inline constexpr int DacIntC = DACGRAPH_MORE_INTC;
inline constexpr int DacIntD = DACGRAPH_MORE_INTD;

extern MessageTable<2> DacGraph1String; // "DAC (%s)"

// Rebuilds the generator pages from index 3 of the main panel's tab control
// (the caller has deleted the pages there); the number of pages made. A
// page gets its controls when it is first opened (or at once when it is the
// page on show).
int CreateDacPanels();
// Puts the generator pages on the main panel into the current language.
void LocaliseDacPanels();
// Shows the row's settings on its two sub-pages.
void SetDacPanelVars(int row);
// The first row whose sub-page 1 (FindDacIndex) or sub-page 2
// (FindDacPIndex) is `panel`; -1 when none.
int FindDacIndex(int panel);
int FindDacPIndex(int panel);

int DAC_VAR_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_F1_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_F2_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_A1_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_A2_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_VAR1_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void DacGraphRegisterCallbacks();
