// Disk space, file-system type and memory, in place of the operating
// system's volume and memory queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// --- Disk space ----------------------------------------------------------

struct DiskSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;  // what an unprivileged user may still fill
};

// The space of the file system that holds `directory`; nothing when the
// directory cannot be reached.
std::optional<DiskSpace> DiskSpaceOf(const std::filesystem::path& directory);

// --- File-system type ----------------------------------------------------

// The kernel's name of the file system that holds `path` ("ext4", "tmpfs",
// "vfat", "ntfs3", ...); empty when the path cannot be reached.
std::string FileSystemType(const std::filesystem::path& path);

// The volume's file-system name in the form the program tests it: "FAT32"
// for FAT volumes, "exFAT" for exFAT volumes and "NTFS" for every other file
// system, since those hold files beyond 4 GiB as NTFS does. Empty when the
// path cannot be reached.
std::string VolumeFileSystemName(const std::filesystem::path& path);
// The same name for a kernel file-system type such as "vfat" or "ext4".
std::string VolumeNameForType(std::string_view kernel_type);

// --- Memory --------------------------------------------------------------

// The physical memory available to new allocations without swapping (the
// kernel's MemAvailable estimate); nothing when it cannot be read.
std::optional<std::uint64_t> AvailablePhysicalMemory();

// Copies up to `bytes` from `from` to `to` and never faults: a range that
// runs into memory the process cannot read ends the copy there. Returns the
// bytes copied. For memory another party owns and may describe wrongly (a
// pointer and a count a loaded library handed over), as the operating
// system's guarded read of process memory gave.
std::size_t CopyReadableMemory(void* to, const void* from, std::size_t bytes);

} // namespace os
