/*
 * Simulates a digital output module by keeping the last written word in the module's memory.
 */
#include "KMX81API.h"

#include "kmx_sim.h"

using namespace kmxsim;

extern "C" {

int KMX81_Init(KMX81_DESC* d) { return InitDescriptor(d, "KMX81_Init"); }

int KMX81_Open(KMX81_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX81_Open", address, port, crate_serial, slot, KMX_MODULE_KMX81, d->serial);
}

int KMX81_Config(KMX81_DESC* d) { return d ? Enter(&d->link, "KMX81_Config") : KMX_ERR_ARGUMENT; }

// All 16 outputs are replaced at once, so changing a single bit needs the caller to remember the
// rest. The stored word changes only after Enter succeeds.
int KMX81_WritePort(KMX81_DESC* d, uint16_t word)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX81_WritePort", Fmt("word=0x%04X", word))) return rc;
    Memory(&d->link)->outputs = word;
    return KMX_OK;
}

int KMX81_Close(KMX81_DESC* d) { return d ? CloseModule(&d->link, "KMX81_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
