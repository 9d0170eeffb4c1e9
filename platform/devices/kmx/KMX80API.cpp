/*
 * Simulates a digital input module whose port read returns the combined output state of its crate,
 * so it needs no acquisition stream.
 */
#include "KMX80API.h"

#include "kmx_sim.h"

using namespace kmxsim;

extern "C" {

int KMX80_Init(KMX80_DESC* d) { return InitDescriptor(d, "KMX80_Init"); }

int KMX80_Open(KMX80_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX80_Open", address, port, crate_serial, slot, KMX_MODULE_KMX80, d->serial);
}

int KMX80_Config(KMX80_DESC* d) { return d ? Enter(&d->link, "KMX80_Config") : KMX_ERR_ARGUMENT; }

// Only the low 16 bits are kept, one per input. On an error *word is left untouched.
int KMX80_ReadPort(KMX80_DESC* d, uint32_t* word)
{
    if (!d || !word) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX80_ReadPort")) return rc;
    *word = CrateOutputs(&d->link) & 0xFFFF;
    return KMX_OK;
}

int KMX80_Close(KMX80_DESC* d) { return d ? CloseModule(&d->link, "KMX80_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
