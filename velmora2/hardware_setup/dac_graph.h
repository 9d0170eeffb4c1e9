// The DAC generator pages: for every opened device whose option row asks
// for it, a page "DAC (<serial>)" on the main panel's tab control with the
// generator settings of its two DAC channels. The pages edit and show the
// settings of the row's option row (DevicesTreeOption), which the settings
// file keeps; nothing generates a waveform from them.
#pragma once

#include "shared/language.h"

inline constexpr int DacGraphPanelNumber = 12;
// The page's own tab control; its pages 0 and 1 are the two sub-pages.
inline constexpr int DacGraphTab = 2;

// Sub-page 1: the two channels.
inline constexpr int DacAmplitude1 = 6, DacAmplitude2 = 3, DacFrequency1 = 7, DacFrequency2 = 2, DacValueA1 = 9,
                     DacValueA2 = 8, DacValueB1 = 5, DacValueB2 = 4, DacWaveform1 = 11, DacWaveform2 = 10,
                     DacLinkFrequencies = 14, DacLinkAmplitudes = 13, DacCommonFlag = 12;
// Sub-page 2: further settings.
inline constexpr int DacIntA = 3, DacIntB = 2, DacRealA = 12, DacRealB = 8, DacRealC = 7, DacIntC = 4, DacIntD = 9;

extern MessageTable<2> DacGraph1String; // "DAC (%s)"

// Rebuilds the generator pages from index 3 of tab control 42 of the main
// panel (the caller has deleted the pages there); the number of pages made.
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
