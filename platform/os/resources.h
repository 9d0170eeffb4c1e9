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

// Address space reserved at once and backed by memory only where it is
// written, as reserving without committing gave: a large buffer of which a
// run uses little costs only what it uses. It reads as zeros until written.
class ReservedMemory {
public:
    ReservedMemory() = default;
    // Reserves `bytes` (rounded up to whole pages); empty when the system
    // has no room for them.
    explicit ReservedMemory(std::size_t bytes);
    ReservedMemory(const ReservedMemory&) = delete;
    ReservedMemory& operator=(const ReservedMemory&) = delete;
    ReservedMemory(ReservedMemory&& other) noexcept;
    ReservedMemory& operator=(ReservedMemory&& other) noexcept;
    ~ReservedMemory();

    std::byte* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Gives the memory behind the whole pages of [offset, offset + bytes)
    // back to the system; they read as zeros again afterwards.
    void Release(std::size_t offset, std::size_t bytes);

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// The system's page size in bytes.
std::size_t PageBytes();

} // namespace os
