// The KMX41 bridge module in the hardware-setup dialog: its rate list on the
// channel page, the advanced page, the calibration page with the six
// self-calibration commands, and the user calibration saved to and loaded
// from a ".clb" file.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx41.h"
#include "hardware_setup/boardmenu_preview.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/dialog_calls.h"
#include "platform/os/files.h"
#include "platform/ui/userint.h"
#include "record_files/file_new.h"
#include "velmora_uir.h"

// Items of the coefficient-source ring: none, the module's EEPROM, the
// factory coefficients.
const char* const Kmx41SourceNames[6] = {"нет", "ППЗУ", "заводские", "none", "EEPROM", "factory"};

namespace {

// In these pairs the Russian text comes first and the English second; Msg picks by language. Texts
// with a conversion need the same one in both languages, since a single snprintf call serves both.
const char* const Board9String[2] = {"Калибровка проведена успешно\n", "Calibration succeded\n"};
const char* const Board10String[2] = {"Калибровка закончилась с ошибкой\n", "Calibration failed\n"};
const char* const Board11String[2] = {"Ошбка при установке режимов (код %d)", "Error during adc setting (code %d)"};
const char* const Board12String[2] = {"Ошбка при чтении eeprom (код %d)", "Error during eeprom reading (code %d)"};
const char* const Board13String[2] = {"Ошбка чтения файла", "Error reading file"};
const char* const Board14String[2] = {"Неверный формат файла", "Wrong file format"};
// The question is worded so that Yes cancels; KMX41_WRITE_F relies on this when it tests the
// answer.
const char* const Board15String[2] = {
    "Файл содержит коэффициенты другого модуля (KMX41, номер %s). Нажмите Yes для отмены загрузки.",
    "File containes coefficients from another module (KMX41, #%s). Press Yes to cancel loading file"};
const char* const Board16String[2] = {"Ошибка записи eeprom", "Error writing to eeprom"};
const char* const Board17String[2] = {"Калибровочные коэффициенты загружены успешно",
                                      "Calibration coefficient loaded successfully"};
const char* const Board20String[2] = {"Запущена %s\n", "Started %s\n"};
const char* const File20String[2] = {"Файл создан успешно", "File successfully created"};

// Indexed by channel from 0, the same number as the channel's bit in the calibration masks.
constexpr int CalibrChanCtrls[8] = {KMX41CALIBR_CHAN1, KMX41CALIBR_CHAN2, KMX41CALIBR_CHAN3, KMX41CALIBR_CHAN4,
                                    KMX41CALIBR_CHAN5, KMX41CALIBR_CHAN6, KMX41CALIBR_CHAN7, KMX41CALIBR_CHAN8};
constexpr int BridgeCtrls[4] = {KMX41ADV_BRIDGE1, KMX41ADV_BRIDGE2, KMX41ADV_BRIDGE3, KMX41ADV_BRIDGE4};
constexpr int UnbalanceCtrls[4] = {KMX41ADV_UNBALANCE1, KMX41ADV_UNBALANCE2, KMX41ADV_UNBALANCE3, KMX41ADV_UNBALANCE4};
constexpr int CtrlRefVoltage = KMX41ADV_REFVOLT, CtrlAlternating = KMX41ADV_ALTREF, CtrlIir = KMX41ADV_IIR;
constexpr int CtrlIntZero = KMX41CALIBR_INTZERO;
constexpr int CtrlIntRange = KMX41CALIBR_INTRANGE;
constexpr int CtrlIntAll = KMX41CALIBR_INTALL;
constexpr int CtrlExtZero = KMX41CALIBR_EXTZERO;
constexpr int CtrlExtRange = KMX41CALIBR_EXTRANGE;
constexpr int CtrlExtInt = KMX41CALIBR_EXTINT;
constexpr int CtrlStatus = KMX41CALIBR_STATUS;
constexpr int CtrlSource = KMX41CALIBR_SOURCE;
// Label colours as 0xRRGGBB: green for a calibrated channel, red for a failed one.
constexpr int Calibrated = 0x008000, Failed = 0xFF0000;

int Row() { return HardwareActiveRow.load(); }
// Must hold before Dev() or Channels() is used, as both index the device table without a check.
bool RowValid() { return Row() >= 0 && Row() < MaxDevices; }
DeviceTreeStr& Dev() { return DevicesTree[Row()]; }
// Limited to 8, the number of entries in CalibrChanCtrls, whatever the row says.
int Channels() { return std::clamp(Dev().nch_max, 0, 8); }

int TestAndCorrectTimeNow(int mode)
{
    return TestAndCorrectTime(mode);
}

// An index outside the table gives its first or last row, so a row with a bad stored index still
// yields a valid rate.
const Kmx41FreqStr& FreqRow(int index) { return FreqKmx41[std::clamp(index, 0, Kmx41FreqRows - 1)]; }

// A module of the old type counts at the 5 V reference: it has no factory
// coefficients and no internal calibration there.
bool OldAtFiveVolts()
{
    return rowf::Kmx41RefVoltage(Dev()) == 0 && Kmx41IsOldType(Row()) == 1;
}

// Reads the whole status text back and rewrites it with the addition. Without a calibration page
// the text is dropped.
void AppendStatus(const std::string& text)
{
    if (SyncTabPanel <= 0) return;
    std::string shown;
    GetCtrlVal(SyncTabPanel, CtrlStatus, &shown);
    SetCtrlVal(SyncTabPanel, CtrlStatus, (shown + text).c_str());
}

void ColourChannelLabel(int ch, int colour)
{
    if (SyncTabPanel > 0) SetCtrlAttribute(SyncTabPanel, CalibrChanCtrls[ch], ATTR_LABEL_COLOR, colour);
}

// A fixed field that is filled to its full width has no NUL, so the length search stops at the
// field's size.
std::string Fixed(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Copies `text` into a fixed field, always leaving a terminating NUL.
template <std::size_t N>
void PutText(std::uint8_t* field, std::string_view text)
{
    // Copies at most N - 1 bytes and writes no NUL itself: the terminator is the zero already in
    // the field, so the destination must be cleared beforehand, as Kmx41ClbBytes does.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
}

void ShowError(const char* text) { MessagePopup(Msg(Adc7String), text); }

} // namespace

// ---- The file image ----------------------------------------------------------

std::array<std::uint8_t, Kmx41ClbFileSize> Kmx41ClbBytes(std::string_view serial, const Kmx41ClbRecord& record)
{
    // The zero fill supplies the terminators and the padding of the two text fields. Header,
    // serial and record then follow one another at fixed offsets, which Kmx41ClbParse repeats.
    std::array<std::uint8_t, Kmx41ClbFileSize> bytes{};
    PutText<Kmx41ClbHeaderSize>(bytes.data(), Kmx41ClbHeader);
    PutText<Kmx41ClbSerialSize>(bytes.data() + Kmx41ClbHeaderSize, serial);
    std::copy(record.begin(), record.end(), bytes.begin() + Kmx41ClbHeaderSize + Kmx41ClbSerialSize);
    return bytes;
}

std::optional<Kmx41ClbImage> Kmx41ClbParse(std::span<const std::uint8_t> bytes)
{
    // Accepts nothing shorter than a full image. KMX41_WRITE_F passes its full-size buffer even
    // after a short read, and so has to compare the byte count itself.
    if (bytes.size() < Kmx41ClbFileSize) return std::nullopt;
    const auto text = [&](std::size_t offset, std::size_t size) {
        const char* p = reinterpret_cast<const char*>(bytes.data() + offset);
        return std::string(p, strnlen(p, size));
    };
    Kmx41ClbImage image;
    image.header = text(0, Kmx41ClbHeaderSize);
    image.serial = text(Kmx41ClbHeaderSize, Kmx41ClbSerialSize);
    std::copy_n(bytes.begin() + Kmx41ClbHeaderSize + Kmx41ClbSerialSize, Kmx41ClbRecordSize, image.record.begin());
    return image;
}

// Takes the channels whose bit is set from the file and leaves the others as they are in the
// module. For channel index 2 these are bytes 8 to 11, 40 to 43 and byte 66.
Kmx41ClbRecord Kmx41MergeChannels(const Kmx41ClbRecord& current, const Kmx41ClbRecord& file, unsigned channels)
{
    // Starting from the module's record keeps every byte that no selected channel owns.
    Kmx41ClbRecord out = current;
    for (std::size_t ch = 0; ch < 8; ++ch) {
        if ((channels & (1u << ch)) == 0) continue;
        // Its word of the first group, its word of the second, its byte.
        for (const std::size_t offset : {4 * ch, 32 + 4 * ch})
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), 4,
                        out.begin() + static_cast<std::ptrdiff_t>(offset));
        out[64 + ch] = file[64 + ch];
    }
    return out;
}

// ---- Pages -----------------------------------------------------------------------

void SetKmx41CalibrChans()
{
    if (SyncTabPanel <= 0 || !RowValid()) return;
    // Boxes at or above the channel capacity are not touched.
    for (int ch = 0; ch < Channels(); ++ch) SetCtrlVal(SyncTabPanel, CalibrChanCtrls[ch], Dev().chan_on[ch] != 0 ? 1 : 0);
}

// Collects the checked boxes with bit 0 for the first channel: boxes 1 and 3 give 0x05. The mask
// is 0 without a page or a valid row.
void GetKmx41ChanMask(std::uint8_t* mask)
{
    if (!mask) return;
    *mask = 0;
    if (SyncTabPanel <= 0 || !RowValid()) return;
    for (int ch = 0; ch < Channels(); ++ch)
        if (CtrlInt(SyncTabPanel, CalibrChanCtrls[ch]) != 0) *mask |= static_cast<std::uint8_t>(1u << ch);
}

// Brings both pages in line with the chosen rate, reference voltage and module type. It also
// alters the row, dropping a coefficient source or a filter setting that the new combination does
// not allow, so it runs after the handlers have stored their values.
void UpdateKmx41AdPanel()
{
    if (!RowValid()) return;
    DeviceTreeStr& d = Dev();
    const int mode = FreqRow(rowf::BridgeFreqIndex(d)).mode;
    const bool old5 = OldAtFiveVolts();
    // Factory coefficients are offered for rates with a non-zero mode, except on an old module at
    // the 5 V reference.
    const bool factory = mode != 0 && !old5;
    if (SyncTabPanel > 0) {
        // The list is rebuilt because its third item comes and goes. Items are added in the order
        // of their values, so the stored source can serve as the list index.
        ClearListCtrl(SyncTabPanel, CtrlSource);
        InsertListItem(SyncTabPanel, CtrlSource, -1, Msg(Kmx41SourceNames, 0), 0);
        InsertListItem(SyncTabPanel, CtrlSource, -1, Msg(Kmx41SourceNames, 1), 1);
        if (factory) InsertListItem(SyncTabPanel, CtrlSource, -1, Msg(Kmx41SourceNames, 2), 2);
    }
    // Done even without a page, so the row does not keep a source that is no longer offered. The
    // selection is set again afterwards because the list was cleared.
    if (!factory && rowf::Kmx41ClbSource(d) == 2) rowf::Kmx41ClbSource(d) = 0;
    if (SyncTabPanel > 0) SetCtrlIndex(SyncTabPanel, CtrlSource, std::clamp(rowf::Kmx41ClbSource(d), 0, 2));
    if (AdvTabPanel > 0) {
        // The filter can be switched at rates of mode 0; at the others it is turned off in the row
        // and on the page.
        SetInputMode(AdvTabPanel, CtrlIir, mode == 0);
        if (mode != 0 && rowf::Kmx41IirOn(d) == 1) rowf::Kmx41IirOn(d) = 0;
        if (mode != 0) SetCtrlVal(AdvTabPanel, CtrlIir, 0);
    }
    if (SyncTabPanel <= 0) return;
    // The upper four boxes are usable when the capacity is 5 or more, which RATE_41_F sets for the
    // first rate.
    for (int ch = 4; ch < 8; ++ch) SetInputMode(SyncTabPanel, CalibrChanCtrls[ch], d.nch_max >= 5);
    // Rate rows 0 and 1 allow the internal zero and the combined internal calibration; later rows
    // do not.
    const bool slow = rowf::BridgeFreqIndex(d) > 1;
    SetInputMode(SyncTabPanel, CtrlIntZero, !old5 && !slow);
    SetInputMode(SyncTabPanel, CtrlIntAll, !old5 && !slow);
    SetInputMode(SyncTabPanel, CtrlIntRange, !old5);
    SetInputMode(SyncTabPanel, CtrlExtInt, !old5);
    // The two external commands do not depend on rate, reference or module type.
    SetInputMode(SyncTabPanel, CtrlExtZero, 1);
    SetInputMode(SyncTabPanel, CtrlExtRange, 1);
}

void FillKmx41CalibrPage(int page, int row)
{
    if (page <= 0 || row < 0 || row >= MaxDevices) return;
    SyncTabPanel = page; // the builder stores it too once the page is in
    // Works on SyncTabPanel, so the handle has to be stored before this call.
    SetKmx41CalibrChans();
    SetCtrlIndex(page, CtrlSource, std::clamp(rowf::Kmx41ClbSource(DevicesTree[row]), 0, 2));
}

void FillKmx41AdvPage(int page, int row)
{
    if (page <= 0 || row < 0 || row >= MaxDevices) return;
    // Stored first because UpdateKmx41AdPanel, called at the end, reaches the page through this
    // handle.
    AdvTabPanel = page;
    DeviceTreeStr& d = DevicesTree[row];
    SetCtrlVal(page, CtrlRefVoltage, rowf::Kmx41RefVoltage(d) != 0 ? 1 : 0);
    SetCtrlVal(page, CtrlAlternating, rowf::Kmx41RefAlternating(d) != 0 ? 1 : 0);
    SetCtrlVal(page, CtrlIir, rowf::Kmx41IirOn(d) != 0 ? 1 : 0);
    const bool bridgeModes = Kmx41IsBridgeModeSupport(row) == 1;
    for (int ch = 0; ch < 4; ++ch) {
        SetCtrlVal(page, BridgeCtrls[ch], std::clamp(rowf::Kmx41BridgeType(d, ch), 0, 3));
        SetCtrlVal(page, UnbalanceCtrls[ch], rowf::Kmx41Unbalance(d, ch) != 0 ? 1 : 0);
        SetInputMode(page, BridgeCtrls[ch], bridgeModes);
        // The unbalance switch needs module support and a bridge type other than 0.
        SetInputMode(page, UnbalanceCtrls[ch], bridgeModes && rowf::Kmx41BridgeType(d, ch) != 0);
    }
    UpdateKmx41AdPanel();
}

// Stores the chosen rate and adapts the channel capacity to it. If the capacity changes, a running
// preview is stopped, the tables are rebuilt and the preview is resumed.
int RATE_41_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !RowValid()) return 0;
    DeviceTreeStr& d = Dev();
    rowf::BridgeFreqIndex(d) = std::clamp(CtrlInt(panel, control), 0, Kmx41FreqRows - 1);
    // Microseconds from the table's frequency in hertz: 50 gives 20,000. The clamp above keeps the
    // index inside the table.
    d.kadr_period = 1'000'000.0 / FreqRow(rowf::BridgeFreqIndex(d)).frequency;
    // The first rate row allows 8 channels and every other row 4.
    const int capacity = rowf::BridgeFreqIndex(d) == 0 ? 8 : 4;
    if (capacity != d.nch_max) {
        // Remembered before the stop, because the decision to resume is taken after the tables
        // have been rebuilt.
        const bool previewing = PreviewOn != 0;
        if (previewing) StopPreviewMenuAdc();
        // Channels beyond the capacity keep their switches; the frame
        // takes only those below it.
        d.nch_max = capacity;
        // The device check runs first, so the channel table and the calibration boxes are drawn
        // from checked values.
        CheckDeviceTreeVars();
        UpdateChanTab();
        SetKmx41CalibrChans();
        if (previewing) {
            PreviewOn = 1;
            ContinuePrevieMenuAdc();
            // Marks the previewed channel's cell again after the table update; table rows count
            // from 1, so channel 0 is in row 1.
            const Point cell = MakePoint(6, PreviewChan.load() + 1);
            SetTableCellAttribute(ChanTabPanel, ChanTable, cell, ATTR_CELL_BGCOLOR, 0xFFFFFF);
            SetTableCellVal(ChanTabPanel, ChanTable, cell, Msg(Menu6String));
        }
    }
    // Runs after the capacity change, since the state of the upper calibration boxes depends on
    // nch_max.
    UpdateKmx41AdPanel();
    TestAndCorrectTimeNow(0);
    InputSettingsChanged = 1;
    return 0;
}

// Serves controls of both the advanced and the calibration page. It reads whichever page exists,
// so settings on a page that is not built stay unchanged in the row.
int KMX41_ADV_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !RowValid()) return 0;
    DeviceTreeStr& d = Dev();
    if (AdvTabPanel > 0) {
        rowf::Kmx41RefVoltage(d) = CtrlInt(AdvTabPanel, CtrlRefVoltage) != 0 ? 1 : 0;
        rowf::Kmx41RefAlternating(d) = CtrlInt(AdvTabPanel, CtrlAlternating) != 0 ? 1 : 0;
        rowf::Kmx41IirOn(d) = CtrlInt(AdvTabPanel, CtrlIir) != 0 ? 1 : 0;
    }
    if (SyncTabPanel > 0) {
        int index = 0;
        GetCtrlIndex(SyncTabPanel, CtrlSource, &index);
        // A negative index, meaning no selection, is stored as source 0.
        rowf::Kmx41ClbSource(d) = std::max(index, 0);
    }
    // Without bridge support the row keeps its bridge settings, whatever the controls show.
    if (AdvTabPanel > 0 && Kmx41IsBridgeModeSupport(Row()) == 1) {
        for (int ch = 0; ch < 4; ++ch) {
            rowf::Kmx41BridgeType(d, ch) = CtrlInt(AdvTabPanel, BridgeCtrls[ch]);
            rowf::Kmx41Unbalance(d, ch) = CtrlInt(AdvTabPanel, UnbalanceCtrls[ch]) != 0 ? 1 : 0;
            SetInputMode(AdvTabPanel, UnbalanceCtrls[ch], rowf::Kmx41BridgeType(d, ch) != 0);
        }
    }
    // Runs last to drop a filter or source setting just read that the current rate and reference
    // do not allow.
    UpdateKmx41AdPanel();
    return 0;
}

// ---- Calibration -------------------------------------------------------------------

const char* const Kmx41PrepareCall[2] = {"установку параметров", "the setting of its parameters"};
const char* const Kmx41CalibrCall[2] = {"калибровку", "its calibration"};
const char* const Kmx41ReadCall[2] = {"чтение калибровочной записи", "the reading of its calibration record"};
const char* const Kmx41WriteCall[2] = {"запись калибровочной записи", "the writing of its calibration record"};

// Sets the module up, runs one calibration command on the checked channels and shows the outcome
// in the status text and label colours. Returns 0 on success, 1 when the row or mode is out of
// range or a call gives no answer, and otherwise the driver's code.
int RunKmx41Calibr(int mode)
{
    if (!RowValid() || mode < 0 || mode > 7) return 1;
    const int row = Row();
    char text[256];
    // The module must take its current settings before it is calibrated. An empty result means the
    // call did not finish within its limit; a number is the driver's own code, 0 for success.
    const std::optional<int> prepared =
        DialogCallWithinLimit(row, Kmx41PrepareCall, [](int r) { return Kmx41PrepareProc(r, 0); });
    if (!prepared) return 1;
    if (const int code = *prepared; code != 0) {
        std::snprintf(text, sizeof text, Msg(Board11String), code);
        ShowError(text);
        return code;
    }
    // Owned by the call, which may outlive this.
    const auto asked_mask = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::uint8_t mask = 0;
    GetKmx41ChanMask(&mask);
    asked_mask->store(mask);
    // The driver overwrites the mask with its result, so the original request is kept for
    // colouring the labels.
    const std::uint8_t requested = mask;
    // The name table holds eight names per language: language 1 with mode 2 reads entry 10.
    std::snprintf(text, sizeof text, Msg(Board20String), Kmx41CalibrNames[Language * 8 + mode]);
    AppendStatus(text);
    SetWaitCursor(1);
    const int flag = Kmx41CalibrFlag[mode];
    const std::optional<int> calibrated = DialogCallWithinLimit(row, Kmx41CalibrCall, [asked_mask, mode, flag](int r) {
        // The driver gets a local byte, copied back into the shared mask afterwards, so a call
        // that finishes late does not write to this function's stack.
        std::uint8_t done = asked_mask->load();
        const int code = Kmx41Calibr(r, &done, mode, flag);
        asked_mask->store(done);
        return code;
    });
    // Restored before the check for an answer, so the early return does not leave the wait cursor
    // on.
    SetWaitCursor(0);
    if (!calibrated) return 1;
    const int code = *calibrated;
    // Read once the call has answered; before that the mask would still hold the request.
    mask = asked_mask->load();
    AppendStatus(Msg(code == 0 ? Board9String : Board10String));
    for (int ch = 0; ch < 8; ++ch) {
        const bool asked = (requested & (1u << ch)) != 0;
        const bool done = (mask & (1u << ch)) != 0;
        // After success the channels in the returned mask turn green and the rest keep their
        // colour. After a failure each requested channel is coloured: request 0x05 with result
        // 0x01 makes channel 1 green and channel 3 red.
        if (code == 0 ? done : asked) ColourChannelLabel(ch, done ? Calibrated : Failed);
    }
    return code;
}

namespace {

// The code from RunKmx41Calibr is dropped because the outcome is already on the page or in a
// message.
int CalibrCommand(int event, int mode)
{
    if (event == EVENT_COMMIT) RunKmx41Calibr(mode);
    return 0;
}

} // namespace

// The number in each of these callbacks is the mode, which indexes both Kmx41CalibrNames and
// Kmx41CalibrFlag. Modes 3 and 6 have no callback here.
int KMX41_CALIBR_INTERNAL_ZERO_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 0); }
int KMX41_CALIBR_INTERNAL_RANGE_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 1); }
int KMX41_CALIBR_INTERNAL_ALL_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 2); }
int KMX41_CALIBR_EXTERNAL_RANGE_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 4); }
int KMX41_CALIBR_EXTERNAL_INTERNAL_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 5); }
int KMX41_CALIBR_EXTERNAL_ZERO_F(int, int, int event, void*, int, int) { return CalibrCommand(event, 7); }

// ---- Calibration file ----------------------------------------------------------------

namespace {

// Reads the module's record; false after the message.
bool ReadModuleRecord(int row, Kmx41ClbRecord& record)
{
    // Owned by the call, which may outlive this.
    const auto read = std::make_shared<Kmx41ClbRecord>();
    const std::optional<int> answer =
        DialogCallWithinLimit(row, Kmx41ReadCall, [read](int r) { return ReadKmx41Eeprom(r, read->data()); });
    // The shared buffer is not looked at without an answer, since the call may still be filling
    // it.
    if (!answer) return false;
    record = *read;
    if (const int code = *answer; code != 0) {
        char text[128];
        std::snprintf(text, sizeof text, Msg(Board12String), code);
        ShowError(text);
        return false;
    }
    return true;
}

// Writes the file beside its final name and renames it over, so a failed
// write leaves any earlier file as it was. 0 or the errno value.
int WriteClbFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // The suffix is appended to the full name, "a.clb" becoming "a.clb.tmp", so both files lie in
    // one directory and the rename does not cross volumes.
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        // The block ends the file's ownership before the rename, which may be refused on an open
        // file.
        os::OwnedFile file;
        if (const int rc = os::CreateAlways(temp, file.Ref()); rc != 0) return rc;
        const os::IoResult written = os::Write(file.Get(), std::as_bytes(bytes));
        if (!written.Ok()) {
            // Closed by hand because the owner would release the file at the end of the block,
            // after the attempt to delete it.
            os::CloseFile(file.Ref());
            os::DeleteFile(temp);
            return written.error;
        }
    }
    if (const int rc = os::RenameOver(temp, path); rc != 0) {
        // The earlier file is still in place here, so the temporary one is all there is to remove.
        os::DeleteFile(temp);
        return rc;
    }
    return 0;
}

} // namespace

// Saves the module's calibration record, together with its serial, to a file. The name is asked
// for first, so cancelling costs no exchange with the module.
int KMX41_READ_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !RowValid()) return 0;
    const int row = Row();
    std::string path;
    if (FileSelectPopup("", "*.clb", "*.clb", Msg(File1String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED ||
        path.empty())
        return 0;
    Kmx41ClbRecord record{};
    if (!ReadModuleRecord(row, record)) return 0;
    // The serial goes into the file so that KMX41_WRITE_F can tell when a file belongs to another
    // module.
    const auto bytes = Kmx41ClbBytes(Fixed(DevicesTree[row].serial, sizeof DevicesTree[row].serial), record);
    if (WriteClbFile(path, bytes) != 0) {
        ShowError(Msg(File2String));
        return 0;
    }
    MessagePopup(Msg(Adc8String), Msg(File20String));
    return 0;
}

// Loads calibration for the checked channels from a file into the module. Nothing is written to
// the module until the header, the serial and the full length have been checked, and unchecked
// channels keep their present coefficients.
int KMX41_WRITE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || !RowValid()) return 0;
    const int row = Row();
    Kmx41ClbRecord current{};
    // Read first because it is the base of the merge: without the module's own record the
    // unchecked channels could not be preserved.
    if (!ReadModuleRecord(row, current)) return 0;
    std::string path;
    if (FileSelectPopup("", "*.clb", "*.clb", Msg(File1String), VAL_LOAD_BUTTON, &path) != VAL_EXISTING_FILE_SELECTED)
        return 0;
    // Zero-filled, so after a short read the missing part is zeros and the full-size buffer can
    // still be parsed.
    std::array<std::uint8_t, Kmx41ClbFileSize> bytes{};
    os::IoResult got;
    {
        os::OwnedFile file;
        if (os::OpenForRead(path, file.Ref()) != 0) {
            ShowError(Msg(Board13String));
            return 0;
        }
        got = os::Read(file.Get(), std::as_writable_bytes(std::span(bytes)));
    }
    // The header is checked before the serial, the serial before the record.
    if (!got.Ok() || got.bytes < Kmx41ClbHeaderSize ||
        Kmx41ClbParse(bytes)->header != Kmx41ClbHeader) {
        // A failed or too short read is reported as a read error, and a complete but different
        // header as a wrong format.
        ShowError(Msg(got.Ok() && got.bytes >= Kmx41ClbHeaderSize ? Board14String : Board13String));
        return 0;
    }
    // The serial is compared only if the file reaches to the end of its field.
    if (got.bytes < Kmx41ClbHeaderSize + Kmx41ClbSerialSize) {
        ShowError(Msg(Board13String));
        return 0;
    }
    const Kmx41ClbImage image = *Kmx41ClbParse(bytes);
    if (image.serial != Fixed(DevicesTree[row].serial, sizeof DevicesTree[row].serial)) {
        char text[512];
        std::snprintf(text, sizeof text, Msg(Board15String), image.serial.c_str());
        // Answer 1 is Yes, which by the wording of the question cancels the load; any other answer
        // goes on with the other module's coefficients.
        if (ConfirmPopup(Msg(Block14String), text) == 1) return 0;
    }
    // The record's length is tested last, so a cut-off file from another module brings up the
    // serial question before this error.
    if (got.bytes < Kmx41ClbFileSize) {
        ShowError(Msg(Board13String));
        return 0;
    }
    // The boxes are read now, after the dialogs. With none checked the merge equals the module's
    // own record, which is then written back unchanged.
    unsigned checked = 0;
    for (int ch = 0; ch < Channels(); ++ch)
        if (SyncTabPanel > 0 && CtrlInt(SyncTabPanel, CalibrChanCtrls[ch]) != 0) checked |= 1u << ch;
    const Kmx41ClbRecord merged = Kmx41MergeChannels(current, image.record, checked);
    // The call shares ownership of the record, so the bytes stay valid if it is still writing
    // after this handler has returned.
    const auto written = std::make_shared<const Kmx41ClbRecord>(merged);
    const std::optional<int> answer =
        DialogCallWithinLimit(row, Kmx41WriteCall, [written](int r) { return WriteKmx41Eeprom(r, written->data()); });
    if (!answer) return 0;
    if (*answer != 0) {
        ShowError(Msg(Board16String));
        return 0;
    }
    // Labels turn green after a confirmed write, and only for the channels taken from the file.
    for (int ch = 0; ch < Channels(); ++ch)
        if ((checked & (1u << ch)) != 0) ColourChannelLabel(ch, Calibrated);
    MessagePopup(Msg(Adc8String), Msg(Board17String));
    return 0;
}
