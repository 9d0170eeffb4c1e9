// High-speed ADC family driver.
#include "drivers/rx920.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "drivers/receive_notes.h"
#include "platform/ui/userint.h"
#include "shared/file_samples_format.h"
#include "rx/rx910api.h"
#include "rx/rx920api.h"
#include "shared/hardware_search_list.h"

const char* const LanguagePromptRX910[2] = {
    "Введите IP адрес подключаемого модуля RX910 в формате XXX.XXX.XXX.XXX",
    "Type IP address of RX910 in format XXX.XXX.XXX.XXX"};
const char* const Board30String[2] = {"Модуль не подключен!", "Module doesn't found."};
const char* const U74_1[2] = {"Блок с номером %s уже подключен", "Module with serial number %s already connected"};
const char* const Board29String[2] = {"Модудь RX910 с серийным номером %s подключен успешно",
                                      "RX910 with serial number %s added succesfully!"};

RX900_HANDLE hrx920[MaxDevices];
Rx920DriverState Rx920State;

namespace {

constexpr int kTypeIndexRx920 = 29; // catalogue rows of the two members
constexpr int kTypeIndexRx910 = 38;
constexpr int kPciListSize = 8;
constexpr int kUsbListSize = 16;

constexpr std::uint32_t kRecvTimeoutMs = 20;
constexpr std::uint32_t kOpenTimeoutMs = 2000;
constexpr int kServiceRequestWords = 500'000;
constexpr std::uint32_t kReceiveBlockBytes = 16'000'000;
constexpr std::int32_t kProcessVolts = 1;
constexpr double kMinFramePeriodUs = 0.5;
constexpr double kDigitalInputHz = 2'000'000;
constexpr double kReference2MHz = 2'000'000;
constexpr double kReference1_5MHz = 1'500'000;

RX900_HANDLE Handle(int row) { return IsRow(row) ? hrx920[row] : nullptr; }

void Release(RX900_HANDLE& h)
{
    RX900_Free(h);
    h = nullptr;
}

void CloseAndRelease(RX900_HANDLE& h)
{
    RX900_Close(h);
    Release(h);
}

// ---- Settings shared by the rate test, the preparation and the one-shot read

double ReferenceHz(const DeviceTreeStr& d) { return d.family_mode[1] != 0 ? kReference1_5MHz : kReference2MHz; }

// The ADC frequency asked of the device: the reference, or the frequency of
// a fixed channel period.
double RequestedAdcHz(const DeviceTreeStr& d)
{
    return d.chan_period_fixed ? 1'000'000.0 / d.chan_period_set : ReferenceHz(d);
}

// Reference, external clock frequency, (with `set_mode`) the signal-processor
// mode, and the clock source; the first failure's code.
int SetClock(int row, bool set_mode)
{
    const DeviceTreeStr& d = DevicesTree[row];
    RX900_HANDLE h = Handle(row);
    if (const int rc = RX900_SetRefFreq(h, ReferenceHz(d)); rc != RX900_OK) return rc;
    if (const int rc = RX900_SetExtRefFreqValue(h, d.ref_frequency); rc != RX900_OK) return rc;
    if (set_mode)
        if (const int rc = RX900_SetMode(h, d.dsp_load ? 1 : 0); rc != RX900_OK) return rc;
    return RX900_SetSyncMode(h, d.family_mode[0]);
}

// One logical channel per frame position; mode 0 common ground, 1 differential.
int SetChannelTable(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    RX900_HANDLE h = Handle(row);
    const int nch = std::min(d.nch, MaxDeviceChannels);
    if (const int rc = RX900_SetLChannelCount(h, nch); rc != RX900_OK) return rc;
    const int mode = d.single_ended ? 0 : 1;
    for (int i = 0; i < nch; ++i) {
        const int p = d.kadr_chan[i];
        const int range = p >= 0 && p < MaxDeviceChannels ? d.range[p] : 0;
        if (const int rc = RX900_SetLChannel(h, i, p, mode, range, 0); rc != RX900_OK) return rc;
    }
    return RX900_OK;
}

using SetAdcFreqCall = int32_t (*)(RX900_HANDLE, double*, double*);

// Asks for the row's frame period and stores what the device makes of it.
int SetFrequencies(int row, SetAdcFreqCall set_adc_freq)
{
    DeviceTreeStr& d = DevicesTree[row];
    double adc_hz = RequestedAdcHz(d);
    double frame_hz = 1'000'000.0 / d.kadr_period;
    if (const int rc = set_adc_freq(Handle(row), &adc_hz, &frame_hz); rc != RX900_OK) return rc;
    d.kadr_period = 1'000'000.0 / frame_hz;
    d.adc_rate = adc_hz / 1000.0;
    return RX900_OK;
}

// The steps after the frequencies: digital inputs, (with `set_start`) the
// start source, then the settings into the device and the stream on.
int ConfigureStream(int row, bool set_start)
{
    RX900_HANDLE h = Handle(row);
    double din_hz = kDigitalInputHz;
    if (const int rc = RX900_SetDinFreq(h, &din_hz); rc != RX900_OK) return rc;
    if (set_start)
        if (const int rc = RX900_SetSyncStartMode(h, DevicesTree[row].sync_mode); rc != RX900_OK) return rc;
    if (const int rc = RX900_Configure(h, 0); rc != RX900_OK) return rc;
    return RX900_StreamsEnable(h, 1);
}

// ---- Receiving

// Converts the `count` whole-frame words at the head of KmxBuffer1() into
// `output`; the number of values, 0 when the conversion failed.
int ProcessWords(RX900_HANDLE h, int count, double* output)
{
    if (count <= 0) return 0;
    std::uint32_t values = static_cast<std::uint32_t>(count);
    if (RX900_ProcessData(h, KmxBuffer1().data(), values, kProcessVolts, output, &values, nullptr, nullptr) !=
        RX900_OK)
        return 0;
    return static_cast<int>(values);
}

// ---- Opening

// Opens the row's device through `h` by its address, its USB serial or its
// PCI-Express serial.
int OpenDevice(const DeviceTreeStr& d, RX900_HANDLE h)
{
    const std::string serial(d.serial, strnlen(d.serial, sizeof d.serial));
    if (CatalogueOf(d).type_code != TypeCodeRx910) return RX920_Open(h, serial.c_str());
    const std::string host(d.host_address, strnlen(d.host_address, sizeof d.host_address));
    if (host.empty()) return RX910_OpenUsb(h, serial.c_str());
    std::uint32_t address = 0;
    if (!ParseRx910Address(host.c_str(), &address)) return RX900_ERR_PARAMETER;
    return RX910_OpenByIpAddr(h, address, 0, kOpenTimeoutMs);
}

// Loads and checks the signal-processor firmware when the row asks for it,
// else runs the device without it.
int SetUpSignalProcessor(const DeviceTreeStr& d, RX900_HANDLE h)
{
    if (!d.dsp_load) return RX900_SetMode(h, 0);
    const std::string firmware(d.dsp_firmware, strnlen(d.dsp_firmware, sizeof d.dsp_firmware));
    if (const int rc = RX900_BfLoadFirmware(h, firmware.c_str()); rc != RX900_OK) return rc;
    std::int32_t loaded = 0;
    return RX900_BfCheckFirmwareIsLoaded(h, &loaded);
}

// ---- Searches

void AppendSerials(const char (*serials)[RX900_SERIAL_CHARS], int found, int capacity, int type_index)
{
    // The library counts every device; only the first `capacity` are listed.
    const int listed = std::min(found, capacity);
    for (int i = 0; i < listed; ++i) {
        const std::string serial(serials[i], strnlen(serials[i], RX900_SERIAL_CHARS));
        if (!AddHardwareSearchEntry(type_index, serial.c_str(), "", -1)) return;
    }
}

// ---- Adding a module by its address

bool SameSerialIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The text without the blanks around it.
std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RowSerial(int row) { return {DevicesTree[row].serial, strnlen(DevicesTree[row].serial, 16)}; }

} // namespace

bool ParseRx910Address(const char* text, std::uint32_t* address)
{
    if (!text || !address) return false;
    std::string_view rest = TrimBlanks(text);
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (rest.empty() || rest.front() != '.') return false;
            rest.remove_prefix(1);
        }
        // Digits only: no sign, no blanks inside, at most three digits.
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0 || digits > 3) return false;
        unsigned number = 0;
        std::from_chars(rest.data(), rest.data() + digits, number);
        if (number > 255) return false;
        value = value << 8 | number;
        rest.remove_prefix(digits);
    }
    if (!rest.empty()) return false;
    *address = value;
    return true;
}

namespace {

// The serials of one kind of high-speed device, asked of its library
// through `within` into a list of the call's own.
template <int Capacity, class List>
void LookFor(const SearchCall& within, const char* kind, List list, int type_index)
{
    struct Serials {
        char text[Capacity][RX900_SERIAL_CHARS] = {};
    };
    const auto serials = std::make_shared<Serials>();
    const auto found =
        AskInSearch(within, [=] { return list(serials->text, Capacity); }, SearchedDevice::HighSpeedBus, kind);
    if (found && *found > 0) AppendSerials(serials->text, *found, Capacity, type_index);
}

} // namespace

int LookForPciExpress(const SearchCall& within)
{
    LookFor<kPciListSize>(
        within, "RX920",
        [](char(*serials)[RX900_SERIAL_CHARS], int capacity) {
            return RX920_GetSerialList(serials, capacity, 0, nullptr);
        },
        kTypeIndexRx920);
    return 0;
}

int LookForRX910(const SearchCall& within)
{
    LookFor<kUsbListSize>(
        within, "RX910",
        [](char(*serials)[RX900_SERIAL_CHARS], int capacity) {
            std::int32_t reserved = 0;
            return RX910_UsbGetSerialList(serials, capacity, 0, &reserved);
        },
        kTypeIndexRx910);
    return 0;
}

int RX920Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    const DeviceTreeStr& d = DevicesTree[row];
    RX900_HANDLE& h = hrx920[row];
    h = RX900_Create();
    if (!h) return 1;
    if (OpenDevice(d, h) != RX900_OK) {
        Release(h);
        return 1;
    }
    if (SetUpSignalProcessor(d, h) != RX900_OK) {
        CloseAndRelease(h);
        return 1;
    }
    return 0;
}

int RX920Close(int row)
{
    if (!IsRow(row)) return 0;
    CloseAndRelease(hrx920[row]);
    return 0;
}

RateTestRX920 RateTestOfRX920(int row)
{
    RateTestRX920 t;
    if (!IsRow(row)) return t;
    const DeviceTreeStr& d = DevicesTree[row];
    t.handle = Handle(row);
    t.ref_hz = ReferenceHz(d);
    t.ext_ref_hz = d.ref_frequency;
    t.sync_mode = d.family_mode[0];
    t.channels = std::max(d.nch, 1);
    // A period that is not a number also gets the shortest one.
    const double period_us = d.kadr_period >= kMinFramePeriodUs ? d.kadr_period : kMinFramePeriodUs;
    t.frame_hz = 1'000'000.0 / period_us;
    t.adc_hz = RequestedAdcHz(d);
    return t;
}

int MakeRateTestRX920(RateTestRX920& t)
{
    // The clock as SetClock sets it for a rate test: no signal-processor mode.
    RX900_HANDLE h = t.handle;
    if (const int rc = RX900_SetRefFreq(h, t.ref_hz); rc != RX900_OK) return rc;
    if (const int rc = RX900_SetExtRefFreqValue(h, t.ext_ref_hz); rc != RX900_OK) return rc;
    if (const int rc = RX900_SetSyncMode(h, t.sync_mode); rc != RX900_OK) return rc;
    // The device keeps what it can do; these two results are not needed.
    RX900_SetLChannelCount(h, t.channels);
    RX900_SetAdcFreq(h, &t.adc_hz, &t.frame_hz);
    return RX900_OK;
}

void TakeRateTestRX920(int row, const RateTestRX920& t)
{
    if (!IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    d.kadr_period = 1'000'000.0 / t.frame_hz;
    d.adc_rate = t.adc_hz / 1000.0;
    // With its signal processor the device delivers frames at that rate.
    if (d.dsp_load && d.dsp_mode && d.dsp_value > 0) d.kadr_period = 1'000'000.0 / d.dsp_value;
}

int TestRateRX920(int row)
{
    if (!IsRow(row)) return RX900_ERR_PARAMETER;
    RateTestRX920 t = RateTestOfRX920(row);
    if (const int rc = MakeRateTestRX920(t); rc != RX900_OK) return rc;
    TakeRateTestRX920(row, t);
    return 0;
}

int RX920PrepareProc(int row, int)
{
    if (!IsRow(row)) return RX900_ERR_PARAMETER;
    if (const int rc = SetClock(row, true); rc != RX900_OK) return rc;
    if (DevicesTree[row].nch == 0) return 1;
    if (const int rc = SetChannelTable(row); rc != RX900_OK) return rc;
    if (const int rc = SetFrequencies(row, RX920_SetAdcFreq); rc != RX900_OK) return rc;
    return ConfigureStream(row, true);
}

int RX920_start(int row) { return RX900_StreamsStart(Handle(row)); }
int RX920_stop(int row) { return RX900_StreamsStop(Handle(row)); }

namespace {

// What a receive of the run answered: an error is a failing device, an
// overflow also words its buffer could not hold.
void NoteReceive(int row, int count)
{
    NoteReceiveFailing(row, count < 0);
    if (count == RX900_ERR_OVERFLOW) NoteBufferOverflowed(row);
}

} // namespace

int RX920EndInput(int row) { return IsRow(row) ? RX920_stop(row) : RX900_ERR_PARAMETER; }

int RX920AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    std::int32_t& kept = Rx920State.remainder[row];
    if (flag == 0) {
        ResetReceiveNotes(row);
        kept = 0;
        DevicesTreeOption[row].max_block_bytes = kReceiveBlockBytes;
        return 0;
    }
    if (!output) return 0;
    // The kept words go in front of the new ones: ask only for the room left.
    const int ask = KmxReceiveLimit(maxWords, kept);
    if (ask <= 0) return 0;
    RX900_HANDLE h = Handle(row);
    // The acquisition thread serves every device in turn: it takes what has
    // come and never waits for more.
    int count = RX900_Recv(h, KmxBuffer1().data() + kept, static_cast<std::uint32_t>(ask), KmxAcquisitionRecvTimeoutMs);
    NoteReceive(row, count);
    if (count <= 0) return 0;
    count = KmxPrependKeptWords(row, kept, count);
    kept = 0;
    count = KmxKeepIncompleteFrame(row, count, DevicesTree[row].nch, kept);
    return ProcessWords(h, count, output);
}

int RX920_InitGetAdcKadrs(int, double* buffer, int row)
{
    if (!IsRow(row)) return RX900_ERR_PARAMETER;
    if (const int rc = SetClock(row, true); rc != RX900_OK) return rc;
    const int nch = DevicesTree[row].nch;
    Rx920State.service_row = row;
    DataType = FormatDouble;
    DefineDataSizes(nch);
    complete = 0;
    Rx920State.service_output = buffer;
    if (nch == 0) return 1;
    if (const int rc = SetChannelTable(row); rc != RX900_OK) return rc;
    if (const int rc = SetFrequencies(row, RX900_SetAdcFreq); rc != RX900_OK) return rc;
    if (const int rc = ConfigureStream(row, false); rc != RX900_OK) return rc;
    RX920SimpleThread(0);
    return 0;
}

int RX920SimpleThread(int flag)
{
    Rx920DriverState& s = Rx920State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) {
        s.service_request = kServiceRequestWords;
        s.service_frame_words = DevicesTree[s.service_row].nch;
        s.service_remainder = 0;
        return 0;
    }
    if (!s.service_output) return 0;
    const int ask = KmxReceiveLimit(s.service_request, s.service_remainder);
    if (ask <= 0) return 0;
    RX900_HANDLE h = Handle(s.service_row);
    int count = RX900_Recv(h, KmxBuffer1().data() + s.service_remainder, static_cast<std::uint32_t>(ask),
                           kRecvTimeoutMs);
    if (count <= 0) return 0;
    count = KmxServicePrependKept(s.service_remainder, count);
    s.service_remainder = 0;
    count = KmxServiceKeepIncomplete(count, s.service_frame_words, s.service_remainder);
    return ProcessWords(h, count, s.service_output);
}

int RX900_SetTtl(int row, int word)
{
    RX900_AsyncOutDig(Handle(row), static_cast<std::uint32_t>(word), 0);
    return 0;
}

int RX900_GetTtl(int row, int* word)
{
    if (!word) return 0;
    std::uint32_t lines = static_cast<std::uint32_t>(*word);
    RX900_AsyncInDig(Handle(row), &lines);
    *word = static_cast<int>(lines);
    return 0;
}

int ProbeRx910(std::uint32_t address, std::string* serial)
{
    RX900_HANDLE probe = RX900_Create();
    if (!probe) return Rx910NoHandle;
    if (const int rc = RX910_OpenByIpAddr(probe, address, 0, kOpenTimeoutMs); rc != RX900_OK) {
        Release(probe);
        return rc;
    }
    RX900_DEVICE_INFO info{};
    const int rc = RX900_GetDevInfo(probe, &info);
    // The tree keeps serials of at most 15 characters.
    if (rc == RX900_OK && serial)
        serial->assign(info.serial, strnlen(info.serial, std::min(sizeof info.serial, std::size_t{15})));
    CloseAndRelease(probe);
    return rc;
}

bool Rx910SerialInTree(std::string_view serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (SameSerialIgnoringCase(RowSerial(r), serial)) return true;
    return false;
}

int AppendRx910Row(const std::string& serial, const char* typed_address)
{
    // Stored as checked: blanks around the typed address are dropped.
    const std::string_view address = TrimBlanks(typed_address ? typed_address : "");
    const int row = DevicesN;
    DevicesTree[row] = DeviceTreeStr{};
    DeviceTreeStr& d = DevicesTree[row];
    d.type_index = kTypeIndexRx910;
    std::memcpy(d.serial, serial.data(), std::min(serial.size(), sizeof d.serial - 1));
    std::memcpy(d.host_address, address.data(), std::min(address.size(), sizeof d.host_address - 1));
    SetDeviceOptionDefaults(DevicesTreeOption[row]);
    SetHardwareDefault(row);
    ++DevicesN;
    CheckDeviceTreeVars();
    return row;
}

void Rx920MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    hrx920[to] = hrx920[from];
    Rx920State.remainder[to] = Rx920State.remainder[from];
}
