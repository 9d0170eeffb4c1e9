/* Identities of the crate hardware as the crate libraries publish them: the
 * crate types a crate server reports, the module identifiers a crate reports
 * for its slots, and the firmware and filter files the module libraries are
 * given. Plain C so both C and C++ can include it. */
#ifndef KMX_IDENTITIES_H
#define KMX_IDENTITIES_H

#include <stdint.h>

/* Crate types: the first byte of the crate information block. Crate models
 * that share a label share a type (KMX-BOX-5/9 and KMX-BOX-9 are both CT2). */
enum {
    KMX_CRATE_TYPE_CT1 = 1, /* KMX-BOX-3 */
    KMX_CRATE_TYPE_CT2 = 2, /* KMX-BOX-5/9, KMX-BOX-9 */
    KMX_CRATE_TYPE_CT3 = 3, /* KMX-HUB-4 */
    KMX_CRATE_TYPE_CT4 = 4, /* KMX-HUB-5/9, KMX-HUB-9 */
    KMX_CRATE_TYPE_CT5 = 5, /* KMX-MINI-3 */
    KMX_CRATE_TYPE_CT6 = 6, /* KMX-MINIHUB-3 */
    KMX_CRATE_TYPE_CT7 = 7  /* KMX-NET-6, KMX-NET-12 */
};

/* Module identifiers reported per slot by KMX_GetCrateModules; 0 = empty slot. */
enum {
    KMX_MODULE_NONE = 0,
    KMX_MODULE_KMX3 = 3,
    KMX_MODULE_KMX5 = 5,
    KMX_MODULE_KMX7 = 7,
    KMX_MODULE_KMX40 = 40,
    KMX_MODULE_KMX41 = 41,
    KMX_MODULE_KMX42 = 42,
    KMX_MODULE_KMX60 = 60,
    KMX_MODULE_KMX61 = 61,
    KMX_MODULE_KMX62 = 62,
    KMX_MODULE_KMX63 = 63,
    KMX_MODULE_KMX80 = 80,
    KMX_MODULE_KMX81 = 81,
    KMX_MODULE_KMX82 = 82,
    KMX_MODULE_KMX90 = 90
};

/* Crate server the search uses when nothing else is set. */
#define KMX_DEFAULT_SERVER_ADDRESS "127.0.0.1"
#define KMX_DEFAULT_SERVER_PORT 11111
/* Crate serial that addresses the crate server itself. */
#define KMX_SERVER_CONTROL "#SERVER_CONTROL"

/* Files handed to the module libraries (the program directory goes in front,
 * the filters sit in its subdirectory KMX_FILTER_DIR). */
#define KMX90_FIRMWARE_FILE "kmx90.ttf"
#define KMX41_FIRMWARE_FILE "kmx41.bio"
#define KMX40_FPGA_FILE "kmx40_fpga.rbf"
#define KMX_FILTER_DIR "KMX_FILTERS/"
#define KMX41_IIR_FILE "iir41.flt"

#endif
