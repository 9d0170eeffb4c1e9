/* High-speed ADC family: the RX920 PCI-Express board (simulated). */
#ifndef VELMORA_RX920API_H
#define VELMORA_RX920API_H

#include "rx/rx900api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Serials of the RX920 boards present, at most capacity of them; returns how
 * many boards there are. */
int32_t RX920_GetSerialList(char (*serials)[RX900_SERIAL_CHARS], uint32_t capacity, uint32_t flags, void* reserved);
int32_t RX920_Open(RX900_HANDLE h, const char* serial);
/* As RX900_SetAdcFreq. */
int32_t RX920_SetAdcFreq(RX900_HANDLE h, double* adc_hz, double* frame_hz);

#ifdef __cplusplus
}
#endif

#endif
