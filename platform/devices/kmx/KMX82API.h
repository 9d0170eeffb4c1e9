/* KMX82 digital input and output module library: 16 outputs whose states its
 * 16 inputs read back (loop-back). The four
 * configuration words are kept and passed through. */
#ifndef KMX82API_H
#define KMX82API_H

#include "kmxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KMX82_DESC {
    KMX link;
    char serial[16];
    int32_t config[4];
} KMX82_DESC;

int KMX82_Init(KMX82_DESC* d);
int KMX82_Open(KMX82_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot);
int KMX82_Config(KMX82_DESC* d);
int KMX82_ReadPort(KMX82_DESC* d, uint32_t* word);
int KMX82_WritePort(KMX82_DESC* d, uint32_t word);
int KMX82_Close(KMX82_DESC* d);

#ifdef __cplusplus
}
#endif

#endif
