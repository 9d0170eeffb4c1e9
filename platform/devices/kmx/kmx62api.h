/* KMX62 module library: 8 channels, +-10 V, an enable per channel.
 * Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX62API_H
#define KMX62API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX62_CHANNELS 8
/* Frame rates in Hz by rate code 0 to 7. */
#define KMX62_RATES {78000.125, 39000.0625, 19000.53125, 9000.765625, 4000.8828125, 2000.44140625, 1000.220703125, 610.3515625}

typedef struct KMX62_DESC {
    KMX link;
    char serial[16];
    int32_t enabled[KMX62_CHANNELS];
    uint8_t rate_code;      /* 0 to 7 */
    uint8_t data_format;    /* 0: 20-bit codes, 1: 24-bit codes; one word per value */
    uint8_t current_source;
} KMX62_DESC;

int KMX62_Init(KMX62_DESC* d);
int KMX62_Open(KMX62_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX62_GetConfig(KMX62_DESC* d);
int KMX62_SetADC(KMX62_DESC* d);
int KMX62_Start(KMX62_DESC* d);
int KMX62_Stop(KMX62_DESC* d);
int KMX62_Recv(KMX62_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
int KMX62_ProcessData(KMX62_DESC* d, const uint32_t* words, double* values, int* count, int a, int b);
int KMX62_Close(KMX62_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
