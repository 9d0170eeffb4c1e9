// One line of the math table as the user types it.
#include <string>

#include "analysis/math_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::StartProgramOnce();
    MathVarN = 0;
    MathLineStr line{};
    SetMathLineText(line, std::string(reinterpret_cast<const char*>(data), size));
    ScrambleOneLine(line);
    return 0;
}
