/* KMX80 digital input module library. Its 16 inputs read the crate's digital
 * bus: the output words of the output modules in the same crate. */
#ifndef KMX80API_H
#define KMX80API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KMX80_DESC {
    KMX link;
    char serial[16];
} KMX80_DESC;

int KMX80_Init(KMX80_DESC* d);
int KMX80_Open(KMX80_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX80_Config(KMX80_DESC* d);
int KMX80_ReadPort(KMX80_DESC* d, uint32_t* word);
int KMX80_Close(KMX80_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
