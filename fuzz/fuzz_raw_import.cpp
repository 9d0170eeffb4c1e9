// Raw sample files: the import's options from the first bytes of the input
// (as the import dialog takes them), the file from the rest.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "record_files/file_import.h"
#include "shared/file_new_vars.h"

namespace {

template <class T>
T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    const auto channels = Take<std::int8_t>(data, size);
    const auto max_code = Take<std::int32_t>(data, size);
    const auto rate = Take<double>(data, size);
    const auto range = Take<double>(data, size);
    ImportDataType = Take<std::uint8_t>(data, size) % 5; // 4: one beyond the types
    SetImportFilePath(fuzz::WriteInput(".bin", data, size));
    ImportBinaryFile(channels, max_code, rate, range);
    ImportDataType = 0;
    return 0;
}
