/* KMX63 module library: 8 two-channel mezzanines, always 16 words a frame;
 * frame rate 1000 / (divider + 1) Hz. Mezzanine kinds by name: V1, V10, V20,
 * V30, V300, V100 (volts), C5, C10, C20 (mA), Z100, Z250 (ohms), T (mV);
 * an empty name is an empty place. Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX63API_H
#define KMX63API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX63_MEZZANINES 8
#define KMX63_CHANNELS 16

/* Coefficients of a mezzanine: offset and gain of its first channel, then of
 * its second; value = raw * gain + offset. A gain of 0 = no coefficients. */
typedef struct KMX63_MEZZANINE {
    char name[8];
    char text[48];
    double coeff[4];
} KMX63_MEZZANINE;

typedef struct KMX63_DESC {
    KMX link;
    char serial[16];
    uint8_t divider;                              /* 0 to 255 */
    double coeff[KMX63_MEZZANINES][4];            /* working coefficients ProcessData applies */
    KMX63_MEZZANINE description[KMX63_MEZZANINES]; /* set by KMX63_GetDescription */
} KMX63_DESC;

int KMX63_Init(KMX63_DESC* d);
int KMX63_Open(KMX63_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX63_GetConfig(KMX63_DESC* d);
int KMX63_GetDescription(KMX63_DESC* d, int size);
int KMX63_SetConfig(KMX63_DESC* d);
int KMX63_ADCStart(KMX63_DESC* d);
int KMX63_ADCStop(KMX63_DESC* d);
int KMX63_Recv(KMX63_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* Converts *count words into values of all 16 channels, frame after frame. */
int KMX63_ProcessData(KMX63_DESC* d, const uint32_t* words, double* values, int* count, int a, int b);
int KMX63_Close(KMX63_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
