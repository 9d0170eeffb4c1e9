// Record lists (".gfl"): the list and the parameter files it names.
#include "fuzz/fuzz_support.h"
#include "record_files/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    LoadGflFile(fuzz::WriteInput(".gfl", data, size).c_str(), 0);
    return 0;
}
