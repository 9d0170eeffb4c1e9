/* KMX81 digital output module library: 16 outputs. */
#ifndef KMX81API_H
#define KMX81API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State of one module: KMX81_Open passes link and serial to the opening call, and the later calls
   reach the module through link. */
typedef struct KMX81_DESC {
    KMX link;
    char serial[16];
} KMX81_DESC;

int KMX81_Init(KMX81_DESC* d);
int KMX81_Open(KMX81_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX81_Config(KMX81_DESC* d);
int KMX81_WritePort(KMX81_DESC* d, uint16_t word);
int KMX81_Close(KMX81_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
