// Crate link: receive buffers, crate servers and crates, crate controllers,
// the common start and the start marks in the received stream.
#include "drivers/kmx.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <memory>

#include "KMX3API.h"
#include "KMX40API.h"
#include "KMX41API.h"
#include "KMX60API.h"
#include "KMX63API.h"
#include "KMX7API.h"
#include "KMX80API.h"
#include "KMX81API.h"
#include "KMX82API.h"
#include "KMX90API.h"
#include "shared/hardware.h"
#include "shared/hardware_search_list.h"
#include "shared/var.h"
#include "drivers/receive_notes.h"
#include "kmx42api.h"
#include "kmx5api.h"
#include "kmx61api.h"
#include "kmx62api.h"
#include "platform/utility/clock.h"
#include "shared/file_samples_format.h"

// ---- Receive buffers --------------------------------------------------------
std::uint32_t KmxBufferTemp[MaxDevices][KmxTempWords];
// Runs in parallel with KmxBufferTemp: entry i holds the mark word that came with kept data word
// i. The two must be filled and copied together.
std::uint32_t KmxBufferTempStart[MaxDevices][KmxTempWords];
// Kept words of the one-shot read. There is one such buffer for all rows, so only one one-shot
// read can be under way at a time; it has no marks beside it, as that read looks for no start.
std::uint32_t KmxBuffer2[KmxTempWords];

namespace {
// start[i] is the mark word received with buffer1[i], so an offset used in one array must be used
// in the other too.
struct ReceiveScratch {
    std::array<std::uint32_t, KmxBuffer1Words> buffer1;
    std::array<std::uint32_t, KmxBuffer1Words> start;
    std::array<double, KmxBuffer3Values> buffer3;
};
// The calling thread's, made at its first use (only the pages a read
// writes take memory).
ReceiveScratch& ScratchOfThisThread()
{
    // Freed when its thread ends, so a reference or pointer into it must not outlive that thread
    // or be handed to another one.
    thread_local std::unique_ptr<ReceiveScratch> scratch;
    // Left uninitialised on purpose: filling the arrays with zeros would touch all their pages. An
    // element holds nothing meaningful until a receive or a copy has written it.
    if (!scratch) scratch = std::make_unique_for_overwrite<ReceiveScratch>();
    return *scratch;
}
} // namespace

// The three accessors give the same arrays at each call from one thread. A block must therefore be
// received and processed on the same thread, or the processing would look at other buffers.
std::array<std::uint32_t, KmxBuffer1Words>& KmxBuffer1() { return ScratchOfThisThread().buffer1; }
std::array<std::uint32_t, KmxBuffer1Words>& KmxBufferStart() { return ScratchOfThisThread().start; }
std::array<double, KmxBuffer3Values>& KmxBuffer3() { return ScratchOfThisThread().buffer3; }

// ---- Crate tables -----------------------------------------------------------
KmxActiveStr KmxActiveList[KmxActiveMax];
// Only the entries below this count are valid. GetKmxActiveList sets it anew; opening a crate and
// finding a module's place both depend on it.
std::int32_t KmxActiveListN = 0;
KMX_INFO kmx_info;
// One link per crate row: opened by KmxInit, used for the configuration and the start marks, and
// closed by KmxClose. Searches and link tests use links of their own.
KMX hkmx[MaxDevices];
// Word 0 of every crate configuration is 1.
std::array<KMX_CONF, MaxDevices> conf_kmx = [] {
    // The empty braces set all other words to 0 before word 0 gets its value.
    std::array<KMX_CONF, MaxDevices> table{};
    for (auto& conf : table) conf.word[0] = 1;
    return table;
}();
// In milliseconds. It limits the opening of a link and also the wait until a crate is up.
double KmxTimeout = 2000.0;
// 1 while a common start is still owed. PrepareKmxhubStart sets it for a crate with a sync mode
// other than 0, and CratesDueForCommonStart clears it when it hands the crates out.
std::int32_t KmxStartFlag = 0;
// Mark count of the row's first block, with the lower 16 bits cleared. A word whose count differs
// from it lies behind the start.
std::uint32_t KmxMarkBase[MaxDevices];

namespace {

constexpr std::uint32_t kFallbackAddress = 0x7F000001; // 127.0.0.1
constexpr std::int32_t kFallbackPort = 11111;
// Only the upper 16 bits of a mark word are compared: 0x00030005 and 0x00030009 both give
// 0x00030000 and count as the same mark.
constexpr std::uint32_t kMarkCountMask = 0xFFFF0000u;

// Drops a fraction of a millisecond. KmxTimeout must be neither negative nor beyond 32 bits, since
// the conversion of such a value is undefined.
std::uint32_t OpenTimeoutMs() { return static_cast<std::uint32_t>(KmxTimeout); }

// Copies a text into a fixed field, always terminated.
template <std::size_t N>
void SetText(char (&field)[N], const char* text)
{
    // The field is cleared first and at most N - 1 characters are copied, so the last byte stays
    // 0: a field of 16 takes 15 characters and cuts the rest. A null text leaves the field empty.
    std::memset(field, 0, N);
    if (text) std::memcpy(field, text, strnlen(text, N - 1));
}

// Compares a fixed field (possibly without terminator) with a text.
template <std::size_t N>
bool SameText(const char (&field)[N], const char* text)
{
    return std::strncmp(field, text, N) == 0 && (std::strlen(text) < N || field[N - 1] == text[N - 1]);
}

// Only fills in the descriptor and opens nothing. The callers run KMX_Init before it and
// KMX_OpenEx after it, and that order has to stay.
void PointLink(KMX& link, std::uint32_t address, std::int32_t port, const char* crate_serial)
{
    link.channel = 0;
    link.address = address;
    link.port = static_cast<std::uint16_t>(port);
    SetText(link.serial, crate_serial);
}

// An empty serial is refused at once, so that a row without a crate does not match an empty field.
// If two servers tell the same crate, the entry found first wins.
int FindActiveCrate(const char* serial)
{
    if (!serial || serial[0] == '\0') return -1;
    for (int i = 0; i < KmxActiveListN; ++i)
        if (std::strncmp(KmxActiveList[i].serial, serial, sizeof KmxActiveList[i].serial) == 0) return i;
    return -1;
}

// One probe: open (0 or -10), then each further step must give 0. The
// descriptor is the probe's own, so that a probe that never answers shares
// it with no later one, and is closed in every case.
template <class Desc, class Open, class... Steps>
int Probe(int (*init)(Desc*), int (*close)(Desc*), Open open, char serial[16], Steps... steps)
{
    Desc d{};
    if (init(&d) != KMX_OK) return 0;
    // The steps run from left to right, and the first failure keeps the later ones from being
    // called. Without steps the open alone decides.
    bool ok = KmxOpenAccepted(open(&d));
    ((ok = ok && steps(&d) == KMX_OK), ...);
    // Written only when all steps passed; a failed probe leaves the caller's text as it was. All
    // 16 bytes may be characters, so a caller that needs a terminator must add it.
    if (ok) std::memcpy(serial, d.serial, 16);
    close(&d);
    return ok ? 1 : 0;
}

} // namespace

// ---- Receive helpers ---------------------------------------------------------

int KmxReceiveLimit(int maxWords, int kept)
{
    // Leaves room in front for the kept words, so that putting them before the new ones cannot
    // overrun the buffer. With maxWords 1000 and 3 kept words the limit is 997; with maxWords 2 it
    // is -1, so a result below 1 means there is no room to receive.
    return std::min(maxWords, KmxBuffer1Words) - std::clamp(kept, 0, KmxTempWords);
}

// Expects the new words to lie already at index `kept` of both buffers and only fills the gap
// before them. With 3 kept words and 5 new ones at indexes 3 to 7, it fills 0 to 2 and returns 8.
int KmxPrependKeptWords(int row, int kept, int count)
{
    if (!IsRow(row) || kept <= 0) return count;
    kept = std::min(kept, KmxTempWords);
    std::copy_n(KmxBufferTemp[row], kept, KmxBuffer1().begin());
    std::copy_n(KmxBufferTempStart[row], kept, KmxBufferStart().begin());
    return count + kept;
}

// Cuts the block to whole frames and sets the rest aside for the next read. With 10 words and
// frames of 4, words 8 and 9 go to the row's kept words, `kept` becomes 2 and the result is 8.
// Without this the next block would begin in the middle of a frame.
int KmxKeepIncompleteFrame(int row, int count, int frameWords, std::int32_t& kept)
{
    kept = 0;
    if (!IsRow(row) || frameWords <= 0) return count;
    const int rest = count % frameWords;
    if (rest == 0) return count;
    if (rest > KmxTempWords) return count - rest; // wider than any frame: cannot be completed
    std::copy_n(KmxBuffer1().begin() + (count - rest), rest, KmxBufferTemp[row]);
    std::copy_n(KmxBufferStart().begin() + (count - rest), rest, KmxBufferTempStart[row]);
    kept = rest;
    return count - rest;
}

// The one-shot counterpart of KmxPrependKeptWords: the same rule for where the new words lie, but
// with KmxBuffer2 and no marks.
int KmxServicePrependKept(int kept, int count)
{
    if (kept <= 0) return count;
    kept = std::min(kept, KmxTempWords);
    std::copy_n(KmxBuffer2, kept, KmxBuffer1().begin());
    return count + kept;
}

// Splits a block as KmxKeepIncompleteFrame does, for the one-shot read. A rest too long for
// KmxBuffer2 is dropped, and `kept` stays 0.
int KmxServiceKeepIncomplete(int count, int frameWords, std::int32_t& kept)
{
    kept = 0;
    if (frameWords <= 0) return count;
    const int rest = count % frameWords;
    if (rest == 0) return count;
    if (rest > KmxTempWords) return count - rest;
    std::copy_n(KmxBuffer1().begin() + (count - rest), rest, KmxBuffer2);
    kept = rest;
    return count - rest;
}

// Turns a received block into whole frames behind the start. The new words must have been received
// at offset `kept`, which is read here before it is overwritten with the rest of this block. The
// start is searched last, on whole frames only, so the words kept for the next read are never
// searched twice.
int KmxTakeFrames(int row, int count, int waitMode, std::int32_t& kept, int frameWords)
{
    // The base must come from the first new mark word, which lies behind the room for the kept
    // words. This has to happen before the start search, which compares against it.
    if (waitMode) HandleFirstStart(row, KmxBufferStart().data() + std::clamp(kept, 0, KmxTempWords));
    count = KmxPrependKeptWords(row, kept, count);
    count = KmxKeepIncompleteFrame(row, count, frameWords, kept);
    return HandleStartInArray(row, count, waitMode, KmxBuffer1().data(), KmxBufferStart().data(), frameWords);
}

int KmxTakeServiceFrames(int count, std::int32_t& kept, int frameWords)
{
    count = KmxServicePrependKept(kept, count);
    return KmxServiceKeepIncomplete(count, frameWords, kept);
}

// Takes the raw result of a receive, where a negative value is an error. It also passes on a good
// result, 0 words included, so the note follows the last read.
void KmxNoteReceive(int row, int count)
{
    NoteReceiveFailing(row, count < 0);
    // The words the module's buffer could not hold are gone: the record
    // would go on with a gap.
    if (count == KMX_ERR_OVERFLOW) NoteBufferOverflowed(row);
}

// Setting the remainder to 0 is enough to forget the kept words; their buffer need not be cleared.
// The notes are reset too, so that an overflow of the last run does not end the new one. A row out
// of range is ignored and also gives 0.
int KmxResetReceive(KmxReceiveState& state, int row)
{
    if (!IsRow(row)) return 0;
    ResetReceiveNotes(row);
    state.remainder[row] = 0;
    DevicesTreeOption[row].max_block_bytes = KmxReceiveBlockBytes;
    return 0;
}

// Forgets the words left in KmxBuffer2 by an earlier one-shot read, which may have had another
// frame width.
int KmxResetService(KmxReceiveState& state, int frameWords, int requestWords)
{
    state.service_request = requestWords;
    state.service_frame_words = frameWords;
    state.service_remainder = 0;
    return 0;
}

// Sets program-wide variables besides the module's state, so it must not run while another read
// relies on them. The buffer is only pointed to: it has to stay valid until the one-shot read is
// done.
void KmxBeginService(KmxReceiveState& state, int row, double* buffer, int channels)
{
    state.service_row = row;
    DataType = FormatDouble;
    DefineDataSizes(channels);
    complete = 0;
    state.service_output = buffer;
}

// Expects the rates in hertz, highest first, with at least one entry, and a period in
// microseconds. It takes the lowest rate not below the wanted one: with rates 1000, 500 and 100
// and a period of 4000, the wanted rate is 250, so 500 is chosen and the period becomes 2000.
int KmxFitRateTable(int row, const double* rates, int count)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const double f = 1'000'000.0 / d.kadr_period;
    int i = count - 1;
    while (i >= 0 && !(f <= rates[i])) --i;
    // A wanted rate above the whole table gets the first entry: 2000 Hz with a highest rate of
    // 1000 becomes 1000.
    if (i < 0) i = 0;
    d.kadr_period = 1'000'000.0 / rates[i];
    // The index of the chosen table row must match the period set above it, so change the two
    // together.
    d.family_int[5] = i;
    d.adc_rate = 0.0;
    return 0;
}

// ---- Crate servers and crates ---------------------------------------------

std::uint32_t KmxServerAddress(int server_row)
{
    if (server_row < 0 || server_row >= CrateServerRows) return kFallbackAddress;
    const auto& ip = KmxServerIp[server_row].ip;
    // The first byte ends up highest: bytes 1, 2, 3, 4 give 0x01020304. ServerName takes the
    // number apart in the same order.
    return std::uint32_t{ip[0]} << 24 | std::uint32_t{ip[1]} << 16 | std::uint32_t{ip[2]} << 8 | ip[3];
}

std::string ServerName(std::uint32_t address, std::int32_t port)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" + std::to_string(port);
}

namespace {

// The crates a server tells, on a link of this call's own: 0, or 1 when
// the server could not be asked.
int ListServerCrates(std::uint32_t address, std::int32_t port, std::uint32_t timeout_ms, KMX_SERIAL* serials)
{
    KMX link{};
    if (KMX_Init(&link) != KMX_OK) return 1;
    // The control name stands where a crate's serial would, so the link goes to the server itself
    // and not to one of its crates.
    PointLink(link, address, port, KMX_SERVER_CONTROL);
    if (KMX_OpenEx(&link, timeout_ms) != KMX_OK) {
        KMX_Close(&link);
        return 1;
    }
    // The answer is held back until the link is closed, so both outcomes leave no link open.
    const int rc = KMX_GetCrates(&link, serials);
    KMX_Close(&link);
    return rc == KMX_OK ? 0 : 1;
}

// What the search reads of a crate.
struct CrateRead {
    KMX_INFO info{};
    std::uint16_t ids[16] = {};
    bool modules_listed = false;
};

// Reads the crate's type and its modules' identities on a link of this
// call's own: 0, or 1 when the crate could not be opened or told no type.
int ReadCrate(std::uint32_t address, std::int32_t port, const std::string& serial, std::uint32_t timeout_ms,
              CrateRead& read)
{
    KMX link{};
    KMX_Init(&link);
    PointLink(link, address, port, serial.c_str());
    if (KMX_OpenEx(&link, timeout_ms) != KMX_OK) return 1;
    if (KMX_GetCrateInfo(&link, &read.info) != KMX_OK) {
        KMX_Close(&link);
        return 1;
    }
    // A failed module list does not fail the read: the type is known by then, so InitKmx can still
    // enter the crate and only skips its modules.
    read.modules_listed = KMX_GetCrateModules(&link, read.ids) == KMX_OK;
    KMX_Close(&link);
    return 0;
}

} // namespace

void GetKmxActiveList(const SearchCall& within)
{
    // Voids the list of the last search before a server is asked, so a crate that is gone cannot
    // be opened through an old entry. The list must be built before InitKmx, KmxInit or
    // KmxFindModule can find a crate.
    KmxActiveListN = 0;
    for (int s = 0; s < CrateServerRows; ++s) {
        if (!KmxServerIp[s].enabled) continue;
        const std::uint32_t address = KmxServerAddress(s);
        const std::int32_t port = KmxServerIp[s].port;
        const std::uint32_t timeout_ms = OpenTimeoutMs();
        // Owned by the call, which may outlive this.
        const auto serials = std::make_shared<std::array<KMX_SERIAL, 16>>();
        const auto listed = AskInSearch(
            within, [=] { return ListServerCrates(address, port, timeout_ms, serials->data()); },
            SearchedDevice::CrateServer, ServerName(address, port));
        // A server that does not answer costs only its own crates; the search goes on with the
        // next one.
        if (listed != 0) continue;
        for (const auto& serial : *serials) {
            // An empty entry is passed over and does not end the loop, so crates listed behind a
            // gap are still found.
            if (serial[0] == '\0') continue;
            if (KmxActiveListN >= KmxActiveMax) return;
            KmxActiveStr& entry = KmxActiveList[KmxActiveListN++];
            std::memset(entry.serial, 0, sizeof entry.serial);
            std::memcpy(entry.serial, serial, std::min(sizeof serial, sizeof entry.serial - 1));
            entry.server_row = s;
        }
    }
}

// The mode is the index into the table: mode 1 gives the internal mark, mode 2 the rising edge of
// the first input. A mode outside 0 to 5 gives 0.
int KmxStartMarkType(int sync_mode)
{
    static constexpr int kTypes[6] = {KMX_MARK_NOW, KMX_MARK_INTERNAL, KMX_MARK_DIGIN1_FRONT,
                                      KMX_MARK_DIGIN1_FALL, KMX_MARK_DIGIN2_FRONT, KMX_MARK_DIGIN2_FALL};
    return sync_mode >= 0 && sync_mode < 6 ? kTypes[sync_mode] : 0;
}

// Gives 1 with the serial filled in, or 0 when the module does not answer or its id is unknown.
// `slot` counts from 1 here, while the identity lists and slot names count from 0, hence the slot
// + 1 in the callers.
int KmxProbeModule(std::uint16_t id, std::uint32_t address, std::uint16_t port, const char* crate_serial,
                   int slot, char serial[16])
{
    // Serves the open functions that take the same five arguments. KMX41 and KMX90 also want a
    // firmware file at the open and so have lambdas of their own.
    auto open = [&](auto* d, auto fn) { return fn(d, address, port, crate_serial, slot); };
    switch (id) {
    case KMX_MODULE_KMX7:
        return Probe(KMX7_Init, KMX7_Close, [&](KMX7_DESC* d) { return open(d, KMX7_Open); },
                     serial, KMX7_GetConfig);
    case KMX_MODULE_KMX5:
        return Probe(KMX5_Init, KMX5_Close, [&](KMX5_DESC* d) { return open(d, KMX5_Open); },
                     serial, KMX5_GetConfig);
    case KMX_MODULE_KMX3:
        return Probe(KMX3_Init, KMX3_Close, [&](KMX3_DESC* d) { return open(d, KMX3_Open); },
                     serial, KMX3_GetConfig);
    case KMX_MODULE_KMX61:
        return Probe(KMX61_Init, KMX61_Close, [&](KMX61_DESC* d) { return open(d, KMX61_Open); },
                     serial, KMX61_GetConfig);
    case KMX_MODULE_KMX62:
        return Probe(KMX62_Init, KMX62_Close, [&](KMX62_DESC* d) { return open(d, KMX62_Open); },
                     serial, KMX62_GetConfig);
    case KMX_MODULE_KMX60:
        return Probe(KMX60_Init, KMX60_Close, [&](KMX60_DESC* d) { return open(d, KMX60_Open); },
                     serial, KMX60_GetConfig, KMX60_GetModuleDescription);
    case KMX_MODULE_KMX63:
        return Probe(KMX63_Init, KMX63_Close, [&](KMX63_DESC* d) { return open(d, KMX63_Open); },
                     serial, KMX63_GetConfig, [](KMX63_DESC* d) { return KMX63_GetDescription(d, 511); });
    case KMX_MODULE_KMX41: {
        const std::string file = KmxFirmwarePath(KMX41_FIRMWARE_FILE);
        return Probe(KMX41_Init, KMX41_Close,
                     [&](KMX41_DESC* d) { return KMX41_Open(d, address, port, crate_serial, slot, file.c_str()); },
                     serial);
    }
    case KMX_MODULE_KMX90: {
        const std::string file = KmxFirmwarePath(KMX90_FIRMWARE_FILE);
        return Probe(KMX90_Init, KMX90_Close,
                     [&](KMX90_DESC* d) { return KMX90_Open(d, address, port, crate_serial, slot, file.c_str()); },
                     serial);
    }
    case KMX_MODULE_KMX40: {
        // The FPGA file is loaded as a step after the open, so a module whose load fails is
        // reported as not found.
        const std::string file = KmxFirmwarePath(KMX40_FPGA_FILE);
        return Probe(KMX40_Init, KMX40_Close, [&](KMX40_DESC* d) { return open(d, KMX40_Open); },
                     serial, [&](KMX40_DESC* d) { return KMX40_LoadFPGA(d, file.c_str(), 0, 0); });
    }
    case KMX_MODULE_KMX42:
        return Probe(KMX42_Init, KMX42_Close, [&](KMX42_DESC* d) { return open(d, KMX42_Open); },
                     serial);
    case KMX_MODULE_KMX80:
        return Probe(KMX80_Init, KMX80_Close, [&](KMX80_DESC* d) { return open(d, KMX80_Open); },
                     serial);
    case KMX_MODULE_KMX81:
        return Probe(KMX81_Init, KMX81_Close, [&](KMX81_DESC* d) { return open(d, KMX81_Open); },
                     serial);
    case KMX_MODULE_KMX82:
        return Probe(KMX82_Init, KMX82_Close, [&](KMX82_DESC* d) { return open(d, KMX82_Open); },
                     serial);
    default:
        return 0;
    }
}

int InitKmx(const SearchCall& within)
{
    // Works on the list GetKmxActiveList left. Each crate is entered before its modules, and a
    // crate that does not answer or has no catalogue row is skipped with all its modules.
    for (int a = 0; a < KmxActiveListN; ++a) {
        const KmxActiveStr& crate = KmxActiveList[a];
        const std::uint32_t address = KmxServerAddress(crate.server_row);
        const std::int32_t port = KmxServerIp[crate.server_row].port;
        const std::uint32_t timeout_ms = OpenTimeoutMs();
        const std::string crate_serial(crate.serial, strnlen(crate.serial, sizeof crate.serial));
        // Owned by the call, which may outlive this.
        const auto read = std::make_shared<CrateRead>();
        const auto answer = AskInSearch(
            within, [=] { return ReadCrate(address, port, crate_serial, timeout_ms, *read); }, SearchedDevice::Crate,
            crate_serial);
        if (answer != 0) continue;
        const int crate_type = FindCatalogueRowByIdentity(KindCrate, read->info.type);
        if (crate_type < 0) continue;
        if (!AddHardwareSearchEntry(crate_type, crate.serial, "", crate.server_row) ||
            HardwareSearchN >= HardwareSearchMax)
            break;
        if (!read->modules_listed) continue;
        bool full = false;
        for (int slot = 0; slot < 16 && !full; ++slot) {
            const std::uint16_t id = read->ids[slot];
            const int type = FindCatalogueRowByIdentity(KindCrateModule, id);
            if (type < 0) continue;
            const auto serial = std::make_shared<std::array<char, 16>>();
            const auto probed = AskInSearch(
                within,
                [=] {
                    return KmxProbeModule(id, address, static_cast<std::uint16_t>(port), crate_serial.c_str(),
                                          slot + 1, serial->data());
                },
                SearchedDevice::CrateModule, crate_serial + "/" + std::to_string(slot + 1));
            if (probed != 1) continue;
            // One byte longer than the serial, so that a serial of 16 characters is still
            // terminated.
            char text[17] = {};
            std::memcpy(text, serial->data(), 16);
            // A full list ends the probing.
            full = !AddHardwareSearchEntry(type, text, crate.serial, crate.server_row) ||
                   HardwareSearchN >= HardwareSearchMax;
        }
        // `full` ends only the loop over the slots; this ends the one over the crates.
        if (HardwareSearchN >= HardwareSearchMax) break;
    }
    util::SleepMs(20);
    return 0;
}

int IsCraitActive(const char* serial) { return FindActiveCrate(serial) >= 0 ? 1 : 0; }

int GetKmxSlotBySerial(int row)
{
    // An empty serial must not reach the search, where it would match the first empty slot name.
    // The names are those KmxInit stored, so a module is found only after its crate was opened;
    // the slot returned counts from 0.
    if (!IsRow(row) || DevicesTree[row].serial[0] == '\0') return -1;
    char serial[17] = {};
    std::memcpy(serial, DevicesTree[row].serial, 16);
    for (int r = 0; r < DevicesN; ++r) {
        if (CatalogueOf(DevicesTree[r]).kind != KindCrate) continue;
        for (int slot = 0; slot < 16; ++slot)
            if (std::strncmp(DevicesTree[r].slot_names[slot], serial, sizeof DevicesTree[r].slot_names[slot]) == 0)
                return slot;
    }
    return -1;
}

// Joins the two parts as they are, so the program directory must end with its separator.
std::string KmxFirmwarePath(const char* file) { return std::string(ProgramDirectory()) + file; }

bool KmxFindModule(int row, KmxModulePlace& place)
{
    // Reset first, so nothing of an earlier lookup remains. After a false result the place may be
    // partly filled and must not be used.
    place = KmxModulePlace{};
    if (!IsRow(row)) return false;
    std::memcpy(place.crate, DevicesTree[row].parent_serial, 16);
    if (!IsCraitActive(place.crate)) return false;
    place.slot = GetKmxSlotBySerial(row);
    if (place.slot < 0) return false;
    std::uint32_t address = 0;
    std::int32_t port = 0;
    GetSportSaddr(row, &address, &port);
    place.address = address;
    place.port = static_cast<std::uint16_t>(port);
    return true;
}

int GetSportSaddr(int row, std::uint32_t* address, std::int32_t* port)
{
    // The fallback stays when the row is invalid, has no parent or its crate is not in the active
    // list. The result is 0 in these cases too, so a caller cannot tell the fallback from a found
    // server and has to check the crate beforehand, as KmxFindModule does.
    std::uint32_t a = kFallbackAddress;
    std::int32_t p = kFallbackPort;
    if (IsRow(row)) {
        const int parent = DevicesTree[row].parent_row;
        if (parent >= 0 && parent < DevicesN) {
            char serial[17] = {};
            std::memcpy(serial, DevicesTree[parent].serial, 16);
            const int entry = FindActiveCrate(serial);
            if (entry >= 0) {
                a = KmxServerAddress(KmxActiveList[entry].server_row);
                p = KmxServerIp[KmxActiveList[entry].server_row].port;
            }
        }
    }
    if (address) *address = a;
    if (port) *port = p;
    return 0;
}

namespace {

// Crate types whose controller takes the output configuration.
bool TakesConfiguration(std::int32_t type_code)
{
    switch (type_code) {
    case TypeCodeHub4: case TypeCodeHub5: case TypeCodeMini3: case TypeCodeMiniHub3: case TypeCodeNet6:
    case TypeCodeNet12: return true;
    default: return false;
    }
}

// A crate controller needs a moment after its link is opened and configured
// before its modules answer. Its link tells when it is up: ask until it says
// so, and give up after the open time-out, as an open that gets no answer.
bool WaitUntilCrateIsUp(KMX& link)
{
    // Widened to 64 bits before the multiplication: 2000 ms become 2,000,000,000 ns, and in 32
    // bits a time-out above 4294 ms would overflow.
    const std::uint64_t deadline = util::MonotonicNs() + std::uint64_t{OpenTimeoutMs()} * 1'000'000;
    // The link is asked before the clock is looked at, so even a time-out of 0 gives it one
    // chance.
    while (KMX_IsOpened(&link) != KMX_OK) {
        if (util::MonotonicNs() >= deadline) return false;
        util::SleepMs(1);
    }
    return true;
}

} // namespace

// Opens the crate, finds its modules and stores their serials as slot names. The modules' own
// opening looks those names up, so a crate has to be opened before its modules. A failure after
// the link was opened closes it again.
int KmxInit(const char*, int row)
{
    if (!IsRow(row)) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    char serial[17] = {};
    std::memcpy(serial, d.serial, 16);
    const int entry = FindActiveCrate(serial);
    if (entry < 0) return 1;
    KMX& link = hkmx[row];
    if (KMX_Init(&link) != KMX_OK) return 1;
    const int server = KmxActiveList[entry].server_row;
    const std::uint32_t address = KmxServerAddress(server);
    const std::int32_t port = KmxServerIp[server].port;
    PointLink(link, address, port, serial);
    std::uint16_t ids[16] = {};
    if (KMX_OpenEx(&link, OpenTimeoutMs()) != KMX_OK || KMX_GetCrateModules(&link, ids) != KMX_OK) {
        KMX_Close(&link);
        return 1;
    }
    int found = 0;
    for (int slot = 0; slot < 16; ++slot) {
        char module[16] = {};
        // Each name is cleared before the probe, so a module that was taken out is not found in
        // its old slot.
        std::memset(d.slot_names[slot], 0, sizeof d.slot_names[slot]);
        if (KmxProbeModule(ids[slot], address, static_cast<std::uint16_t>(port), serial, slot + 1, module)) {
            std::memcpy(d.slot_names[slot], module, 15);
            ++found;
        }
    }
    d.crate_flag = static_cast<std::uint8_t>(found);
    // The configuration is sent before the wait, because the crate needs its moment after both.
    // Crate types that take none skip the sending but are still waited for.
    if ((TakesConfiguration(CatalogueOf(d).type_code) && KMX_Config(&link, &conf_kmx[row]) != KMX_OK) ||
        !WaitUntilCrateIsUp(link)) {
        KMX_Close(&link);
        return 1;
    }
    d.opened = 1;
    return 0;
}

// Closes the link only; the slot names stay in the row until the crate is opened again.
int KmxClose(int row)
{
    if (!IsRow(row)) return 0;
    return KMX_Close(&hkmx[row]) != KMX_OK ? 1 : 0;
}

int TestLinkWithServer(std::uint32_t address, std::int32_t port)
{
    // A link of the call's own: a test that answers late shares nothing
    // with the next one.
    KMX link{};
    if (KMX_Init(&link) != KMX_OK) return 1;
    PointLink(link, address, port, KMX_SERVER_CONTROL);
    const int rc = KMX_OpenEx(&link, OpenTimeoutMs());
    KMX_Close(&link);
    return rc != KMX_OK ? 1 : 0;
}

int PrepareKmxhubStart(int row)
{
    if (!IsRow(row)) return 1;
    const DeviceTreeStr& d = DevicesTree[row];
    KMX_CONF& conf = conf_kmx[row];
    // In mode 1 the crate gives the start out on both outputs; in the other modes from 0 to 5 they
    // are switched off. A mode outside that range leaves the two words as they were.
    if (d.sync_mode == 1) {
        conf.word[4] = conf.word[5] = KMX_DIGOUT_START;
    } else if (d.sync_mode == 0 || (d.sync_mode >= 2 && d.sync_mode <= 5)) {
        conf.word[4] = conf.word[5] = KMX_DIGOUT_OFF;
    }
    conf.word[6] = 1;
    if (KMX_Config(&hkmx[row], &conf) != KMX_OK) return 1;
    if (d.sync_mode > 1 && KMX_MakeStartMark(&hkmx[row], KMX_MARK_NOW) != KMX_OK) return 1;
    // Reached only when the configuration, and the mark where one is made, succeeded. Mode 0
    // leaves the flag alone, since another crate may have set it.
    if (d.sync_mode != 0) KmxStartFlag = 1;
    return 0;
}

namespace {

// A synchronised module's start flags: written by the acquisition thread as
// its blocks come, read by the user-interface thread that makes the common
// start.
std::int32_t LoadFlag(const std::int32_t& flag)
{
    // atomic_ref needs a non-const object, but the flag is only read. The acquire pairs with the
    // release in SetFlag: a thread that sees the flag set also sees what was written before it,
    // such as the mark base.
    return std::atomic_ref(const_cast<std::int32_t&>(flag)).load(std::memory_order_acquire);
}
void SetFlag(std::int32_t& flag) { std::atomic_ref(flag).store(1, std::memory_order_release); }

} // namespace

// Hands the crates out once per preparation. The result is empty as long as a module still waits
// for its first block, and the caller simply asks again later. Rows for which `left_out` answers
// true do not hold the others up; a null pointer leaves none out.
std::vector<int> CratesDueForCommonStart(bool (*left_out)(int row))
{
    std::vector<int> crates;
    if (KmxStartFlag == 0) return crates;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || !d.crate_synchronised || (left_out != nullptr && left_out(r))) continue;
        // A mark made before a module's first block could be taken by HandleFirstStart as that
        // module's base, and then no later word would differ from it.
        if (!LoadFlag(d.start_found) && !LoadFlag(d.first_block_taken)) return crates;
    }
    KmxStartFlag = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.used && CatalogueOf(d).kind == KindCrate && d.sync_mode != 0) crates.push_back(r);
    }
    return crates;
}

int MakeCommonStartMark(int row)
{
    if (!IsRow(row)) return 1;
    return KMX_MakeStartMark(&hkmx[row], KmxStartMarkType(DevicesTree[row].sync_mode)) != KMX_OK ? 1 : 0;
}

void HandleCommonStart(bool (*left_out)(int row))
{
    // The results of the marks are dropped. A caller that must know of a failure goes through the
    // crates itself with MakeCommonStartMark.
    for (const int crate : CratesDueForCommonStart(left_out)) MakeCommonStartMark(crate);
}

// ---- Start marks ------------------------------------------------------------

int GetWaitMode(int row)
{
    if (!IsRow(row)) return 0;
    // 1 only until the start was found; from then on the blocks pass HandleStartInArray uncut.
    return DevicesTree[row].crate_synchronised && !LoadFlag(DevicesTree[row].start_found) ? 1 : 0;
}

void HandleFirstStart(int row, const std::uint32_t* marks)
{
    if (!IsRow(row) || !marks || LoadFlag(DevicesTree[row].first_block_taken)) return;
    // The base is written before the flag that announces it. The flag also makes this happen once:
    // later blocks leave the base as it is.
    KmxMarkBase[row] = marks[0] & kMarkCountMask;
    SetFlag(DevicesTree[row].first_block_taken);
}

int HandleStartInArray(int row, int count, int waitMode, std::uint32_t* words, const std::uint32_t* marks,
                       int frameWords)
{
    if (waitMode == 0) return count;
    if (!IsRow(row) || !words || !marks || count <= 0) return 0;
    const std::uint32_t base = KmxMarkBase[row];
    int i = 0;
    while (i < count && (marks[i] & kMarkCountMask) == base) ++i;
    // No new mark yet: the whole block lies before the start and is dropped, and the row goes on
    // waiting.
    if (i == count) return 0;
    SetFlag(DevicesTree[row].start_found);
    // Steps back to the beginning of the frame that holds the mark, so the record starts with the
    // first channel. If the count changes at word 5 and frames have 4 words, i becomes 4; of 8
    // words, 4 remain.
    if (frameWords > 0) i -= i % frameWords;
    count -= i;
    if (count <= 0) return 0;
    // The two ranges may overlap, hence memmove. Only the data words move; the marks stay, so they
    // no longer match the words by index afterwards.
    if (i > 0) std::memmove(words, words + i, static_cast<std::size_t>(count) * sizeof *words);
    return count;
}

void KmxMoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    // The descriptor is copied by value, so both rows then hold the same link and only one of them
    // may go on to use and close it.
    hkmx[to] = hkmx[from];
    conf_kmx[to] = conf_kmx[from];
    KmxMarkBase[to] = KmxMarkBase[from];
}
