// Sentences of the GPS receiver as a serial port delivers them: the input
// arrives in pieces of any length (a line cut anywhere, several lines in
// one piece), through a pseudo-terminal standing in for the receiver, and
// the program's own port reader gathers and cuts the lines.
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "shell/gps.h"
#include "fuzz/fuzz_support.h"
#include "platform/rs232/rs232.h"
#include "shared/file_new_vars.h"

namespace {

constexpr int FuzzPort = 9;
// A receiver sends a few hundred bytes a second; more per input only slows
// the fuzzer without reaching new code.
constexpr std::size_t MaxInput = 16 * 1024;

int ReceiverSide()
{
    static const int master = [] {
        int m = -1;
        int s = -1;
        char name[256] = {};
        if (openpty(&m, &s, name, nullptr, nullptr) != 0) std::abort();
        SetComDevice(FuzzPort, name);
        GpsComPort = FuzzPort;
        if (InitGpsPort(0) != 0) std::abort();
        return m;
    }();
    return master;
}

// Writes one piece as the receiver and waits until the port holds it.
void Deliver(int master, const std::uint8_t* piece, std::size_t length)
{
    const int before = std::max(GetInQLen(FuzzPort), 0);
    if (write(master, piece, length) != static_cast<ssize_t>(length)) std::abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (GetInQLen(FuzzPort) < before + static_cast<int>(length) && std::chrono::steady_clock::now() < deadline) {
    }
}

} // namespace

// The first byte chooses whether the sentences are shown (the GPS window's
// mode) and seeds the lengths of the pieces; the rest is what the receiver
// sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    fuzz::StartProgramOnce();
    const int master = ReceiverSide();
    ResetGpsPort();
    ResetGpsReader();
    GpsStringHandleMode = data[0] & 1;
    unsigned lengths = data[0] >> 1;
    const std::size_t end = std::min(size, MaxInput);
    for (std::size_t at = 1; at < end;) {
        lengths = lengths * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (lengths >> 16) % 97, end - at);
        Deliver(master, data + at, piece);
        HandleGpsPort();
        at += piece;
    }
    GpsStringHandleMode = 1;
    return 0;
}
