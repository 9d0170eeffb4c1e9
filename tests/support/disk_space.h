// The file system's own figures for a directory, asked here with statvfs
// independently of the program's query, so a test has an oracle that does
// not share the program's units or its arithmetic.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace testing_support {

struct StatvfsBytes {
    std::uint64_t total = 0;
    std::uint64_t available = 0; // what a program that is not root may still write
};

inline std::optional<StatvfsBytes> StatvfsBytesOf(const std::filesystem::path& directory)
{
    struct statvfs vfs {};
    if (::statvfs(directory.c_str(), &vfs) != 0) return std::nullopt;
    return StatvfsBytes{static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                        static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize};
}

// Other programs write to the same disk: two readings a moment apart agree
// within this many bytes of free space `bytes` (a unit mistake is off by
// 1024 times).
inline double DiskDriftBytes(std::uint64_t bytes) { return 0.05 * static_cast<double>(bytes) + 64.0 * 1048576.0; }

} // namespace testing_support
