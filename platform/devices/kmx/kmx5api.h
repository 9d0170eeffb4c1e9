/* KMX5 module library: 32 current inputs (16 differential), range +-20 mA.
 * Receives go through KMX_Recv on the embedded link. Values are in mA.
 * Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX5API_H
#define KMX5API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX5_MAX_LCHANNELS 32
/* Conversion rate: 15000000 / (prescaler * (divider + 1)), at most 400000. */

/* Processing flags: KMX5_PROC_MA | KMX5_PROC_ZERO = the 0x10003 drivers pass. */
enum { KMX5_PROC_MA = 0x3, KMX5_PROC_ZERO = 0x10000 };

typedef struct KMX5_LCHANNEL {
    uint8_t channel;       /* physical channel */
    uint8_t differential;  /* 1 in differential connection */
} KMX5_LCHANNEL;

typedef struct KMX5_FREQ_PARAMS {
    uint16_t prescaler;    /* 1, 8, 64, 256 or 1024 */
    int32_t divider;
} KMX5_FREQ_PARAMS;

typedef struct KMX5_DESC {
    KMX link;              /* receive through KMX_Recv(&d->link, ...) */
    char serial[16];
    int32_t start_mode;
    int32_t clock_mode;
    int32_t lchannels;
    KMX5_LCHANNEL lchannel[KMX5_MAX_LCHANNELS];
    uint8_t acq_mode;      /* 0 */
    uint16_t prescaler;
    int32_t divider;
    double zero_offset[KMX5_MAX_LCHANNELS]; /* library: measured zero of each logical channel, mA */
    int32_t zero_measured;                  /* library */
} KMX5_DESC;

int KMX5_Init(KMX5_DESC* d);
int KMX5_Open(KMX5_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX5_GetConfig(KMX5_DESC* d);
/* Nearest conversion rate the clock makes to `rate` (conversions/s). */
int KMX5_FindAdcFreqParams(double rate, KMX5_FREQ_PARAMS* params, double* real_rate);
int KMX5_SetADC(KMX5_DESC* d);
/* Measures the zero of every logical channel with the inputs disconnected. */
int KMX5_MeasAdcZeroOffset(KMX5_DESC* d, int mode);
int KMX5_Start(KMX5_DESC* d);
int KMX5_Stop(KMX5_DESC* d);
int KMX5_ProcessData(KMX5_DESC* d, const uint32_t* words, double* values, int* count, uint32_t flags);
int KMX5_Close(KMX5_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
