// Settings files (".grb"): the whole load as start-up does it.
#include "fuzz/fuzz_support.h"
#include "record_files/file_new.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    LoadVelmoraOption(fuzz::WriteInput(".grb", data, size), 0);
    return 0;
}
