// Export of a range of the present record: a text file (".txt", code page
// 1251, CR LF line ends) or a file of bare float32/float64 values (".vlt"),
// and the export dialog (EXPORTPNL) that sets it up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "hardware_records.h"

// ---- Settings of the export (the stored ones live in file_new_vars.h) --------
extern std::int32_t ExportSeparator;   // 0 two blanks, 1 tab, 2 comma, 3 semicolon
extern std::int32_t ExportHeaderOn;
extern std::int32_t ExportAll;         // the range is the whole record
extern std::int32_t ExportDecimation;  // every n-th reference frame, at least 1
extern std::int32_t ExportAllChannels; // 1 every channel, 0 the checked ones
extern std::int32_t ExportTimeScale;   // an x_units code
extern std::int64_t OutStart;          // onset, native 100-ns units (unsigned)
extern std::int64_t OutEnd;
extern std::uint64_t ExportPoints;     // length in frames of the reference row

// ---- Selection ----------------------------------------------------------------
extern std::int16_t ExportRows[MaxDevices];
extern std::int16_t ExportRowsN;
extern std::int32_t ExportBaseRow;

// ---- State of a running export -----------------------------------------------------
extern std::uint64_t ExportStartKadr; // in reference frames, inclusive
extern std::uint64_t ExportEndKadr;   // exclusive
extern std::int32_t ExportLineStarted;

extern const char* const Export1String[2]; // "Nothing to export"
extern const char* const Export2String[2]; // "Block end must have a value greater than the onset"
extern const char* const Export3String[2]; // "The chosen block is empty"
extern const char* const Export4String[2]; // too much data for a text file
extern const char* const Export5String[2]; // "File open error "
extern const char* const Export6String[2]; // "Export completed successfully."
extern const char* const Export7String[2]; // "Processed %6llu frames of %6llu"
extern const char* const Export8String[2]; // "All modules"
extern const char* const Export9String[2]; // the export would not fit its disk (%s MB, %s path, %s MB free)
extern const char* const Export10String[2]; // "Export cancelled: the file %s was removed."
extern const char* const Export11String[2]; // "The export will write at least %s."

// The whole text of the header (UTF-8, "\n" line ends) of the selection and
// the range in ExportStartKadr/ExportEndKadr.
std::string MakeExportHeader();

// One value, or with `row` -1 the start of a new text line. Returns 0.
int WriteNewTextItem(std::FILE* file, int row, std::int64_t frame, int channel, int reference_row,
                     std::uint64_t reference_frame);

// Checks the range of the selection and sets ExportStartKadr/ExportEndKadr.
// "" when the export may go on, else the refusal as "TITLE\nmessage".
std::string PrepareExportRange();

// The bytes the file of the prepared range and selection takes: exactly
// for a binary file; for a text file at the least, with every value and
// time at the width of its field.
std::uint64_t ExportFileBytes();
// Why an export into `path` cannot fit the free space of its disk; "" when
// it fits, or when the disk cannot be asked (a write that comes up short
// is still caught).
std::string ExportSpaceRefusal(const std::string& path);

// The size the file of the prepared range and selection will take, for the
// dialog to show before the export begins.
std::string ExportSizeText();

// Writes the file of the prepared range and selection. `progress` (may be
// null) gets the progress text every 1000 lines and returns false to
// cancel. 0, 1 when the file cannot be created (nothing written), 2 when a
// write or the close failed (a full disk), or 3 when it was cancelled: the
// partial file is then removed.
inline constexpr int ExportCancelled = 3;
int WriteExportFile(const char* path, bool (*progress)(const std::string& text));

// Rebuilds ChanExportOn, ExportRows, ExportRowsN and ExportBaseRow; reads
// the checks of the open dialog's channel list when not all channels are
// exported. 0 when at least one row takes part, 1 when none does.
int CollectExportChannels();

// ---- Dialog ---------------------------------------------------------------------
void UpdateExportParm();
void FillExportChannels();
void EXPORT_F();
// Registers the callbacks of the export dialog by name.
void FileExportRegisterCallbacks();
