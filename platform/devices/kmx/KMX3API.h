/* KMX3 module library: 16 channels, an oversampling ADC paced by an 8000 Hz
 * slot clock: frame rate 8000 / ((logical channels + extra slots) * divider).
 * Logical channel modes: 0 voltage, 32 resistance with I+, 40 with I-; gain
 * codes 0, 1, 2 give +-10, +-2, +-0.4 V or 400, 1200, 4000 ohms. A frame is
 * one word per logical channel and one per extra slot (calibration slots,
 * dropped by ProcessData). Values are volts or ohms. Until KMX3_Calibrate
 * has run for the current rate setting (divider, extra slots, clock), values
 * carry the converter's zero error; the calibration covers every range, so
 * it may run after a SetADC with no logical channel, and it holds across
 * later settings of the same rate.
 * Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX3API_H
#define KMX3API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX3_MAX_LCHANNELS 32

typedef struct KMX3_LCHANNEL {
    uint8_t mode;
    uint8_t channel;
    uint8_t gain;
} KMX3_LCHANNEL;

typedef struct KMX3_DESC {
    KMX link;
    char serial[16];
    int32_t lchannels;
    KMX3_LCHANNEL lchannel[KMX3_MAX_LCHANNELS];
    uint16_t extra_slots;
    uint8_t flags;
    uint8_t clock_mode;      /* 1 internal, 2 internal with translation, 4 external */
    int32_t divider;         /* 2 to 8000 */
    int32_t frame_words;     /* set by KMX3_SetADC */
    uint32_t rate_key;       /* library: rate setting of the last SetADC, 0 = none */
    uint32_t calibrated_key; /* library: rate setting the last calibration was made for */
} KMX3_DESC;

KMX3_LCHANNEL KMX3_CreateLChannel(int mode, int channel, int gain);
int KMX3_Init(KMX3_DESC* d);
int KMX3_Open(KMX3_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX3_GetConfig(KMX3_DESC* d);
int KMX3_SetADC(KMX3_DESC* d);
int KMX3_Calibrate(KMX3_DESC* d);
int KMX3_Start(KMX3_DESC* d);
int KMX3_Stop(KMX3_DESC* d);
int KMX3_Recv(KMX3_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* *count words (whole frames) to one value per logical channel and frame. */
int KMX3_ProcessData(KMX3_DESC* d, const uint32_t* words, double* values, int* count, int mode, int b);
int KMX3_Close(KMX3_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
