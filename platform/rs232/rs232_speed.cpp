/*
 * Both functions read the device's termios2 record; the setter changes only the speed fields
 * before writing it back, so other line settings stay.
 */
#include "platform/rs232/rs232_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rs232_detail {

bool SetExactSpeed(int fd, unsigned rate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // BOTHER tells the kernel to use c_ispeed and c_ospeed as numbers.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}

unsigned ReadExactSpeed(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace rs232_detail
