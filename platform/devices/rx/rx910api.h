/* High-speed ADC family: the RX910 USB/Ethernet module (simulated). */
#ifndef VELMORA_RX910API_H
#define VELMORA_RX910API_H

#include "rx/rx900api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Serials of the RX910 modules on USB, at most capacity of them; returns how
 * many modules there are. */
int32_t RX910_UsbGetSerialList(char (*serials)[RX900_SERIAL_CHARS], uint32_t capacity, uint32_t flags,
                               int32_t* reserved);
int32_t RX910_OpenUsb(RX900_HANDLE h, const char* serial);
/* address: IPv4, first number in the top byte. A module that does not answer
 * fails at once (the simulation does not wait for the time-out). */
int32_t RX910_OpenByIpAddr(RX900_HANDLE h, uint32_t address, uint32_t flags, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
