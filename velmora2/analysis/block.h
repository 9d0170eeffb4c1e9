// The block: one interval of the loaded record's time axis, marked from the
// cursor or typed in the block panel; saving it as a new record and cutting
// it out of the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/language_uir.h"
#include "display/cursor.h" // BlockPlotSetting, BlockStartReady, BlockEndReady
#include "display_records.h"
#include "hardware_records.h"
#include "shared/file_new_vars.h" // BlockSettingNew

extern std::int32_t BlockPanel;      // BLOCK_P panel while open, else 0

// Temporary data file of a cut, beside the data file being cut.
inline constexpr char EraseTempFile[] = "tmp$_8723.tmp";
inline constexpr std::uint64_t BlockChunkBytes = 1048576;

extern const char* const Block1String[2];  // "Cursor is not active. Block onset not marked."
extern const char* const Block2String[2];  // "No data. Block onset not marked."
extern const char* const Block3String[2];  // "Block end"
extern const char* const Block4String[2];  // "Block onset"
extern const char* const Block5String[2];  // "Nothing to save!"
extern const char* const Block6String[2];  // "Block onset is beyond the data range."
extern const char* const Block7String[2];  // "Block end is beyond the data range."
extern const char* const Block8String[2];  // "Block end and onset coincide."
extern const char* const Block9String[2];  // "Can't write block into the active file."
extern const char* const Block10String[2]; // "Cycle %u of %u."
extern const char* const Block11String[2]; // "File created successfully."
extern const char* const Block13String[2]; // "Nothing to delete"
extern const char* const Block15String[2]; // "Are you sure you want to delete the block?"
extern const char* const Block16String[2]; // "Temporary file creation error."
extern const char* const Block17String[2]; // "Can't change file %s"
extern const char* const Block18String[2]; // "Block deleted successfully."
extern const char* const Block19String[2]; // "Segment onset is beyond the data range."
extern const char* const Block20String[2]; // "Are you sure you want to delete the segment %u"
extern const char* const Block21String[2]; // devices without data in the saved block (%s their names)
extern const LanguageItemStr LanguageBLOCK[LanguagePanelTableSize];

// Frame of device `row` at a border in native units (100 ns), truncated.
std::uint64_t BlockBorderFrame(std::uint64_t border, int row);

// Frames sf .. ef-1 (ordered) of `row` as a part a new record can be made
// of: null, or the message why not.
const char* PartRefusal(std::uint64_t sf, std::uint64_t ef, int row);
// Writes frames sf .. ef-1 of `row` as base + ".par" and base + ".dat".
// 0, or 1 after the message of a refusal or failure.
int save_part_to_bin(std::uint64_t sf, std::uint64_t ef, int row, const std::string& base);

// The base paths of the new files: the chosen path without its extension,
// plus each data row's file suffix into temp_par_name. False, after the
// message, when a new data file would be one of the loaded record's.
bool PrepareNewRecordNames(const std::string& chosen, std::string& base);
// The device rows that hold data, in row order.
std::vector<int> RowsHoldingData();
// The run list base + ".gfl" of the new record's files of `rows`.
int WriteNewRecordList(const std::string& base, const std::vector<int>& rows);
// Saves frames sf[r] .. ef[r]-1 (ranges indexed by device row) of every
// row of `rows` as a new record listed in base + ".gfl" (file names from
// PrepareNewRecordNames), whose one segment is the whole part with the
// start time, flag and comment of segment `segment`. Every part and every
// new file is checked before the first is written, and a save that fails
// leaves no file of the new record behind. 0, or 1 after the message.
int SaveRecordParts(const std::string& base, const std::vector<int>& rows, const std::uint64_t* sf,
                    const std::uint64_t* ef, int segment);

// Copies the block into the histogram and spectrum intervals. Returns 0.
int BlockSizeChangeEvent();
// Brings the markers, the block buttons and the duration display up to date.
void UpdateBlockInfo();
// No border marked, none followed by the pointer, the block buttons dimmed
// and the duration 0: the block of a record that is no longer shown.
void ForgetBlock();

// Cuts frames sf[row] .. ef[row]-1 out of every row that holds data: every
// range is checked first, and no data file changes unless every device's
// cut copy was written. The segment table is not touched and the parameter
// files are not rewritten; the caller does both. 0, or 1 after a message.
// Ranges are indexed by device row (an empty one leaves its row whole) and
// come back ordered and held to the record: a cut that reaches a record's
// end stops exactly there, but a whole record never goes (its last frame
// stays).
int CutRecordFrames(std::uint64_t* sf, std::uint64_t* ef);
// While a cut copies the record (on a thread of its own, the windows kept
// drawn and its progress shown), closing the files under it would wreck
// the record: whoever would close them asks the copy to stop instead
// (CancelBlockEdit) and waits until BlockEditRunning is false. A stopped
// cut leaves the record as it was, without a message.
bool BlockEditRunning();
void CancelBlockEdit();
// After a cut: shortens or removes the segments by the frames each device
// lost (ranges as CutRecordFrames left them); whether a segment goes is
// judged on row `judge`.
void AdjustSegmentsForCut(const std::uint64_t* sf, const std::uint64_t* ef, int judge);
// The frames of every device of the record together: a cut that changed
// any device's data changes it.
std::uint64_t RecordFramesTotal();
// Shows a record after a cut, whether it succeeded or not: from its start,
// in a window no wider than the record, with its segment list and the
// status line's length made afresh. When the cut changed the data, the
// block and the spectrum's and histogram's intervals, marked on the data
// before, are forgotten.
void ShowCutRecord(bool data_changed);
// Rewrites the parameter file beside every data file of a record held in
// files. 0, or 1 when one could not be written (after its message).
int WriteCutParFiles();

// The Block menu, the block panel (BLOCK_P) and the fit button.
void START_BLOCK_F(int menu_bar, int item, void*, int);
void END_BLOCK_F(int menu_bar, int item, void*, int);
void SHOW_BLOCK_LINE_F(int menu_bar, int item, void*, int);
void NOSHOW_BLOCK_F(int menu_bar, int item, void*, int);
void BLOCK_RESET_F(int menu_bar, int item, void*, int);
void BLOCK_PANEL_F(int menu_bar, int item, void*, int);
int BLOCK_START_F(int panel, int control, int event, void*, int, int);
int BLOCK_END_F(int panel, int control, int event, void*, int, int);
int BLOCK_EXIT_F(int panel, int control, int event, void*, int, int);
int BLOCK_TO_SCREEN_F(int panel, int control, int event, void*, int, int);
// Puts the block commands into the user interface's registry.
void BlockRegisterCallbacks();

int SAVE_BLOCK_F(int panel, int control, int event, void*, int, int);
int ERASE_BLOCK_F(int panel, int control, int event, void*, int, int);
