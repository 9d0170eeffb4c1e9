// Math tables (".gra"): the file, then the check of every line.
#include "analysis/math_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    MathTableLines = 0;
    if (LoadMathTableFile(fuzz::WriteInput(".gra", data, size).c_str()) == 0) CheckMathTable();
    return 0;
}
