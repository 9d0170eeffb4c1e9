// Digital input and output crate modules KMX80, KMX81 and KMX82.
#include "drivers/kmx_dio.h"

#include "core/hardware.h"
#include "drivers/kmx.h"

KMX80_DESC hkmx80[MaxDevices];
KMX81_DESC hkmx81[MaxDevices];
KMX82_DESC hkmx82[MaxDevices];

namespace {

bool IsRow(int row) { return row >= 0 && row < MaxDevices; }

// The open every model shares, then its configuration step. The
// configuration may answer -10 like the open (another connection configured
// the module already). A module that failed after its open is closed again
// so that no connection is left behind.
template <class Desc, class Configure>
int OpenModule(int row, Desc& desc, int (*init)(Desc*),
               int (*open)(Desc*, std::uint32_t, std::uint16_t, const char*, int), int (*close)(Desc*),
               Configure configure)
{
    KmxModulePlace place;
    if (!KmxFindModule(row, place)) return 1;
    if (init(&desc) != KMX_OK) return 1;
    if (!KmxOpenAccepted(open(&desc, place.address, place.port, place.crate, place.slot + 1))) return 1;
    if (!KmxOpenAccepted(configure(&desc))) {
        close(&desc);
        return 1;
    }
    DevicesTree[row].slot = place.slot;
    return 0;
}

template <class Desc>
int CloseModule(int row, Desc* table, int (*close)(Desc*))
{
    if (!KmxBeginClose(row)) return 0;
    return close(&table[row]) != KMX_OK ? 1 : 0;
}

} // namespace

int Kmx80Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return OpenModule(row, hkmx80[row], KMX80_Init, KMX80_Open, KMX80_Close, KMX80_Config);
}

int Kmx81Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return OpenModule(row, hkmx81[row], KMX81_Init, KMX81_Open, KMX81_Close, KMX81_Config);
}

int Kmx82Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    return OpenModule(row, hkmx82[row], KMX82_Init, KMX82_Open, KMX82_Close, [](KMX82_DESC* d) {
        for (auto& word : d->config) word = 0;
        return KMX82_Config(d);
    });
}

int Kmx80Close(int row) { return CloseModule(row, hkmx80, KMX80_Close); }
int Kmx81Close(int row) { return CloseModule(row, hkmx81, KMX81_Close); }
int Kmx82Close(int row) { return CloseModule(row, hkmx82, KMX82_Close); }

int Kmx80GetTtl(int row, std::uint16_t* word)
{
    if (!IsRow(row) || !word) return KMX_ERR_ARGUMENT;
    std::uint32_t port = 0;
    const int rc = KMX80_ReadPort(&hkmx80[row], &port);
    if (rc == KMX_OK) *word = static_cast<std::uint16_t>(port);
    return rc;
}

int Kmx81SetTtl(int row, std::uint32_t word)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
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
    return KMX82_Config(&d);
}

void KmxDioMoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    hkmx80[to] = hkmx80[from];
    hkmx81[to] = hkmx81[from];
    hkmx82[to] = hkmx82[from];
}
