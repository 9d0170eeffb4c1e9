/* KMX61 module library: 4-channel ADC module with ICP inputs.
 * Ranges by index: 0 = +-2 V, 1 = +-10 V. Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX61API_H
#define KMX61API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX61_CHANNELS 4
#define KMX61_CALIBR_BYTES 1024
/* Frame rates in Hz by rate code 0 to 15. */
#define KMX61_RATES {117187, 78125, 58593, 39062, 29296, 19531, 14648, 9765, 7324, 4882, 3662, 2441, 1831, 1220, 915, 610}

/* Processing flags of KMX61_ProcessData. */
enum { KMX61_PROC_VOLTS = 1, KMX61_PROC_MARKED = 2, KMX61_PROC_CALIBRATE = 4 };

typedef struct KMX61_CHANNEL {
    uint8_t enabled;
    uint8_t range;   /* range index 0 or 1 */
    uint8_t ac;      /* 1 = AC coupling */
    uint8_t icp;     /* 1 = ICP sensor input */
} KMX61_CHANNEL;

/* Calibration coefficients: for channel c and range r, at byte
 * (c * 2 + r) * 16, a double offset in volts then a double gain; the value is
 * raw * gain + offset. A gain of 0 means "no coefficients". */
typedef struct KMX61_DESC {
    KMX link;
    char serial[16];            /* module serial, set by KMX61_Open */
    uint8_t rate_code;          /* 0 to 15 */
    uint8_t data_format;        /* 0: 20 bits, one word per value; 1: 24 bits, two words */
    uint8_t current_source;     /* ICP current source index */
    int32_t test_mode;          /* non-zero: inputs shorted (self-zero measuring) */
    KMX61_CHANNEL channel[KMX61_CHANNELS];
    uint8_t icp_support;        /* set by KMX61_GetConfig */
    uint8_t calibr_config[KMX61_CALIBR_BYTES]; /* coefficients read by KMX61_GetConfig */
    uint8_t calibr[KMX61_CALIBR_BYTES];        /* working coefficients ProcessData applies */
    int32_t lib_values;         /* library: values per frame */
    uint8_t lib_channel[KMX61_CHANNELS];  /* library: channel of each frame position */
    uint8_t lib_format;         /* library: format in force */
} KMX61_DESC;

int KMX61_Init(KMX61_DESC* d);
int KMX61_Open(KMX61_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX61_GetConfig(KMX61_DESC* d);
int KMX61_SetADC(KMX61_DESC* d);
int KMX61_Start(KMX61_DESC* d);
int KMX61_Stop(KMX61_DESC* d);
int KMX61_Recv(KMX61_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* Turns *count words into values (volts, frame after frame, enabled channels
 * in channel order) and sets *count to their number. */
int KMX61_ProcessData(KMX61_DESC* d, const uint32_t* words, double* values, int* count, int flags, int reserved);
int KMX61_Close(KMX61_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
