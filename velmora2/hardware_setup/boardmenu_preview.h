// Live preview of one channel in the hardware-setup dialog: a one-shot
// read of 1000-frame blocks on the service thread whose blocks are drawn
// into the dialog's strip chart (HARDWARE_CHART). Every change of the previewed
// device pauses the read, applies the change and resumes it.
//
// States: running (PreviewOn set, read active), paused (PreviewOn set, read
// stopped), stopped (PreviewOn clear). The dialog's exits, a start failure
// and the start of a recording end the preview for good.
//
// Threads: everything here runs on the user-interface thread except the
// two data callbacks (boardmenu.h), which run on the service thread and
// only post their blocks; the drawing happens on the user-interface thread.
#pragma once

// Stops the read; PreviewOn stays set, so ContinuePrevieMenuAdc resumes.
void PausePreviewMenuAdc();
// Starts (again) the read of the selected device when the preview is meant
// to run: 0 when it is not meant to or was started, 1 when the start failed
// (the preview is then stopped and the user told why).
int ContinuePrevieMenuAdc();
// Ends the preview: idle Show cell, read stopped, PreviewOn cleared.
void StopPreviewMenuAdc();
// Y range of the preview chart for the previewed channel.
void UpdatePreviewAxis();
// Controls 10 ("Output format") and 14 ("Autofit") of the dialog.
int GET_PREVIRE_PARM_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The channel calibration dialog has closed: resume the preview and show
// the channel's new coefficients.
void CalibrExit(int channel);
