/* KMX7 module library: 32 common-ground or 16 differential inputs, a 15 MHz
 * conversion clock divided by a prescaler and a divider. Receives go through
 * KMX_Recv on the embedded link. Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX7API_H
#define KMX7API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Logical channel byte: bits 0-3 channel, bits 4-5 connection (0 differential,
 * 0x20 common ground channels 0-15, 0x30 common ground channels 16-31), bits
 * 6-7 gain code 0 to 3 (+-10, +-2.5, +-0.6, +-0.15 V). */
#define KMX7_MAX_LCHANNELS 32
/* Prescaler 1 with divider 36 runs the converter at 400000 conversions/s;
 * otherwise 15000000 / (prescaler * (divider + 1)). */

typedef struct KMX7_DESC {
    KMX link;               /* receive through KMX_Recv(&d->link, ...) */
    char serial[16];        /* set by KMX7_Open */
    int32_t start_mode;     /* 0 program, 1 front, 2 fall of the external signal */
    int32_t clock_mode;     /* 2 internal, 0 front, 1 fall of the external clock */
    int32_t lchannels;      /* number of logical channels */
    uint8_t lchannel[KMX7_MAX_LCHANNELS];
    int32_t acq_mode;       /* always 0 */
    int32_t divider;
    int32_t prescaler;      /* 1, 8, 64, 256 or 1024 */
} KMX7_DESC;

int KMX7_Init(KMX7_DESC* d);
int KMX7_Open(KMX7_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX7_GetConfig(KMX7_DESC* d);
int KMX7_SetADC(KMX7_DESC* d);
int KMX7_Start(KMX7_DESC* d);
int KMX7_Stop(KMX7_DESC* d);
/* Words to volts in frame order; *count in words, out in values. */
int KMX7_ProcessData(KMX7_DESC* d, const uint32_t* words, double* values, int* count, int a, int b);
int KMX7_Close(KMX7_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
