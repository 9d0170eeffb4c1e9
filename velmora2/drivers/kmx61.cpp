// KMX61 crate module driver.
#include "drivers/kmx61.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hardware.h"
#include "core/var.h"
#include "drivers/kmx.h"
#include "record_files/file_samples.h"

Kmx61DriverState Kmx61State;

const double Kmx61Rates[16] = {117187, 78125, 58593, 39062, 29296, 19531, 14648, 9765,
                               7324,   4882,  3662,  2441,  1831,  1220,  915,   610};

namespace {

constexpr int kRecvTimeoutMs = 20;
constexpr int kServiceRequestWords = 500'000;
constexpr int kProcessRun = 7;     // volts, marked stream, calibrated
constexpr int kProcessService = 5; // volts, calibrated
constexpr std::uint32_t kReceiveBlockBytes = 16'000'000;

bool IsRow(int row) { return row >= 0 && row < MaxDevices; }

KMX61_DESC& Desc(int row) { return Kmx61State.hkmx61[row]; }

// Raw words per frame: two per value in the 24-bit format.
int FrameWords(int row)
{
    const int nch = DevicesTree[row].nch;
    return Desc(row).data_format == 1 ? 2 * nch : nch;
}

// The row's settings into the descriptor (before SetADC).
void FillDescriptor(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX61_DESC& desc = Desc(row);
    for (int c = 0; c < KMX61_CHANNELS; ++c) {
        KMX61_CHANNEL& ch = desc.channel[c];
        ch.enabled = d.chan_on[c] != 0 ? 1 : 0;
        ch.range = d.range[c];
        ch.ac = static_cast<std::uint8_t>(d.chan_int_b[c]);
        ch.icp = desc.icp_support ? static_cast<std::uint8_t>(d.chan_int_c[c]) : 0;
    }
    desc.rate_code = static_cast<std::uint8_t>(d.family_int[5]);
    desc.data_format = static_cast<std::uint8_t>(d.family_mode[0]);
    desc.test_mode = d.family_mode[1];
    desc.current_source = static_cast<std::uint8_t>(d.family_mode[2]);
}

} // namespace

int Kmx61Init(const char*, int row)
{
    KmxModulePlace place;
    if (!KmxFindModule(row, place)) return 1;
    KMX61_DESC& desc = Desc(row);
    if (KMX61_Init(&desc) != KMX_OK) return 1;
    if (!KmxOpenAccepted(KMX61_Open(&desc, place.address, place.port, place.crate, place.slot + 1))) return 1;
    if (KMX61_GetConfig(&desc) != KMX_OK) {
        // Leave no half-open module behind: the next Init starts afresh.
        KMX61_Close(&desc);
        return 1;
    }
    std::memcpy(desc.calibr, desc.calibr_config, sizeof desc.calibr);
    DevicesTree[row].slot = place.slot;
    return 0;
}

int Kmx61Close(int row)
{
    if (!KmxBeginClose(row)) return 0;
    return KMX61_Close(&Desc(row)) != KMX_OK ? 1 : 0;
}

int TestRateKmx61(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const double f = 1'000'000.0 / d.kadr_period;
    // Smallest table rate at or above f; a rate that is not a number counts
    // as above every entry.
    int i = 15;
    while (i >= 0 && !(f <= Kmx61Rates[i])) --i;
    if (i < 0) i = 0;
    d.kadr_period = 1'000'000.0 / Kmx61Rates[i];
    d.family_int[5] = i;
    d.adc_rate = 0.0;
    return 0;
}

int Kmx61_start(int row) { return IsRow(row) ? KMX61_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx61_stop(int row) { return IsRow(row) ? KMX61_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx61PrepareProc(int row, int)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    if (DevicesTree[row].nch == 0) return 1;
    FillDescriptor(row);
    return KMX61_SetADC(&Desc(row));
}

int Kmx61AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    std::int32_t& kept = Kmx61State.remainder[row];
    if (flag == 0) {
        kept = 0;
        DevicesTreeOption[row].max_block_bytes = kReceiveBlockBytes;
        return 0;
    }
    if (!output) return 0;
    const int wait = GetWaitMode(row);
    const int ask = KmxReceiveLimit(maxWords, kept);
    if (ask <= 0) return 0;
    std::uint32_t* marks = wait ? KmxBufferStart.data() + kept : nullptr;
    int count = KMX61_Recv(&Desc(row), KmxBuffer1.data() + kept, marks, ask, kRecvTimeoutMs);
    if (count <= 0) return 0;
    count = KmxTakeFrames(row, count, wait, kept, FrameWords(row));
    if (count <= 0) return 0;
    if (KMX61_ProcessData(&Desc(row), KmxBuffer1.data(), output, &count, kProcessRun, 0) != KMX_OK) return 0;
    return count;
}

int Kmx61_InitGetAdcKadrs(int, double* buffer, int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    Kmx61State.service_row = row;
    DataType = FormatDouble;
    DefineDataSizes(DevicesTree[row].nch);
    complete = 0;
    Kmx61State.service_output = buffer;
    if (DevicesTree[row].nch == 0) return 1;
    FillDescriptor(row);
    if (const int rc = KMX61_SetADC(&Desc(row)); rc != KMX_OK) return rc;
    Kmx61SimpleThread(0);
    return 0;
}

int Kmx61SimpleThread(int flag)
{
    Kmx61DriverState& s = Kmx61State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) {
        s.service_request = kServiceRequestWords;
        s.service_frame_words = FrameWords(s.service_row);
        s.service_remainder = 0;
        return 0;
    }
    if (!s.service_output) return 0;
    const int ask = KmxReceiveLimit(s.service_request, s.service_remainder);
    int count = KMX61_Recv(&Desc(s.service_row), KmxBuffer1.data() + s.service_remainder, nullptr, ask,
                           kRecvTimeoutMs);
    if (count <= 0) return 0;
    count = KmxTakeServiceFrames(count, s.service_remainder, s.service_frame_words);
    if (count <= 0) return 0;
    if (KMX61_ProcessData(&Desc(s.service_row), KmxBuffer1.data(), s.service_output, &count, kProcessService,
                          0) != KMX_OK)
        return 0;
    return count;
}

int Kmx61_IsIcpSupport(int row) { return IsRow(row) && Desc(row).icp_support ? 1 : 0; }

void Kmx61MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    Kmx61State.hkmx61[to] = Kmx61State.hkmx61[from];
    Kmx61State.remainder[to] = Kmx61State.remainder[from];
}
