/*
 * Simulates a digital input and output module whose port reads return the word last stored by a
 * port write, both going through the same outputs field of the module's memory.
 */
#include "KMX82API.h"

#include "kmx_sim.h"

using namespace kmxsim;

extern "C" {

int KMX82_Init(KMX82_DESC* d) { return InitDescriptor(d, "KMX82_Init"); }

int KMX82_Open(KMX82_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX82_Open", address, port, crate_serial, slot, KMX_MODULE_KMX82, d->serial);
}

// The four config values only go into the call's text; reads and writes of the port do not depend
// on them.
int KMX82_Config(KMX82_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return Enter(&d->link, "KMX82_Config",
                 Fmt("config=%d,%d,%d,%d", d->config[0], d->config[1], d->config[2], d->config[3]));
}

int KMX82_ReadPort(KMX82_DESC* d, uint32_t* word)
{
    if (!d || !word) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX82_ReadPort")) return rc;
    *word = Memory(&d->link)->outputs & 0xFFFF; // the outputs loop back to the inputs
    return KMX_OK;
}

// Bits above 15 are dropped without an error: 0x12345 is stored as 0x2345.
int KMX82_WritePort(KMX82_DESC* d, uint32_t word)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX82_WritePort", Fmt("word=0x%X", word))) return rc;
    Memory(&d->link)->outputs = word & 0xFFFF;
    return KMX_OK;
}

int KMX82_Close(KMX82_DESC* d) { return d ? CloseModule(&d->link, "KMX82_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
