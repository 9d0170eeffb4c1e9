/* Crate API: the link to a crate server, its crates and their modules.
 *
 * Every call returns 0 for success and a negative KMX_ERR_* code otherwise,
 * except KMX_Recv (a word count) and KMX_IsOpened (0 = open).
 *
 * In this build the crate servers are simulated in process: the servers,
 * crates and modules come from the scenario (see kmx_sim_control.h for its
 * keywords) and an address without a simulated server fails like an
 * unreachable one. */
#ifndef KMXAPI_H
#define KMXAPI_H

#include <stdint.h>

#include "kmx_identities.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Link descriptor, 36 bytes. The caller writes address, port, crate serial
 * and channel after KMX_Init; the rest belongs to the library. A caller that
 * allocates a bigger zeroed block (for example 164 bytes) may pass it. */
typedef struct KMX {
    uint32_t address;     /* 0: server IPv4 address, first octet most significant */
    uint16_t port;        /* 4: server port */
    char serial[16];      /* 6: crate serial, or KMX_SERVER_CONTROL for the server */
    uint16_t channel;     /* 22: always 0 */
    uint32_t session;     /* 24: library: connection number, 0 = none */
    uint32_t state;       /* 28: library: KMX_LINK_OPEN when open */
    int32_t last_error;   /* 32: library: code of the last failed call */
} KMX;

/* Crate information block; the first byte is the crate type (kmx_identities.h). */
typedef struct KMX_INFO {
    uint8_t type;
    uint8_t slots;        /* number of module slots of the crate */
    char serial[16];
    uint16_t firmware_version;
    uint8_t reserved[44];
} KMX_INFO;

/* Crate configuration: seven words. Word 0 is 1; words 4 and 5 are the modes
 * of the outputs DIGOUT1 and DIGOUT2, word 6 their enable. */
typedef struct KMX_CONF {
    uint16_t word[7];
} KMX_CONF;

#define KMX_LINK_OPEN 0x4B4D584Fu

/* Crate serial texts as KMX_GetCrates gives them: 16 of 16 bytes. */
typedef char KMX_SERIAL[16];

/* Output modes of the crate's digital outputs (KMX_CONF words 4 and 5). */
enum {
    KMX_DIGOUT_OFF = 0,
    KMX_DIGOUT_START = 6 /* the output follows the crate's start mark */
};

/* Start-mark types of KMX_MakeStartMark: 0 and 5 emit a mark at once; 1 to 4
 * arm the crate so the mark follows the next edge of an external input. */
enum {
    KMX_MARK_NOW = 0,
    KMX_MARK_DIGIN1_FRONT = 1,
    KMX_MARK_DIGIN1_FALL = 2,
    KMX_MARK_DIGIN2_FRONT = 3,
    KMX_MARK_DIGIN2_FALL = 4,
    KMX_MARK_INTERNAL = 5
};

/* Error codes. KMX_ERR_ALREADY_OPEN (-10) means the module was already open
 * and stays usable; callers count it as success. */
enum {
    KMX_OK = 0,
    KMX_ERR_ARGUMENT = -1,
    KMX_ERR_NOT_OPEN = -2,
    KMX_ERR_NO_SERVER = -3,   /* no answer at the address and port */
    KMX_ERR_NO_CRATE = -4,    /* the server holds no crate of that serial */
    KMX_ERR_NO_MODULE = -5,   /* the slot is empty or holds another module */
    KMX_ERR_LINK = -6,        /* the connection broke (server gone) */
    KMX_ERR_NOT_CONFIGURED = -7,
    KMX_ERR_NOT_STARTED = -8,
    KMX_ERR_COMMAND = -9,     /* the controller refused the request */
    KMX_ERR_ALREADY_OPEN = -10,
    KMX_ERR_OVERFLOW = -11,   /* the module buffer overflowed: data were lost */
    KMX_ERR_FILE = -12,       /* a firmware or filter file name is missing */
    KMX_ERR_CALIBRATION = -13,
    KMX_ERR_RUNNING = -14     /* not allowed while the module runs */
};

/* Clears the descriptor. */
int KMX_Init(KMX* link);
/* Connects to the crate named in the descriptor, or to the server itself
 * with KMX_SERVER_CONTROL, waiting at most timeout_ms for an answer. */
int KMX_OpenEx(KMX* link, uint32_t timeout_ms);
/* KMX_OpenEx with a time-out of 2000 ms. */
int KMX_Open(KMX* link);
/* 0 when the link is open, else KMX_ERR_NOT_OPEN; a crate that is still
 * coming up after its link was opened answers KMX_ERR_NOT_OPEN for a while. */
int KMX_IsOpened(KMX* link);
int KMX_Close(KMX* link);
/* Server link: the serials of its crates; unused entries are empty text. */
int KMX_GetCrates(KMX* link, KMX_SERIAL serials[16]);
int KMX_GetCrateInfo(KMX* link, KMX_INFO* info);
/* The module identifier of each of the 16 slots (0 = empty). */
int KMX_GetCrateModules(KMX* link, uint16_t ids[16]);
/* Applies the digital outputs of the crate. */
int KMX_Config(KMX* link, const KMX_CONF* conf);
/* The crate emits (or arms) a start mark of the given type 0 to 5; from that
 * moment the upper 16 bits of the mark word of every word its modules
 * deliver carry the new mark count. */
int KMX_MakeStartMark(KMX* link, int type);
/* Receives up to count 32-bit words of the module whose link this is,
 * waiting at most timeout_ms. With marks not null, one mark word per data
 * word: upper 16 bits the crate's start-mark count when the word's frame was
 * taken, lower 16 bits the slot (1 to 16). Returns the number of words, 0 on
 * time-out, negative on error. */
int KMX_Recv(KMX* link, uint32_t* words, uint32_t* marks, int count, int timeout_ms);

/* Generic request to the crate controller of an open crate link. The request
 * is little-endian 32-bit words: 0xFFFFFFFF, KMX_CTL_REPLY or
 * KMX_CTL_NO_REPLY, a command word or memory address, a length, then the
 * argument word or data. On success returns 0 and fills reply_len bytes of
 * reply; when the controller does not answer it returns error_value; any
 * other failure gives another negative code. The controller keeps 16 memory
 * areas of up to 1 MiB (commands below). */
int KMX__GenericCtlFunc(KMX* link, const void* request, uint32_t request_len, void* reply,
                        uint32_t reply_len, int32_t error_value, uint32_t timeout_ms);

#define KMX_CTL_REPLY 0xABCDEF81u
#define KMX_CTL_NO_REPLY 0xABCDEF80u
#define KMX_CTL_VERSION 0x82010101u      /* reply: 2 bytes, major and minor */
#define KMX_CTL_AREA_BASE 0x82010060u    /* + area: status, or the area command in word 4 */
#define KMX_CTL_AREA_VALID 0x10000000u
#define KMX_CTL_AREA_FREE 0x20000000u
#define KMX_CTL_AREA_INVALID 0x30000000u
#define KMX_CTL_MEMORY_BASE 0x950u       /* (base + area) * 0x100000 + offset */
#define KMX_CTL_AREAS 16
#define KMX_CTL_AREA_MAX 0x100000u
/* Area states in bits 28 and 29 of the status word (bits 0-7 code, 8-27 size,
 * bit 30 flag: data were written since the area was allocated). */
enum { KMX_AREA_FREE = 0, KMX_AREA_ALLOCATED = 1, KMX_AREA_VALID = 2, KMX_AREA_INVALID = 3 };

#ifdef __cplusplus
}
#endif

#endif
