// KMX41 bridge module driver.
#include "drivers/kmx41.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "shared/hardware.h"
#include "shared/hardware_search_list.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "platform/utility/clock.h"

// Drives the bridge module through its library: a device row's settings become a descriptor, and
// the words received become values. Preparing a run and a one-shot read both hand over the same
// fill routine, which ends in SetADC. A read call with flag 0 resets the receive state; later
// calls gather words in the shared KmxBuffer1 and let the library convert them into the caller's
// output. The descriptor of each row in Kmx41State is common to all of this, and the run's frame
// size comes from it, so it must be filled before reading.
Kmx41DriverState Kmx41State;

// The row's first mode word is an index into this table, so the order matters. Frequency alone
// does not identify a row: 192 Hz stands three times, with different filter files.
const Kmx41FreqStr FreqKmx41[Kmx41FreqRows] = {
    {3.4, 2, 0, 1.75, ""},
    {150.2, 1, 0, 50, ""},
    {192, 0, 1, 25, "d41_25.flt"},
    {192, 0, 1, 85, "d41_85.flt"},
    {192, 0, 1, 90, "d41_90.flt"},
    {320, 0, 1, 70, "d41_70.flt"},
    {320, 0, 1, 158, "d41_158.flt"},
    {320, 0, 1, 160, "d41_160.flt"},
    {698.2, 0, 1, 258, "d41_258.flt"},
    {698.2, 0, 1, 345, "d41_345.flt"},
    {1097.1, 0, 1, 456, "d41_456.flt"},
    {1097.1, 0, 1, 542, "d41_542.flt"},
    {1097.1, 0, 1, 545, "d41_545.flt"},
    {1536, 0, 1, 675, "d41_675.flt"},
    {1536, 0, 1, 760, "d41_760.flt"},
    {7680, 0, 0, 3000, ""},
};

// Eight Russian names, then the same eight in English: mode 2 is entries 2 and 10. The empty
// strings keep the later modes at their indexes.
const char* const Kmx41CalibrNames[16] = {
    "внутренняя калибровка нуля",
    "внутрення калибровка диапазона",
    "внутрення калибровка нуля и диапазона",
    "",
    "внешняя калибровка диапазона",
    "внешняя калибровка нуля и внутренняя калибровка диапазона",
    "",
    "внешняя калибровка нуля",
    "internal zero calibration",
    "internal range calibration",
    "internal zero and range calibration",
    "",
    "external range calibration",
    "external zero and internal range calibration",
    "",
    "external zero calibration",
};
const std::int32_t Kmx41CalibrFlag[8] = {0, 0, 1, 0, 0, 1, 0, 1};

namespace {

constexpr int kProcessFlag = 1;
constexpr int kWordsPerValue = 2; // the value, then its status word
constexpr int kBridgeChannels = 4; // channels with bridge completion
// Library range code of each range index (+-80, +-40, +-20, +-10 mV, then
// 0 to +80, +40, +20, +10 mV).
constexpr int kRangeCodes[8] = {3, 2, 1, 0, 7, 6, 5, 4};

// Indexes without a check, so the row must be valid before this is called.
KMX41_DESC& Desc(int row) { return Kmx41State.hkmx41[row]; }

// The output rate row the first mode word names; the engine keeps it in
// range, anything else counts as row 0.
const Kmx41FreqStr& FreqRow(const DeviceTreeStr& d)
{
    const int i = d.family_mode[0];
    return FreqKmx41[i >= 0 && i < Kmx41FreqRows ? i : 0];
}

// Bridge completion code of channel `ch` (0 to 7): 0 full or half bridge,
// 1 to 3 the quarter bridges, 4 to 6 the same with the unbalance option.
int BridgeCode(const DeviceTreeStr& d, int ch)
{
    if (ch < 0 || ch >= kBridgeChannels) return 0;
    int code = d.chan_int_c[ch];
    // Code 0 has no unbalance variant and stays 0. Channel 1 with code 2 and a nonzero
    // chan_int_c[5] gives 5.
    if (code > 0 && d.chan_int_c[ch + kBridgeChannels] != 0) code += 3;
    return code;
}

// Index 5 (0 to +40 mV) gives code 6; an index outside the table gives code 3, the +-80 mV range.
int RangeCode(int index) { return kRangeCodes[index >= 0 && index < 8 ? index : 0]; }

// Puts program directory + filter directory + `file` into a path field; false
// when it does not fit (a cut path would name another file).
bool SetFilterPath(char (&field)[KMX41_PATH], const char* file)
{
    const std::string path = std::string(ProgramDirectory()) + KMX_FILTER_DIR + file;
    std::memset(field, 0, sizeof field);
    // A path exactly as long as the field is refused too, as the terminating zero needs a place.
    // The field is then left empty.
    if (path.size() >= sizeof field) return false;
    std::memcpy(field, path.data(), path.size());
    return true;
}

// The row's settings into the descriptor, then SetADC: 0 or the library's
// code (KMX_ERR_FILE when a filter path is too long for the library).
int FillAndSetAdc(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX41_DESC& desc = Desc(row);
    const Kmx41FreqStr& f = FreqRow(d);
    const int source = d.family_mode[1];
    desc.acq_mode = f.mode;
    // Source 1 takes the user coefficients, 2 the factory ones, any other neither. The mode test
    // below also excludes the 7680 Hz row, which has mode 0 but no filter file.
    desc.user_coeff = source == 1 ? 1 : 0;
    // Factory coefficients do not apply to the FIR modes, nor to the old
    // module type at the first reference selection.
    desc.factory_coeff =
        source == 2 && f.mode != 0 && !(d.family_mode[2] == 0 && Kmx41IsOldType(row) == 1) ? 1 : 0;
    desc.lchannels = d.nch;
    desc.ref_select = d.family_mode[2];
    desc.ref_alternating = d.family_mode[3];
    desc.fir_on = f.fir ? 1 : 0;
    // A path that does not fit returns before SetADC, so the module is not set from a half-filled
    // descriptor.
    if (desc.fir_on && !SetFilterPath(desc.fir_path, f.fir_file)) return KMX_ERR_FILE;
    desc.iir_on = d.chan_int_b[0] != 0 ? 1 : 0;
    if (desc.iir_on && !SetFilterPath(desc.iir_path, KMX41_IIR_FILE)) return KMX_ERR_FILE;
    const int n = std::clamp(d.nch, 0, KMX41_CHANNELS);
    for (int i = 0; i < n; ++i) {
        // The frame's order comes from kadr_chan, which counts channels from 0 while the library
        // call gets them from 1: an entry of 3 is passed as channel 4. A channel outside the row's
        // range table takes range index 0.
        const int ch = d.kadr_chan[i];
        const int range = ch >= 0 && ch < MaxDeviceChannels ? d.range[ch] : 0;
        desc.lchannel[i] = KMX41_CreateLChannel2(ch + 1, RangeCode(range), BridgeCode(d, ch));
    }
    return KMX41_SetADC(&desc);
}

} // namespace

int Kmx41Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    const std::string firmware = KmxFirmwarePath(KMX41_FIRMWARE_FILE);
    // Adds the firmware path to the open call, whose other arguments KmxOpenModuleAlone supplies.
    // The path is captured by reference and must outlive that call.
    const auto open = [&](KMX41_DESC* d, std::uint32_t address, std::uint16_t port, const char* crate, int slot) {
        return KMX41_Open(d, address, port, crate, slot, firmware.c_str());
    };
    if (KmxOpenModuleAlone(row, Desc(row), KMX41_Init, open, KMX41_Close) != 0) return 1;
    DevicesTree[row].adc_rate = 0.0;
    return 0;
}

int Kmx41Close(int row) { return KmxCloseModule(row, Kmx41State.hkmx41, KMX41_Close); }

int Kmx41_start(int row) { return IsRow(row) ? KMX41_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx41_stop(int row) { return IsRow(row) ? KMX41_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx41PrepareProc(int row, int) { return KmxPrepare(row, FillAndSetAdc); }

int Kmx41AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) {
        // The limit on logged errors applies per run because the reset call clears the count here.
        Kmx41State.recv_error_count[row] = 0;
        return KmxResetReceive(Kmx41State, row);
    }
    if (!output) return 0;
    // Every channel sends two words, so four channels make a frame of 8 words.
    int count = KmxReceiveFrames(Kmx41State, row, maxWords, kWordsPerValue * Desc(row).lchannels,
                                 [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                     errno = 0; // the log shows the system error of this receive only
                                     const int received = KMX41_Recv(&Desc(row), words, marks, n, timeout_ms);
                                     // Past the limit the error code is still returned to the
                                     // receive loop; only the logging stops. The count rises
                                     // before the write, so a log that cannot be opened uses up
                                     // its lines as well.
                                     if (received < 0 && Kmx41State.recv_error_count[row] < Kmx41RecvErrorsLogged) {
                                         ++Kmx41State.recv_error_count[row];
                                         WriteToErrorLog(row, received);
                                     }
                                     return received;
                                 });
    if (count <= 0) return 0;
    // The count is passed by address, so the caller gets the number the library leaves in it. A
    // failed conversion returns 0, the same as no data.
    if (KMX41_ProcessData(&Desc(row), KmxBuffer1().data(), output, &count, kProcessFlag) != KMX_OK) return 0;
    return count;
}

int Kmx41_InitGetAdcKadrs(int, double* buffer, int row)
{
    // The settings routine and the reader go along as callbacks; the reader finds its row and
    // output buffer in the service fields of the state, not in arguments.
    return KmxBeginOneShot(Kmx41State, row, buffer, FillAndSetAdc, Kmx41SimpleThread);
}

int Kmx41SimpleThread(int flag)
{
    Kmx41DriverState& s = Kmx41State;
    if (!IsRow(s.service_row)) return 0;
    // The frame size is fixed at the reset, from the device row: three channels give 6 words.
    if (flag == 0) return KmxResetService(s, kWordsPerValue * DevicesTree[s.service_row].nch);
    if (!s.service_output) return 0;
    KMX41_DESC& desc = Desc(s.service_row);
    // Failures here are neither logged nor counted, so a one-shot read uses none of the run's log
    // lines.
    int count = KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
        return KMX41_Recv(&desc, words, marks, n, timeout_ms);
    });
    if (count <= 0) return 0;
    if (KMX41_ProcessData(&desc, KmxBuffer1().data(), s.service_output, &count, kProcessFlag) != KMX_OK) return 0;
    return count;
}

// Not the opposite of the old-type test: an invalid row, or a module type other than 0 and 1,
// answers 0 to both.
int Kmx41IsBridgeModeSupport(int row) { return IsRow(row) && Desc(row).module_type == 1 ? 1 : 0; }
int Kmx41IsOldType(int row) { return IsRow(row) && Desc(row).module_type == 0 ? 1 : 0; }

int Kmx41Calibr(int row, std::uint8_t* mask, int mode, int flag)
{
    // Works with the descriptor as it stands; settings changed in the row since it was last filled
    // are not taken up here.
    return IsRow(row) ? KMX41_Calibrate(&Desc(row), mask, mode, flag) : KMX_ERR_ARGUMENT;
}

int ReadKmx41Eeprom(int row, void* block)
{
    return IsRow(row) ? KMX41_ReadUSR_Clb(&Desc(row), block) : KMX_ERR_ARGUMENT;
}

int WriteKmx41Eeprom(int row, const void* block)
{
    return IsRow(row) ? KMX41_WriteUSR_Clb(&Desc(row), block) : KMX_ERR_ARGUMENT;
}

void WriteToErrorLog(int row, int code)
{
    // Read first, because opening the file or formatting the time may overwrite errno.
    const auto last_error = static_cast<unsigned>(errno);
    // The file is opened and closed for each line, so a line is written out before the call
    // returns. The deleter is not run for a null pointer.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(RecvErrorLogFile, "a"), &std::fclose);
    if (!log) return;
    const std::string time = util::FormatDateTime(util::CurrentLocalDateTime(), "%H:%M:%S");
    std::fprintf(log.get(), "Index=%u RecvError=%d  GetLastError=%u, Time=%s\n", static_cast<unsigned>(row), code,
                 last_error, time.c_str());
}

void Kmx41MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    KmxMoveFamilyRow(Kmx41State, Kmx41State.hkmx41, from, to);
    // The count moves along, so a moved row does not get a fresh allowance of log lines.
    Kmx41State.recv_error_count[to] = Kmx41State.recv_error_count[from];
}
