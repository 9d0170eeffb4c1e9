/* KMX60 module library: 4 channels with ranges by code 4 = +-10, 5 = +-3,
 * 0 = +-1, 1 = +-0.3, 2 = +-0.1, 3 = +-0.03 V. Frame rate = base / divider
 * with base 78125 Hz (selector 0) or 156250/3 Hz (selector 1). Receives go
 * through KMX_Recv on the embedded link. Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX60API_H
#define KMX60API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX60_CHANNELS 4

typedef struct KMX60_CHANNEL {
    uint8_t range_code;
    uint8_t enabled;
} KMX60_CHANNEL;

typedef struct KMX60_DESC {
    KMX link;               /* receive through KMX_Recv(&d->link, ...) */
    char serial[16];
    uint8_t divider;        /* 1 to 15 */
    uint8_t selector;       /* base frequency 0 or 1 */
    uint8_t dc_pass;        /* 1: the constant component passes */
    uint8_t reserved1;
    uint8_t reserved2;
    KMX60_CHANNEL channel[KMX60_CHANNELS];
    uint8_t master;         /* the module generates the synchronisation pulses */
    uint8_t reserved3;
    char description[64];   /* set by KMX60_GetModuleDescription */
    double calibr_gain[KMX60_CHANNELS]; /* set by KMX60_GetCalibrCoeffs */
} KMX60_DESC;

int KMX60_Init(KMX60_DESC* d);
int KMX60_Open(KMX60_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX60_GetConfig(KMX60_DESC* d);
int KMX60_GetModuleDescription(KMX60_DESC* d);
int KMX60_GetCalibrCoeffs(KMX60_DESC* d);
int KMX60_SetConfig(KMX60_DESC* d);
int KMX60_StartADC(KMX60_DESC* d, int mode);
int KMX60_StopADC(KMX60_DESC* d);
/* Drops what the module still buffers. */
int KMX60_ClearBuffer(KMX60_DESC* d, int mode);
/* Converts `count` words (whole frames) into volts channel by channel: all
 * values of the first enabled channel, then the next. Bit c of *overflow is
 * set when channel c reached its full scale. */
int KMX60_ProcessData(KMX60_DESC* d, const uint32_t* words, double* values, int count, int a, int b,
                      uint32_t* overflow);
int KMX60_Close(KMX60_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
