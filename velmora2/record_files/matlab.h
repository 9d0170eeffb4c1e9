// MATLAB scripts that read and plot a device's data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/language.h"
#include "shared/file_new_vars.h" // MatLabSetting
#include "velmora_uir.h"

namespace fields { class Reader; class Writer; }
// The stored image of MatLabSettingStr, field by field at its offsets.
void PutMatLabSetting(fields::Writer& w, const MatLabSettingStr& s);
void GetMatLabSetting(fields::Reader& r, MatLabSettingStr& s);

extern const char* const MatLab2String[2]; // "Can't open the specified file for writing matlab script"

// The script text of `row` (UTF-8) for the data file `dat_path`.
std::string MakeMatLabScript(int row, const std::string& dat_path);

// Writes the script of `row`: to `path` itself (suffix flag 0) or to `path`
// + the row's file suffix + ".m" (flag 1). 0, or 1 after a message when the
// file cannot be created or written.
int CreateMatLabScript(int row, int suffix_flag, const char* path);

extern const char* const MatLab1String[2]; // "All modules"

// The "Export to MATLAB" dialog: options and scripts written by hand.
inline constexpr int MatLabPanelNumber = MATLABPNL;
void MATLAB_BAR_F(int menuBar, int menuItem, void* data, int panel);
// Registers the dialog's control callbacks by name.
void MatLabRegisterCallbacks();
