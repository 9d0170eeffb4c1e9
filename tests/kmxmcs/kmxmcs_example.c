/* Example: keep a message in a memory area of a crate controller and read it
 * back. Arguments (all optional): crate serial, server IPv4 address, port. */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kmxmcs.h"

/* Stores a short text in one memory area of a crate controller, reads it back and compares it. Run
   goes through the steps in order: open, allocate, write, mark valid, query, read, clear and
   close. It stops at the first error. The program ends with 0 on success, 1 on a failed step and 2
   on bad arguments. */
enum { AREA = 2, CODE = 0x42 };

/* Returns 1 so that a failed step can print its error and leave Run in one statement. */
static int Fail(const char* what, int32_t rc)
{
    fprintf(stderr, "%s: %s (%d)\n", what, kmxmcs_get_error_string(rc), (int)rc);
    return 1;
}

static int Run(KmxMcsHandle link, uint32_t address, uint16_t port, const char* serial)
{
    static const char message[] = "kept in the crate controller";
    /* The size includes the closing zero, 29 bytes in all, so the text read back can be printed
       with %s once memcmp has matched. */
    char back[sizeof message];
    KmxMcsStatus status;
    int32_t rc = kmxmcs_open(link, address, port, serial);
    if (rc) return Fail("open", rc);
    /* Reuses the area when an earlier run left one of this size and code. */
    if ((rc = kmxmcs_alloc_with_check(link, AREA, sizeof message, CODE))) return Fail("allocate", rc);
    if ((rc = kmxmcs_write(link, AREA, 0, message, sizeof message))) return Fail("write", rc);
    if ((rc = kmxmcs_set_valid(link, AREA))) return Fail("set valid", rc);
    if ((rc = kmxmcs_get_status(link, AREA, &status))) return Fail("status", rc);
    printf("area %d: %u bytes, code 0x%02X, state %u\n", AREA, (unsigned)status.size, status.code, status.state);
    if ((rc = kmxmcs_read(link, AREA, 0, back, sizeof back))) return Fail("read", rc);
    if (memcmp(back, message, sizeof message) != 0) {
        fprintf(stderr, "read back other data than written\n");
        return 1;
    }
    printf("read back: %s\n", back);
    if ((rc = kmxmcs_clear(link, AREA))) return Fail("clear", rc);
    return kmxmcs_close(link) ? 1 : 0;
}

int main(int argc, char** argv)
{
    const char* serial = argc > 1 ? argv[1] : "HUB0001";
    const char* address_text = argc > 2 ? argv[2] : "127.0.0.1";
    const long port = argc > 3 ? strtol(argv[3], NULL, 10) : 11111;
    struct in_addr address;
    /* Text that is not a number gives port 0 and is refused here. The upper limit keeps the later
       cast to uint16_t exact. */
    if (inet_pton(AF_INET, address_text, &address) != 1 || port <= 0 || port > 65535) {
        fprintf(stderr, "usage: %s [crate serial] [IPv4 address] [port]\n", argv[0]);
        return 2;
    }
    KmxMcsHandle link = kmxmcs_init();
    if (!link) {
        fprintf(stderr, "no memory for the crate link\n");
        return 1;
    }
    const int rc = Run(link, ntohl(address.s_addr), (uint16_t)port, serial);
    /* Runs whatever Run returned, so the handle is released after a failed step too. */
    kmxmcs_exit(link);
    return rc;
}
