// Saving the present record under a new name, and the File-menu commands of
// the record files that start-up must wire to the main menu bar.
#pragma once

#include <string>

#include "hardware_records.h"

extern char ParFilePath[1024]; // the path the last save was given
// Per device row the base path (no extension) of the files a save writes.
extern char temp_par_name[MaxDevices][260];
extern const char* const Save1String[2]; // "Nothing to save"
extern const char* const Save2String[2]; // "File creation error. ..."

// Saves the record as `chosen` (the path the file dialog returned). 0 when
// every file was written, 1 after a message.
int SaveRecordAs(const std::string& chosen);
void SAVE_F();

// Registers every callback of the record-file dialogs by name (call before
// any panel is loaded), and puts the File-menu commands on `menuBar`.
void RecordFilesRegisterCallbacks();
void RecordFilesInstallFileMenu(int menuBar);
