/* KMX41 bridge module library: 8 channels, values in volts. Range codes 3, 2, 1, 0 =
 * +-80, +-40, +-20, +-10 mV; 7, 6, 5, 4 = 0 to +80, +40, +20, +10 mV. Two
 * words per value (the value, then a status word). Output rate by acquisition
 * mode: 2 = 3.4 Hz, 1 = 150.2 Hz, 0 = by the FIR file (d41_25/85/90 192 Hz,
 * d41_70/158/160 320 Hz, d41_258/345 698.2 Hz, d41_456/542/545 1097.1 Hz,
 * d41_675/760 1536 Hz, no file 7680 Hz). Calls return 0 or a KMX_ERR_* code. */
#ifndef KMX41API_H
#define KMX41API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KMX41_CHANNELS 8
#define KMX41_USR_CLB_BYTES 72
#define KMX41_PATH 260

/* User calibration block (72 bytes): int32 offset in uV per channel, int32
 * gain correction in ppm per channel, one flag byte per channel (non-zero =
 * apply); applied when user_coeff is set. */

typedef struct KMX41_DESC {
    KMX link;
    char serial[16];
    uint8_t module_type;        /* set by KMX41_Open: 1 bridge modes supported, 0 old type */
    int32_t acq_mode;
    uint8_t user_coeff;
    uint8_t factory_coeff;
    int32_t lchannels;
    uint32_t lchannel[KMX41_CHANNELS]; /* from KMX41_CreateLChannel2 */
    int32_t ref_select;
    int32_t ref_alternating;
    int32_t iir_on;
    char iir_path[KMX41_PATH];
    int32_t fir_on;
    char fir_path[KMX41_PATH];
    uint8_t lib_user[KMX41_USR_CLB_BYTES]; /* library: coefficients in force */
} KMX41_DESC;

uint32_t KMX41_CreateLChannel2(int channel, int range_code, int bridge_code);
int KMX41_Init(KMX41_DESC* d);
int KMX41_Open(KMX41_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot,
               const char* firmware_path);
int KMX41_SetADC(KMX41_DESC* d);
int KMX41_Start(KMX41_DESC* d);
int KMX41_Stop(KMX41_DESC* d);
int KMX41_Recv(KMX41_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms);
/* *count words (two per value) to values in mV; *count becomes their number. */
int KMX41_ProcessData(KMX41_DESC* d, const uint32_t* words, double* values, int* count, int a);
/* Calibration modes 0, 1, 2, 4, 5, 7; *mask (bit i = channel i + 1) keeps the
 * channels calibrated. */
int KMX41_Calibrate(KMX41_DESC* d, uint8_t* mask, int mode, int flag);
int KMX41_ReadUSR_Clb(KMX41_DESC* d, void* block72);
int KMX41_WriteUSR_Clb(KMX41_DESC* d, const void* block72);
int KMX41_Close(KMX41_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
