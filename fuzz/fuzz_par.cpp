// Parameter files (".par"): the reader's parse of a whole file image, then
// what opening the record does with it.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "record_files/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    const std::vector<std::byte> image(bytes, bytes + size);
    ParseParFileImage(image, "/nowhere/fuzz.par");
    // The whole open: the reader, the merge into the device tree and the
    // derived values of the row (its data file is missing: refused there).
    SubrLoadParFile(fuzz::WriteInput(".par", data, size).c_str());
    return 0;
}
