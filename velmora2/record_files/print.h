// Printing and pictures (".bmp") of the main panel or of one graph window.
#pragma once

#include <cstdint>
#include <string>

extern const char* const Print1String[2];  // "No window with this number"
extern const char* const Print2String[2];  // no printer: choose a PDF file
extern const char* const Bitmap1String[2]; // "Choose file name"
extern const char* const Bitmap2String[2]; // "No window with this number"

// The settings of one of the two dialogs.
struct PictureDialogSetting {
    std::int32_t single_window = 0; // 0 the whole main panel, 1 one graph window
    std::int32_t window_number = 1; // 1-based
};
extern PictureDialogSetting PrintSetting;
extern PictureDialogSetting BitmapSetting;

// Saves the picture chosen by BitmapSetting into `path`. 0 saved, 1 after
// the message that no such window exists, 2 after the message that the
// file could not be written.
int SavePicture(const char* path);

// "Error writing file <path>" under "ERROR".
void ShowWriteError(const std::string& path);

void PRINT_MENU_F();
void EXPORT_TO_BMP_F();
void PrintRegisterCallbacks();
