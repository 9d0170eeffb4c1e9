// Sentences of the GPS receiver, one line at a time as the port gives them.
#include "shell/gps.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::StartProgramOnce();
    // Lines of the input, cut where the port's text has its line ends.
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            HandleGpsString(reinterpret_cast<const char*>(data + begin), static_cast<std::int32_t>(i - begin));
            begin = i + 1;
        }
    }
    return 0;
}
