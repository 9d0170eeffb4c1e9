// Exact line speeds through the kernel's second termios interface, which
// takes any rate in bits per second, not only the classic Bxxx constants.
// Kept apart because its header cannot share a unit with <termios.h>.
#pragma once

namespace rs232_detail {

// Sets both directions of `fd` to `rate`; false when the device refuses.
bool SetExactSpeed(int fd, unsigned rate);
// The output speed the device holds, 0 when it cannot be read.
unsigned ReadExactSpeed(int fd);

} // namespace rs232_detail
