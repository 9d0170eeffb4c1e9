/*
 * Drives serial ports by number through termios. OpenComConfig turns a number into a device path,
 * sets up the line and enters the descriptor in a shared table; the calls for reading, flushing,
 * timing and closing find it there and report ComErrNotOpen when a valid port has no entry. One
 * mutex guards the table and the device path overrides. Descriptors are non-blocking, so waiting
 * for input happens in ComRd's poll.
 */
#include "platform/rs232/rs232.h"

#include "platform/rs232/rs232_speed.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The table entry owns the descriptor until CloseCom. The timeout limits a single wait for input
// in ComRd, not the whole read.
struct OpenPort {
    int fd = -1;
    int timeout_ms = 1000;
};

// Guards both maps and is not recursive: a function holding it must not call ComDevicePath,
// SetComDevice or CloseCom, which lock it themselves.
std::mutex Lock;
std::map<int, OpenPort> Ports;          // by port number
std::map<int, std::string> Overrides;   // device paths set by SetComDevice

bool ValidPortNumber(int port)
{
    return (port >= 1 && port <= 99) || (port >= 101 && port <= 199) || (port >= 201 && port <= 299);
}

// Each range counts its devices from zero: 1 is /dev/ttyS0, 101 is /dev/ttyUSB0 and 205 is
// /dev/ttyACM4. The numbers 100 and 200 belong to no range and give an empty path.
std::string DefaultDevicePath(int port)
{
    if (port >= 1 && port <= 99) return "/dev/ttyS" + std::to_string(port - 1);
    if (port >= 101 && port <= 199) return "/dev/ttyUSB" + std::to_string(port - 101);
    if (port >= 201 && port <= 299) return "/dev/ttyACM" + std::to_string(port - 201);
    return {};
}

// The descriptor of an open port, or -1. Call with Lock held.
OpenPort* FindPort(int port)
{
    auto it = Ports.find(port);
    return it == Ports.end() ? nullptr : &it->second;
}

void CloseDescriptor(int fd)
{
    while (close(fd) != 0 && errno == EINTR) {
    }
}

// Raw 8-bit-clean line settings: nothing is echoed, edited or translated,
// no flow control, and reads never block in the driver (ComRd polls).
bool ApplyLineSettings(int fd, int parity, int dataBits, int stopBits)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // CSIZE is a field of several bits, so the old size must be cleared before a new one is or-ed
    // in.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD turns
    // the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    // PARENB turns parity on and PARODD makes it odd; with PARENB alone it is even.
    if (parity == ComParityOdd) t.c_cflag |= PARENB | PARODD;
    if (parity == ComParityEven) t.c_cflag |= PARENB;
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at zero, a read returns at once with whatever is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SupportedSettings(long baudRate, int parity, int dataBits, int stopBits)
{
    return baudRate > 0 && baudRate <= 4000000 && parity >= ComParityNone && parity <= ComParityEven &&
           dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}

} // namespace

std::string ComDevicePath(int port)
{
    std::lock_guard guard(Lock);
    if (auto it = Overrides.find(port); it != Overrides.end())
        return it->second;
    return DefaultDevicePath(port);
}

// Takes effect at the next open that names no device; a port already open keeps its descriptor. An
// empty path brings back the default.
void SetComDevice(int port, const std::string& path)
{
    std::lock_guard guard(Lock);
    if (path.empty())
        Overrides.erase(port);
    else
        Overrides[port] = path;
}

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int /*inputQueueSize*/, int /*outputQueueSize*/)
{
    if (!ValidPortNumber(port))
        return ComErrInvalidPort;
    if (!SupportedSettings(baudRate, parity, dataBits, stopBits))
        return ComErrInvalidParameter;
    // Bad arguments have been turned away by now and leave an open port alone. From here on the
    // old connection is gone, even if the new open fails.
    CloseCom(port);
    const std::string path = deviceName != nullptr && deviceName[0] != '\0' ? std::string(deviceName)
                                                                            : ComDevicePath(port);
    // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the line from becoming
    // the process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ComErrCannotOpen;
    if (isatty(fd) == 0) {
        CloseDescriptor(fd);
        return ComErrCannotOpen;
    }
    if (!ApplyLineSettings(fd, parity, dataBits, stopBits) ||
        !rs232_detail::SetExactSpeed(fd, static_cast<unsigned>(baudRate))) {
        CloseDescriptor(fd);
        return ComErrSettings;
    }
    std::lock_guard guard(Lock);
    // Each open starts with a timeout of 1000 ms, so SetComTime has to be called again after
    // reopening.
    Ports[port] = OpenPort{fd, 1000};
    return 0;
}

int CloseCom(int port)
{
    std::lock_guard guard(Lock);
    OpenPort* p = FindPort(port);
    if (p == nullptr)
        return ValidPortNumber(port) ? ComErrNotOpen : ComErrInvalidPort;
    CloseDescriptor(p->fd);
    Ports.erase(port);
    return 0;
}

int FlushInQ(int port)
{
    std::lock_guard guard(Lock);
    OpenPort* p = FindPort(port);
    if (p == nullptr)
        return ComErrNotOpen;
    return tcflush(p->fd, TCIFLUSH) == 0 ? 0 : ComErrIo;
}

int GetInQLen(int port)
{
    std::lock_guard guard(Lock);
    OpenPort* p = FindPort(port);
    if (p == nullptr)
        return ComErrNotOpen;
    int waiting = 0;
    if (ioctl(p->fd, FIONREAD, &waiting) != 0)
        return ComErrIo;
    return waiting;
}

int SetComTime(int port, double timeoutSeconds)
{
    std::lock_guard guard(Lock);
    OpenPort* p = FindPort(port);
    if (p == nullptr)
        return ComErrNotOpen;
    // Written as a negation so that NaN is refused too. The upper limit of 1e6 seconds is 1e9 ms,
    // which fits an int; 0.25 becomes 250.
    if (!(timeoutSeconds >= 0.0) || timeoutSeconds > 1e6)
        return ComErrInvalidParameter;
    p->timeout_ms = static_cast<int>(std::lround(timeoutSeconds * 1000.0));
    return 0;
}

long GetComBaudRate(int port)
{
    std::lock_guard guard(Lock);
    OpenPort* p = FindPort(port);
    if (p == nullptr)
        return ComErrNotOpen;
    return static_cast<long>(rs232_detail::ReadExactSpeed(p->fd));
}

// Returns the number of bytes read, which may be fewer than `count` or 0 after a timeout. An error
// after some bytes have arrived still returns those bytes.
int ComRd(int port, char* buffer, std::size_t count)
{
    int fd = -1;
    int timeout_ms = 0;
    {
        // The lock covers only the copying of descriptor and timeout, so a long wait here does not
        // hold up calls on other ports.
        std::lock_guard guard(Lock);
        OpenPort* p = FindPort(port);
        if (p == nullptr)
            return ComErrNotOpen;
        fd = p->fd;
        timeout_ms = p->timeout_ms;
    }
    if (count > static_cast<std::size_t>(INT32_MAX))
        count = INT32_MAX;
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return got > 0 ? static_cast<int>(got) : ComErrIo;
        pollfd waitFor{fd, POLLIN, 0};
        // The timeout starts anew at each wait: at 1000 ms, ten bytes arriving 900 ms apart are
        // all read, in about nine seconds.
        const int ready = poll(&waitFor, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (waitFor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
            (waitFor.revents & POLLIN) == 0)
            break;   // timeout, hang-up or error: what came so far
    }
    return static_cast<int>(got);
}
