// Import of headerless sample files of other programs as the imported-file
// device (catalogue entry 0), read in place like a recorded data file.
#pragma once

#include <string>

extern const char* const Import1String[2]; // "Choose binary file name"
extern const char* const Import2String[2]; // "Error opening data file"
extern const char* const Import3String[2]; // wrong import parameters
extern const char* const Import4String[2]; // the file holds no whole frame
extern const char* const Import5String[2]; // trailing bytes ignored

// The file ImportBinaryFile opens (set by the file popup of ImportF).
void SetImportFilePath(const std::string& path);

// Opens the chosen file as the imported-file device. 0, or 1 on failure
// (after a message, except when the device tree is full).
int ImportBinaryFile(int channels, int max_code, double frame_rate_hz, double range_volts);

// Registers the import menu command and the options dialog by name.
void FileImportRegisterCallbacks();
void ImportF();
