// The File menu's "Save": parameter files, data files and a run list under
// a name the user chooses.
#include "record_files/file_save.h"
#include "record_files/matlab.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shared/hardware.h"
#include <unistd.h>
#include "shared/language.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_export.h"
#include "record_files/file_import.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "record_files/print.h"
#include "velmora_uir.h"

// Saves the present record under a chosen name and connects the File menu to the record-file
// commands. SAVE_F asks for a path and hands it to SaveRecordAs, which goes through the device
// rows that hold data, writes their parameter files and, unless the record is saved onto itself,
// their data files, then lists the parameter files in a run list. DiskOn decides where the samples
// come from: with 0 the memory buffers are written, otherwise the rows' data files are copied. A
// record that was in memory is loaded from its new run list once everything is written.
char ParFilePath[1024] = {};
char temp_par_name[MaxDevices][260] = {};
const char* const Save1String[2] = {"Нечего сохранять", "Nothing to save"};
const char* const Save2String[2] = {"Файл не создан. Возможно нет места, или диск защищен от записи.",
                                    "File creation error. No space on disk or disk is write-protected."};

namespace {

// Without an installed message handler the text is dropped; callers still report the failure
// through their return value.
void Message(const char* title, const std::string& text)
{
    if (RecordFileCalls.message) RecordFileCalls.message(title, text);
}

// Only the last extension goes: "run.v2.gfl" gives "run.v2". A name without a dot, or whose only
// dot is its first character, comes back unchanged.
std::string CutExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos || dot == 0 ? path : path.substr(0, dot);
}

// Two names of one file (a link, "./", another spelling the file system
// folds) are the same file; two names that differ only in letter case are
// two files on a file system that keeps case apart.
bool SameFile(const std::string& a, const std::string& b)
{
    // A target that does not exist yet makes the comparison fail, which counts as two different
    // files, so the copy goes ahead.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The whole sample buffer of `row` in one write.
bool WriteMemoryData(int row, const std::string& path)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t bytes = d.samples_inputed * static_cast<std::uint64_t>(d.point_bytes);
    const DeviceMemoryStr& m = Memory[row];
    // The size is checked before the file is created, so a row whose buffer is missing or too
    // short leaves nothing on disk.
    if (!m.sample_buffer || static_cast<std::uint64_t>(m.sample_buffer_size) < bytes) return false;
    os::OwnedFile file;
    if (os::CreateAlways(path.c_str(), file.Ref()) != 0) return false;
    if (!os::Write(file.Get(), std::span(m.sample_buffer.get(), bytes)).Ok()) return false;
    // The file is closed here by hand, not left to the owner's destructor, so that an error
    // reported only at closing still fails the save.
    return os::CloseFile(file.Ref()) == 0;
}

// The row's data file path without ".dat". strnlen keeps the read inside the array when the name
// fills it with no terminator.
std::string DatFileName(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return std::string(d.dat_file_name, strnlen(d.dat_file_name, sizeof d.dat_file_name));
}

// Copies the row's data file by path and opens it again for the display,
// so the record shown keeps reading from a file that is open.
bool CopyDataFile(int row, const std::string& to)
{
    const std::string from = DatFileName(row) + ".dat";
    // This test must come before the close below: a file already in place keeps its open handle
    // and is never copied onto itself.
    if (SameFile(from, to)) return true; // the data are there already
    DeviceMemoryStr& m = Memory[row];
    if (m.dat_file != -1) {
        ::close(m.dat_file);
        m.dat_file = -1;
    }
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    std::string message;
    // The source is opened again, not the copy, and also after a failed copy. A failure to reopen
    // only shows its message; the return value tells of the copy alone.
    if (OpenDatFile(row, DatFileName(row), 0, &message) != 0 && !message.empty()) Message(Msg(Adc7String), message);
    return !ec;
}

} // namespace

int SaveRecordAs(const std::string& chosen)
{
    std::snprintf(ParFilePath, sizeof ParFilePath, "%s", chosen.c_str());
    const bool in_files = DiskOn.load() != 0;
    const std::string loaded = LoadedFileName;
    // A record opened from a single parameter file gets no run list at the end, so this is noted
    // before anything is written.
    const bool loaded_is_par = in_files && loaded.find(".par") != std::string::npos;
    const bool same_file = in_files && SameFile(chosen, loaded);
    const std::string base = CutExtension(chosen);

    std::vector<std::string> par_paths;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (d.data_present == 0) continue;
        // With "run.gfl" chosen and a row suffix of "_1", the row's files are "run_1.par" and
        // "run_1.dat".
        const std::string stem = base + RowText(d.file_suffix);
        const std::string par = stem + ".par";
        std::snprintf(temp_par_name[row], sizeof temp_par_name[row], "%s", par.c_str());
        if (WriteCopyParFile(stem, row) != 0) return 1;
        bool ok = true;
        // Saving a record onto its own file rewrites the parameter files only, as its data files
        // are already where they belong. A failure on one row ends the save at once and leaves the
        // files of earlier rows in place.
        if (!in_files) ok = WriteMemoryData(row, stem + ".dat");
        else if (!same_file) ok = CopyDataFile(row, stem + ".dat");
        if (!ok) {
            Message(Msg(Adc7String), Msg(Save2String));
            return 1;
        }
        par_paths.push_back(par);
    }
    if (same_file || loaded_is_par) return 0;
    const std::string gfl = base + ".gfl";
    if (WriteGflFile(gfl.c_str(), par_paths) != 0) {
        // Without its run list the saved record cannot be opened as one.
        Message(Msg(Adc7String), Msg(Save2String));
        return 1;
    }
    // Only a record held in memory is switched over to the files just written; one that came from
    // files goes on reading its original data files.
    if (!in_files) LoadGflFile(gfl.c_str(), 2);
    return 0;
}

void SAVE_F()
{
    if (DataOn.load() == 0) {
        Message(Msg(Adc7String), Msg(Save1String));
        return;
    }
    std::string spec = "*.gfl";
    if (DiskOn.load() != 0) spec = std::filesystem::path(LoadedFileName).filename().string();
    std::string path;
    // An empty start directory is passed once first_flag is set; until then the dialog starts in
    // the data directory. Cancelling the dialog leaves the flag as it was.
    const std::string start = first_flag != 0 ? std::string() : std::string(AdcSetting.data_dir);
    if (FileSelectPopup(start.c_str(), spec.c_str(), "", Msg(File1String), VAL_SAVE_BUTTON, &path) ==
        VAL_NO_FILE_SELECTED)
        return;
    first_flag = 1;
    SaveRecordAs(path);
}

namespace {

// These wrappers give the argument-free commands the signature that InstallMenuCallback expects;
// commands that already have it are installed directly.
void SaveMenu(int, int, void*, int) { SAVE_F(); }
void ImportMenu(int, int, void*, int) { ImportF(); }
void ExportMenu(int, int, void*, int) { EXPORT_F(); }
void BmpMenu(int, int, void*, int) { EXPORT_TO_BMP_F(); }
void PrintMenu(int, int, void*, int) { PRINT_MENU_F(); }
void OpenMenu(int, int, void*, int) { LOAD_FILE_F(); }
void NewMenu(int, int, void*, int) { NEW_F(); }
void FileNamesMenu(int, int, void*, int) { FILENAME_F(); }
void InfoMenu(int, int, void*, int) { INFO_F(); }

} // namespace

void RecordFilesRegisterCallbacks()
{
    FileExportRegisterCallbacks();
    FileImportRegisterCallbacks();
    PrintRegisterCallbacks();
    MatLabRegisterCallbacks();
    FileNamingRegisterCallbacks();
    FileConfirmRegisterCallbacks();
}

void RecordFilesInstallFileMenu(int menuBar)
{
    InstallMenuCallback(menuBar, MAINBAR_FILE_OPEN, OpenMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_NEW, NewMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_SAVE, SaveMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_IMPORT, ImportMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_EXPORT, ExportMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_MATLAB, MATLAB_BAR_F, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_BMP, BmpMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_PRINT, PrintMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_FILENAMES, FileNamesMenu, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_LOADSETTINGS, LOAD_GRAPH_OPTION_F, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_SAVESETTINGS, SAVE_GRAPH_OPTION_F, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_FILE_SAVEDEFAULT, SAVE_GRAPH_OPTION_DEF_F, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_UTILITIES_INFO, InfoMenu, nullptr);
}
