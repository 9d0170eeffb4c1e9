/* KMX90 frequency and pulse-count module library: 16 inputs behind
 * comparators, counted over measurement intervals of N sampling periods at a
 * sampling frequency fs. Each interval arrives as a group of 32 words (per
 * channel: pulses counted, then the sampling periods from the channel's last
 * edge to the end of the interval). Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX90API_H
#define KMX90API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX90_CHANNELS 16
#define KMX90_GROUP_WORDS 32
/* Threshold ranges: 0 = +-10.189054726368159 V, 1 = +-1.2236362550038837 V. */

typedef struct KMX90_DESC {
    KMX link;
    char serial[16];
    uint16_t present;            /* set by KMX90_Open: bit c = channel c fitted */
    int32_t lchannels;           /* logical channel count */
    uint32_t lchannel[KMX90_CHANNELS]; /* words from KMX90_CreateLChannel */
    int32_t mode;                /* 1 */
    double sampling_hz;          /* fs */
    uint16_t interval_periods;   /* N */
    int32_t interval_ms;         /* 3 * 1000 * N / fs, at least 1 */
} KMX90_DESC;

int KMX90_Init(KMX90_DESC* d);
int KMX90_Open(KMX90_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot,
               const char* firmware_path);
/* Logical channel word of channel (1 to 16); clamps the thresholds to the range in place. */
uint32_t KMX90_CreateLChannel(int channel, double* hi_threshold, double* lo_threshold, int range, int edge);
int KMX90_Config(KMX90_DESC* d);
int KMX90_Start(KMX90_DESC* d);
int KMX90_Stop(KMX90_DESC* d);
int KMX90_Recv(KMX90_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* *count words (whole groups) become one processed word per logical channel
 * and interval: high half the pulses, low half the periods after the last
 * edge. frequencies[c] gets the channel's frequency in Hz over the block. */
int KMX90_ProcessData(KMX90_DESC* d, const uint32_t* words, uint32_t* processed, double* frequencies, int* count);
int KMX90_Close(KMX90_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
