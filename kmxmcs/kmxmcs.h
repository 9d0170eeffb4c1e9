/* kmxmcs: memory areas of a crate controller for outside programs.
 *
 * The controller keeps 16 memory areas (0 to 15). An area is allocated with a
 * size below 1 MiB and a one-byte code, can be marked valid or invalid, read
 * and written at byte offsets, queried for its state and freed. Every call is
 * one request to the controller through the crate server, with a time-out of
 * 3000 ms.
 *
 * Calling order: kmxmcs_init, kmxmcs_open, any area operations,
 * kmxmcs_close (optional), kmxmcs_exit. The library keeps no state besides
 * the descriptor behind each handle and takes no lock: calls on different
 * handles are independent; a program that shares one handle between threads
 * serialises its calls itself. */
#ifndef KMXMCS_H
#define KMXMCS_H

#include <stdint.h>

#define KMXMCS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A crate link; null is never a valid handle. */
typedef void* KmxMcsHandle;

/* State of one area. */
typedef struct KmxMcsStatus {
    uint32_t size; /* bytes */
    uint8_t state; /* KMXMCS_STATE_* */
    uint8_t flag;  /* the controller's flag bit: data were written since allocation */
    uint8_t code;  /* the code given at allocation */
} KmxMcsStatus;

enum {
    KMXMCS_STATE_FREE = 0,
    KMXMCS_STATE_ALLOCATED = 1,
    KMXMCS_STATE_VALID = 2,
    KMXMCS_STATE_INVALID = 3
};

/* Areas 0 to KMXMCS_AREAS - 1. An area holds fewer than KMXMCS_AREA_LIMIT
 * bytes; a read or write must end at or before KMXMCS_AREA_LIMIT. */
#define KMXMCS_AREAS 16
#define KMXMCS_AREA_LIMIT 0x100000u

/* Results of the calls. */
enum {
    KMXMCS_OK = 0,
    KMXMCS_ERR_NO_MEMORY = -10200,    /* no memory for the write request */
    KMXMCS_ERR_ARGUMENT = -10201,     /* null handle or pointer, area above 15, zero length,
                                         range past KMXMCS_AREA_LIMIT, size of 1 MiB or more */
    KMXMCS_ERR_OPEN = -10202,         /* the crate could not be reached */
    KMXMCS_ERR_VERSION = -10204,      /* the controller's protocol (major version above 1) */
    KMXMCS_ERR_EXCHANGE = -10205,     /* the controller refused or the exchange failed */
    KMXMCS_ERR_NOT_OPEN = -10206,
    KMXMCS_ERR_ALREADY_OPEN = -10207,
    KMXMCS_ERR_NO_ANSWER = -10208     /* the controller did not answer in time */
};

/* A new, closed handle, or null when it cannot be made. */
KMXMCS_API KmxMcsHandle kmxmcs_init(void);
/* Closes the link when it is open and releases the handle (null: nothing). */
KMXMCS_API void kmxmcs_exit(KmxMcsHandle handle);
/* Opens the link to the crate `serial` (at most 15 characters are used;
 * null or "" for none) on the crate server at `address` (IPv4, first octet
 * most significant) and `port`, and checks the controller's version. */
KMXMCS_API int32_t kmxmcs_open(KmxMcsHandle handle, uint32_t address, uint16_t port, const char* serial);
/* 1 when the link is open, 0 when not or for a null handle. */
KMXMCS_API uint8_t kmxmcs_is_open(KmxMcsHandle handle);
KMXMCS_API int32_t kmxmcs_close(KmxMcsHandle handle);

KMXMCS_API int32_t kmxmcs_get_status(KmxMcsHandle handle, uint8_t area, KmxMcsStatus* status);
/* size below KMXMCS_AREA_LIMIT. */
KMXMCS_API int32_t kmxmcs_alloc(KmxMcsHandle handle, uint8_t area, uint32_t size, uint8_t code);
KMXMCS_API int32_t kmxmcs_set_valid(KmxMcsHandle handle, uint8_t area);
KMXMCS_API int32_t kmxmcs_set_invalid(KmxMcsHandle handle, uint8_t area);
KMXMCS_API int32_t kmxmcs_free(KmxMcsHandle handle, uint8_t area);
KMXMCS_API int32_t kmxmcs_read(KmxMcsHandle handle, uint8_t area, uint32_t offset, void* buffer, uint32_t length);
KMXMCS_API int32_t kmxmcs_write(KmxMcsHandle handle, uint8_t area, uint32_t offset, const void* data,
                                uint32_t length);
/* Static English text of a result code; null for KMXMCS_OK. */
KMXMCS_API const char* kmxmcs_get_error_string(int32_t code);
/* Frees the area unless it is free already. */
KMXMCS_API int32_t kmxmcs_clear(KmxMcsHandle handle, uint8_t area);
/* Makes the area hold `size` bytes with `code`: a free area is allocated; an
 * area of that size and code is kept (a valid one is marked invalid); any
 * other area is freed and allocated again. */
KMXMCS_API int32_t kmxmcs_alloc_with_check(KmxMcsHandle handle, uint8_t area, uint32_t size, uint8_t code);

#ifdef __cplusplus
}
#endif

#endif
