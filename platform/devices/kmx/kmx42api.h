/* KMX42 bridge module library: 16 channels converted in turn; channel period
 * (clock_divider + 1) / 32 us, so a frame lasts lchannels channel periods.
 * One word per value. Values in volts (the difference measure,
 * KMX42_PROC_DIFFERENCE, and the unbalance measure, no flag, alike) or in
 * codes (KMX42_PROC_CODES). Calls return 0 or a KMX_ERR_* code;
 * KMX42_GetErrorString names them. */
#ifndef KMX42API_H
#define KMX42API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX42_CHANNELS 16
enum { KMX42_PROC_NO_FACTORY = 1, KMX42_PROC_DIFFERENCE = 0x10000, KMX42_PROC_CODES = 0x20000 };

typedef struct KMX42_LCHANNEL {
    uint8_t channel; /* 0 to 15 */
    uint8_t range;
} KMX42_LCHANNEL;

typedef struct KMX42_FILTER {
    int32_t type;    /* 0, 1 or 2 */
    int32_t param;   /* setting index or divider */
    double rate;     /* ADC rate of the setting, Hz */
} KMX42_FILTER;

typedef struct KMX42_DESC {
    KMX link;
    char serial[16];
    uint8_t single_channel;
    int32_t clock_divider;
    int32_t filter_type;
    int32_t filter_param;
    double switch_time_us;
    double reserved0;
    int32_t supply_current;
    uint8_t ref_connection;
    uint32_t background_mask;
    uint8_t apply_tare;
    KMX42_LCHANNEL lchannel[KMX42_CHANNELS];
    int32_t lchannels;
    double wire_resistance;
    double short_threshold;
    double cable_length;
    double cable_capacity;
    int32_t reserved1;
    int32_t frame_words;     /* set by KMX42_SetADC */
    uint16_t lib_tared;      /* library: channels tared since the setting */
    /* Tare coefficients per channel: DAC offset and offset coefficient in
     * volts, scale coefficient. Taring fills them; WriteTareInfo keeps them
     * in the module, ReadTareInfo fetches them back. */
    double tare_dac_offset[KMX42_CHANNELS];
    double tare_offset[KMX42_CHANNELS];
    double tare_scale[KMX42_CHANNELS];
} KMX42_DESC;

int KMX42_Init(KMX42_DESC* d);
int KMX42_Open(KMX42_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX42_SetADC(KMX42_DESC* d);
int KMX42_InitMeasParams(KMX42_DESC* d, int a, int b, int c);
/* The slowest type-0 setting whose conversion fits the channel rate, and the
 * time left for switching in us. */
int KMX42_FillFilterParams(KMX42_DESC* d, double channel_rate, KMX42_FILTER* filter, double* time_us);
int KMX42_Start(KMX42_DESC* d);
int KMX42_Stop(KMX42_DESC* d);
int KMX42_Recv(KMX42_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
int KMX42_ProcessData(KMX42_DESC* d, const uint32_t* words, double* values, int* count, uint32_t flags, int a, int b);
const char* KMX42_GetErrorString(int code);
/* Tare the channels of mask that are in the setting; *done gets them. */
int KMX42_TareOffset(KMX42_DESC* d, uint16_t mask, uint16_t* done);
int KMX42_TareScale(KMX42_DESC* d, uint16_t mask, uint16_t* done);
int KMX42_WriteTareInfo(KMX42_DESC* d, uint16_t mask);
/* Fails unless the module holds tare coefficients of every channel of mask;
 * those channels' coefficients then count as tared. */
int KMX42_ReadTareInfo(KMX42_DESC* d, uint16_t mask);
int KMX42_Close(KMX42_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
