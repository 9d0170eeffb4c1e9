// Serial ports in the run-time engine's style, over termios.
//
// A port is addressed by its number from open to close. The number chooses
// the device when the open passes no device name of its own:
//     1 ..  99   /dev/ttyS<n - 1>      (built-in ports: 1 is /dev/ttyS0)
//   101 .. 199   /dev/ttyUSB<n - 101>  (USB serial adapters)
//   201 .. 299   /dev/ttyACM<n - 201>  (USB modems, most USB GPS receivers)
// SetComDevice replaces the device of a number (tests point it at the slave
// side of a pseudo-terminal). Results: 0 or a count on success, a negative
// ComError on failure.
#pragma once

#include <cstddef>
#include <string>

enum ComError : int {
    ComErrInvalidPort = -2,       // number outside the ranges above
    ComErrNotOpen = -3,           // the port is not open
    ComErrCannotOpen = -6,        // the device does not exist, is busy or refused us
    ComErrInvalidParameter = -7,  // baud rate, parity, data or stop bits not supported
    ComErrSettings = -8,          // the device refused the line settings
    ComErrIo = -9,                // a read or a queue query failed
};

inline constexpr int ComParityNone = 0;
inline constexpr int ComParityOdd = 1;
inline constexpr int ComParityEven = 2;

// Opens port `port` with its line settings, raw (no echo, no line editing,
// no translation of CR or LF). An empty or null `deviceName` takes the
// device of the number; a non-empty one is the device path itself. A port
// that is open already is closed first. Baud rates: any rate the device
// accepts (rates without a classic termios constant, such as 56000, 128000
// and 256000, are set as exact rates). The queue sizes are accepted for
// compatibility; the kernel sizes its own buffers.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize);
int CloseCom(int port);
// Discards everything received and not yet read.
int FlushInQ(int port);
// Bytes received and not yet read.
int GetInQLen(int port);
// Reads `count` bytes, waiting for missing ones until no byte has arrived
// for the port's timeout (1 s unless SetComTime changed it); returns the
// number of bytes read, which is short after a timeout.
int ComRd(int port, char* buffer, std::size_t count);
int SetComTime(int port, double timeoutSeconds);
// The line speed the open port runs at, in bits per second.
long GetComBaudRate(int port);

// The device path a number stands for: the override, else the ranges above;
// empty for a number outside them.
std::string ComDevicePath(int port);
// Replaces the device of a number; an empty path restores the default.
void SetComDevice(int port, const std::string& path);
