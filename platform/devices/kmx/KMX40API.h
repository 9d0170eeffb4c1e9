/* KMX40 frame-mode module library: 2 channels (ranges 0-4: +-10, +-5, +-2,
 * +-1, +-0.5 V), ADC rate 10000000 / ((div1 + 1) * (div2 + 1)) points/s.
 * Frame start mode 0: every KMX40_FrameStart takes one frame; 8: continuous
 * stream; other modes: the module takes a frame every (frame_div + 1) us.
 * A frame is frame_size points of the enabled channels plus one trailer word
 * (frame_words counts it); it is delivered once complete, and a receive never
 * crosses its end. KMX40_WaitEvent gives event 2 when a frame is ready (in
 * mode 8 once, when the stream begins). Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX40API_H
#define KMX40API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX40_CHANNELS 2
#define KMX40_MEMORY_WORDS 0xFFFE00
enum { KMX40_EVENT_NONE = 0, KMX40_EVENT_FRAME = 2 };
/* Frame status bits of KMX40_ProcessData (0 = good frame). */
enum { KMX40_STATUS_BAD = 2, KMX40_STATUS_LOST = 0x04, KMX40_STATUS_OVERRUN = 0x10 };

typedef struct KMX40_CHANNEL {
    uint8_t enabled;
    uint8_t range;
    uint8_t mode;      /* 0 AC+DC, 1 AC, 2 zero */
    uint8_t int_b;
    double level_a;
    double level_b;
} KMX40_CHANNEL;

typedef struct KMX40_DESC {
    KMX link;
    char serial[16];
    KMX40_CHANNEL channel[KMX40_CHANNELS];
    int32_t frame_size;      /* points per channel */
    int32_t prehistory;
    uint8_t frame_start_mode;
    uint8_t sync_source;
    uint16_t adc_div1;
    int32_t adc_div2;
    int32_t frame_div;
    int32_t frame_flags;
    uint8_t extra_mode;
    int32_t frame_words;     /* set by KMX40_SetADC */
} KMX40_DESC;

int KMX40_Init(KMX40_DESC* d);
int KMX40_Open(KMX40_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
/* 0 when the FPGA holds its firmware, KMX_ERR_NOT_CONFIGURED when it must be loaded. */
int KMX40_FPGAIsLoaded(KMX40_DESC* d);
int KMX40_LoadFPGA(KMX40_DESC* d, const char* file, int a, int b);
/* Sets adc_div1 and adc_div2 for the nearest rate to freq; *achieved gets it (0.0 when none). */
int KMX40_FillAdcFreq(KMX40_DESC* d, double freq, int a, double* achieved);
int KMX40_FillFrameFreq(KMX40_DESC* d, double freq, double* achieved);
int KMX40_SetADC(KMX40_DESC* d);
int KMX40_Start(KMX40_DESC* d);
int KMX40_Stop(KMX40_DESC* d);
int KMX40_FrameStart(KMX40_DESC* d);
int KMX40_WaitEvent(KMX40_DESC* d, int* event, void* reserved, int timeout_ms);
int KMX40_Recv(KMX40_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* *count value words (without the trailer) to volts; *status 0 = good frame. */
int KMX40_ProcessData(KMX40_DESC* d, const uint32_t* words, double* values, int* count, int a, uint8_t* status, int b);
int KMX40_Close(KMX40_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
