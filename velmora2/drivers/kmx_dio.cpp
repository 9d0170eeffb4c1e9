// Digital input and output crate modules KMX80, KMX81 and KMX82.
#include "drivers/kmx_dio.h"

#include "shared/hardware.h"
#include "drivers/kmx.h"

// Opens, configures and accesses three kinds of digital port module, with one descriptor array per
// kind indexed by device tree row. Port reads and writes go straight to the library with the row's
// descriptor, without buffers or a receive thread, so the row's init has to come first.
KMX80_DESC hkmx80[MaxDevices];
KMX81_DESC hkmx81[MaxDevices];
KMX82_DESC hkmx82[MaxDevices];

namespace {

// The configuration after the open may answer -10 like the open (another
// connection configured the module already): that counts as done.
int Configured(int rc) { return KmxOpenAccepted(rc) ? KMX_OK : rc; }

} // namespace

int Kmx80Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return KmxOpenModule(row, hkmx80[row], KMX80_Init, KMX80_Open, KMX80_Close,
                         [row] { return Configured(KMX80_Config(&hkmx80[row])); });
}

int Kmx81Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return KmxOpenModule(row, hkmx81[row], KMX81_Init, KMX81_Open, KMX81_Close,
                         [row] { return Configured(KMX81_Config(&hkmx81[row])); });
}

int Kmx82Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return KmxOpenModule(row, hkmx82[row], KMX82_Init, KMX82_Open, KMX82_Close,
                         [row] {
                             // The module starts from all-zero configuration words; Kmx82Config
                             // replaces the first four later.
                             for (auto& word : hkmx82[row].config) word = 0;
                             return Configured(KMX82_Config(&hkmx82[row]));
                         });
}

int Kmx80Close(int row) { return KmxCloseModule(row, hkmx80, KMX80_Close); }
int Kmx81Close(int row) { return KmxCloseModule(row, hkmx81, KMX81_Close); }
int Kmx82Close(int row) { return KmxCloseModule(row, hkmx82, KMX82_Close); }

int Kmx80GetTtl(int row, std::uint16_t* word)
{
    if (!IsRow(row) || !word) return KMX_ERR_ARGUMENT;
    // The library fills a 32-bit word while the caller has room for 16 bits, hence the temporary.
    // On failure the caller's word stays unchanged.
    std::uint32_t port = 0;
    const int rc = KMX80_ReadPort(&hkmx80[row], &port);
    if (rc == KMX_OK) *word = static_cast<std::uint16_t>(port);
    return rc;
}

int Kmx81SetTtl(int row, std::uint32_t word)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    // Only the low 16 bits go out: 0x12345 writes 0x2345.
    return KMX81_WritePort(&hkmx81[row], static_cast<std::uint16_t>(word));
}

int Kmx82GetTtl(int row, std::uint32_t* word)
{
    if (!IsRow(row) || !word) return KMX_ERR_ARGUMENT;
    return KMX82_ReadPort(&hkmx82[row], word);
}

int Kmx82SetTtl(int row, std::uint32_t word)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    return KMX82_WritePort(&hkmx82[row], word);
}

int Kmx82Config(int row, std::int32_t w1, std::int32_t w2, std::int32_t w3, std::int32_t w4)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    KMX82_DESC& d = hkmx82[row];
    d.config[0] = w1;
    d.config[1] = w2;
    d.config[2] = w3;
    d.config[3] = w4;
    // Unlike in the init, the library's code is returned as it is, so -10 reaches the caller. The
    // new words stay in the descriptor even if the call fails.
    return KMX82_Config(&d);
}

void KmxDioMoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    // The row's module kind is not known here, so all three descriptors are copied; the source row
    // keeps its own.
    hkmx80[to] = hkmx80[from];
    hkmx81[to] = hkmx81[from];
    hkmx82[to] = hkmx82[from];
}
