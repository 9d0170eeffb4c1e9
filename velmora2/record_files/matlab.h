// MATLAB scripts that read and plot a device's data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/language.h"
#include "velmora_uir.h"

// Stored whole in the settings file (2088 bytes).
struct MatLabSettingStr {
    std::int32_t auto_script;     // write a script with every parameter file
    std::int32_t use_data_dir;    // 1: beside the parameter file; 0: into `dir`
    char dir[2048];
    std::int32_t use_user_coeffs; // 1: calibrated units; 0: volts
    std::int32_t show_info;       // the script prints a description of the data
    std::uint8_t reserved[24];
};
extern MatLabSettingStr MatLabSetting;
inline constexpr std::size_t MatLabSettingBytes = 2088;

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
