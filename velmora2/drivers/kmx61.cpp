// KMX61 crate module driver.
#include "drivers/kmx61.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/kmx.h"

// Configures and reads the KMX61 through one descriptor per row, filled from the device tree. Init
// opens the module and copies its calibration, prepare and the one-shot setup both send the
// settings through the same fill-and-set step, and the two thread functions turn raw words into
// volts. Both reads use the shared buffer 1, so the words must be processed before another receive
// reuses it. Flag 0 resets the receive state and other flags take a block.
Kmx61DriverState Kmx61State;

const double Kmx61Rates[16] = {117187, 78125, 58593, 39062, 29296, 19531, 14648, 9765,
                               7324,   4882,  3662,  2441,  1831,  1220,  915,   610};

namespace {

constexpr int kProcessRun = 7;     // volts, marked stream, calibrated
constexpr int kProcessService = 5; // volts, calibrated

KMX61_DESC& Desc(int row) { return Kmx61State.hkmx61[row]; }

// Raw words per frame: two per value in the 24-bit format.
int FrameWords(int row)
{
    const int nch = DevicesTree[row].nch;
    // With 4 channels a frame is 8 words in data format 1 and 4 words otherwise.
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
        // ICP is forced to 0 on a module that does not report support, whatever the tree still
        // holds for the channel.
        ch.icp = desc.icp_support ? static_cast<std::uint8_t>(d.chan_int_c[c]) : 0;
    }
    desc.rate_code = static_cast<std::uint8_t>(d.family_int[5]);
    desc.data_format = static_cast<std::uint8_t>(d.family_mode[0]);
    desc.test_mode = d.family_mode[1];
    desc.current_source = static_cast<std::uint8_t>(d.family_mode[2]);
}

// Passed as a callback by both the run and the one-shot read, so the two configure the module
// identically.
int FillAndSet(int row)
{
    FillDescriptor(row);
    return KMX61_SetADC(&Desc(row));
}

} // namespace

int Kmx61Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX61_DESC& desc = Desc(row);
    return KmxOpenModule(row, desc, KMX61_Init, KMX61_Open, KMX61_Close, [&] {
        const int rc = KMX61_GetConfig(&desc);
        // Copied only after a good read, so a failed GetConfig leaves the working calibration
        // alone and its code goes back to the open.
        if (rc == KMX_OK) std::memcpy(desc.calibr, desc.calibr_config, sizeof desc.calibr);
        return rc;
    });
}

int Kmx61Close(int row) { return KmxCloseModule(row, Kmx61State.hkmx61, KMX61_Close); }

int TestRateKmx61(int row) { return KmxFitRateTable(row, Kmx61Rates, 16); }

int Kmx61_start(int row) { return IsRow(row) ? KMX61_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx61_stop(int row) { return IsRow(row) ? KMX61_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx61PrepareProc(int row, int) { return KmxPrepare(row, FillAndSet); }

int Kmx61AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx61State, row);
    if (!output) return 0;
    int count = KmxReceiveFrames(Kmx61State, row, maxWords, FrameWords(row),
                                 [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                     return KMX61_Recv(&Desc(row), words, marks, n, timeout_ms);
                                 });
    if (count <= 0) return 0;
    // The count goes in by address, so the caller gets it as the library leaves it rather than the
    // number of words received. A processing failure returns 0, which looks the same as an empty
    // block.
    if (KMX61_ProcessData(&Desc(row), KmxBuffer1().data(), output, &count, kProcessRun, 0) != KMX_OK) return 0;
    return count;
}

int Kmx61_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx61State, row, buffer, FillAndSet, Kmx61SimpleThread);
}

// Takes no row or buffer: both come from the service fields of the family state.
int Kmx61SimpleThread(int flag)
{
    Kmx61DriverState& s = Kmx61State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) return KmxResetService(s, FrameWords(s.service_row));
    if (!s.service_output) return 0;
    KMX61_DESC& desc = Desc(s.service_row);
    int count = KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
        return KMX61_Recv(&desc, words, marks, n, timeout_ms);
    });
    if (count <= 0) return 0;
    if (KMX61_ProcessData(&desc, KmxBuffer1().data(), s.service_output, &count, kProcessService, 0) != KMX_OK)
        return 0;
    return count;
}

// Answers from the row's descriptor without asking the module; an invalid row gives 0.
int Kmx61_IsIcpSupport(int row) { return IsRow(row) && Desc(row).icp_support ? 1 : 0; }

void Kmx61MoveRow(int from, int to) { KmxMoveFamilyRow(Kmx61State, Kmx61State.hkmx61, from, to); }
